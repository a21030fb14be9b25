# SPDX-License-Identifier: MIT
"""Ctrl+C in a study, where a result may be in hand: the coordinator
between a worker's result and its manifest line, a worker between its
output's rename and the result it sends. Python raises KeyboardInterrupt
between any two steps, so no try block keeps such a result from being
lost; while a study runs, SIGINT's handler only notes the signal, except
while the program waits (for a result, for a task) with nothing in hand:
there it raises KeyboardInterrupt at once, as Python's own handler does.

Only the main thread runs Python's signal handlers: in another there is
nothing to hold. A handler that is not Python's own (the default, an
ignored signal, one set from C, a program's own) is left alone."""

import signal
from typing import Callable, TypeVar

T = TypeVar("T")


class Interrupts:
    """SIGINT noted (noted), and raised as KeyboardInterrupt inside
    waiting() alone; once raised, it is not raised again until another
    comes."""

    def __init__(self) -> None:
        self.noted = False      # a SIGINT came since the last raise
        self.open = False       # inside waiting(): a SIGINT raises
        self._replaced = None
        if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
            try:
                self._replaced = signal.signal(signal.SIGINT, self._handle)
            except ValueError:  # not the main thread
                pass

    def _handle(self, number: int, frame) -> None:
        if self.open:
            # Raised once: what runs after it (a cleanup, the reckoning of
            # what was made) is not interrupted again.
            self.open = False
            self.noted = False
            raise KeyboardInterrupt
        self.noted = True

    def waiting(self, call: Callable[..., T], *arguments, **keywords) -> T:
        """call(*arguments, **keywords), which holds nothing that a
        KeyboardInterrupt would lose; a SIGINT noted before, or one that
        comes meanwhile, raises KeyboardInterrupt."""
        if self.noted:
            self.noted = False
            raise KeyboardInterrupt
        self.open = True
        try:
            return call(*arguments, **keywords)
        finally:
            self.open = False

    def release(self) -> None:
        """SIGINT's own handler again."""
        if self._replaced is not None:
            signal.signal(signal.SIGINT, self._replaced)
            self._replaced = None
