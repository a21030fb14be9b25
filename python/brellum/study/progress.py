# SPDX-License-Identifier: MIT
"""What a study tells while it runs: a progress bar on standard error where
that is a terminal (tqdm's, Debian's python3-tqdm, where it is there),
plain lines on standard output elsewhere (a log, a pipe, a batch system's
output file: one line each time another tenth of the tasks is done),
nothing, or a caller's function. Its report, on standard output: what was
done before, the summary, what --verify found. The failures are messages,
on standard error."""

import sys
import time
from typing import Callable, Optional, Union

PREFIX = "brellum.study: "


def say(text: str) -> None:
    """A line of the study's report, on standard output."""
    sys.stdout.write(PREFIX + text + "\n")
    sys.stdout.flush()


def complain(text: str) -> None:
    """A message, on standard error."""
    sys.stdout.flush()
    sys.stderr.write(PREFIX + text + "\n")
    sys.stderr.flush()


def rate_and_time_left(done: int, total: int, seconds: float, what: str = "task") -> str:
    if done == 0 or seconds <= 0.0:
        return ""
    rate = done / seconds
    if done == total:
        return ", %.3g %ss/s" % (rate, what)
    return ", %.3g %ss/s, about %s left" % (rate, what, duration_text((total - done) / rate))


def duration_text(seconds: float) -> str:
    if seconds < 60.0:
        return "%.1f s" % seconds
    minutes, seconds = divmod(int(round(seconds)), 60)
    if minutes < 60:
        return "%d min %02d s" % (minutes, seconds)
    hours, minutes = divmod(minutes, 60)
    return "%d h %02d min" % (hours, minutes)


class Progress:
    """The progress of total tasks to do (or, with what="output" and
    done="checked", outputs to check). shown: None (a bar on a terminal,
    plain lines elsewhere), True (the same), False (nothing) or a function
    called with (done, total) after each task."""

    def __init__(self, shown: Union[None, bool, Callable[[int, int], None]], total: int, what: str = "task",
                 done: str = "done"):
        self.what = what
        self.verb = done
        self.total = total
        self.done = 0
        self.started = time.monotonic()
        self.call: Optional[Callable[[int, int], None]] = shown if callable(shown) else None
        self.quiet = shown is False or self.call is not None
        self.bar = None
        self.tenths = 0
        if not self.quiet and total > 0 and sys.stderr.isatty():
            try:
                import tqdm
            except ImportError:
                tqdm = None
            if tqdm is not None:
                self.bar = tqdm.tqdm(total=total, unit=what, desc="brellum.study", file=sys.stderr,
                                     dynamic_ncols=True)

    def advance(self) -> None:
        self.done += 1
        if self.call is not None:
            self.call(self.done, self.total)
        elif self.bar is not None:
            self.bar.update(1)
        elif not self.quiet and self.done * 10 // self.total > self.tenths:
            self.tenths = self.done * 10 // self.total
            say("%d of %d %ss %s%s" % (self.done, self.total, self.what, self.verb,
                                        rate_and_time_left(self.done, self.total, self.seconds(), self.what)))

    def seconds(self) -> float:
        return time.monotonic() - self.started

    def close(self) -> None:
        if self.bar is not None:
            self.bar.close()
            self.bar = None
