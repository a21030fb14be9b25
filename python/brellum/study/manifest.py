# SPDX-License-Identifier: MIT
"""A study's manifest: the file brellum-study.jsonl in the study's folder,
one JSON line per task done, each written (and synced to the disk) only
once its output is whole, on the disk and under its name, so that the
manifest never names an output that is not there:

  {"record": "records/a.txt", "record_sha256": "...", "options": {"sigma": 0.01},
   "realisation": 3, "seed": null, "output": "a_03.txt", "sha256": "...",
   "size": 81234, "seconds": 0.0123, "host": "node7", "pid": 4711, "k_width": 2}

output is the output's name from the study's folder, normalised (a/../b is
b); options are the keywords of brellum.rewrite given to the study, without
their defaults and without seed, which has its own field; k_width is the
digits of an unpadded {K} in the folder, fixed by its first study (lines
written before it was kept lack it). A task done again (its output changed
since, or its record) is appended again, and the later line is the one
that counts; the file is written anew, one line per output, once such lines
have piled up. While a study runs, its folder is locked (flock), so that
two studies never write into one folder at once.

A manifest is read as a stream, its lines checked one by one, and held as
an index alone: for each line, a hash of its output's name and where the
line begins (16 bytes a line); a line is read again from the file when its
output is asked for."""

import array
import errno
import fcntl
import json
import os
from typing import Iterator, List, Optional

import numpy

import brellum

NAME = "brellum-study.jsonl"

# The bytes of the manifest written at a time when it is written anew.
_PIECE = 1 << 20


class StudyRefused(ValueError):
    """A study that cannot begin as asked: what it would write clashes
    with itself, with the records or with what the folder holds. Nothing
    has been written."""


def options_text(options: dict, seed) -> str:
    """The options and seed of a line, as one text that two lines share
    exactly when they were made with the same options."""
    return json.dumps({"options": options, "seed": seed}, sort_keys=True)


class Manifest:
    """The manifest in a folder as it was read: lines, how many lines it
    holds; anew, whether it should be written anew (lines superseded, or a
    last line cut short by a crash, which is dropped); first, its first
    line (None for none); k_width, the k_width of its first line that has
    one (None for none)."""

    def __init__(self, path: str):
        self.path = path
        self.lines = 0
        self.anew = False
        self.first: Optional[dict] = None
        self.k_width: Optional[int] = None
        # The lines' output hashes, sorted, and where each line begins (the
        # lines of one hash in the file's order).
        self._hashes = numpy.zeros(0, dtype=numpy.int64)
        self._offsets = numpy.zeros(0, dtype=numpy.int64)
        self._file = None   # the file, open to read lines again

    def close(self) -> None:
        if self._file is not None:
            self._file.close()
            self._file = None

    def line(self, output: str) -> Optional[dict]:
        """The line that counts for output (its last), or None."""
        offset = self._last_offset(output)
        return None if offset is None else self._line_at(offset)

    def holds(self, output: str) -> bool:
        return self._last_offset(output) is not None

    def last_lines(self) -> Iterator[bytes]:
        """The line that counts for each output, in the file's order, as
        its bytes: the manifest written anew."""
        with open(self.path, "rb") as f:
            offset = 0
            for text in f:
                if not text.endswith(b"\n"):
                    return
                entry = json.loads(text)
                if self._last_offset(entry["output"]) == offset:
                    yield text
                offset += len(text)

    def _last_offset(self, output: str) -> Optional[int]:
        if self.lines == 0:
            return None
        key = hash(output)
        low = int(numpy.searchsorted(self._hashes, key, "left"))
        high = int(numpy.searchsorted(self._hashes, key, "right"))
        # Another output of the same hash is told apart by its line.
        for at in range(high - 1, low - 1, -1):
            offset = int(self._offsets[at])
            if self._line_at(offset)["output"] == output:
                return offset
        return None

    def _line_at(self, offset: int) -> dict:
        if self._file is None:
            self._file = open(self.path, "rb")
        self._file.seek(offset)
        return json.loads(self._file.readline())


def read(folder: str, ours: str) -> Manifest:
    """The manifest in folder, every line checked: a line that is not a
    study's, other than a last one cut short, is refused (the file is then
    not ours to rewrite), as is a line of a study with other options than
    ours (options_text)."""
    held = Manifest(os.path.join(folder, NAME))
    hashes = array.array("q")
    offsets = array.array("q")
    try:
        f = open(held.path, "rb")
    except FileNotFoundError:
        return held
    with f:
        offset = 0
        for number, text in enumerate(f, start=1):
            if not text.endswith(b"\n"):
                held.anew = True   # cut short by a crash: dropped
                break
            entry = _entry(text)
            if entry is None:
                raise StudyRefused("%s: line %d is not a line of a study's manifest" % (held.path, number))
            theirs = options_text(entry["options"], entry["seed"])
            if theirs != ours:
                raise StudyRefused("%s holds a study with other options (%s), not these (%s): give another folder, "
                                   "or remove its %s to begin anew" % (folder, theirs, ours, NAME))
            if held.first is None:
                held.first = entry
            if held.k_width is None and isinstance(entry.get("k_width"), int):
                held.k_width = entry["k_width"]
            hashes.append(hash(entry["output"]))
            offsets.append(offset)
            offset += len(text)
            held.lines = number
    order = numpy.argsort(numpy.frombuffer(hashes, dtype=numpy.int64), kind="stable")
    held._hashes = numpy.frombuffer(hashes, dtype=numpy.int64)[order]
    held._offsets = numpy.frombuffer(offsets, dtype=numpy.int64)[order]
    # Two lines of one hash are most likely one output done twice: the
    # file is written anew, which keeps the last line of each output.
    if held._hashes.shape[0] > 1 and bool(numpy.any(held._hashes[1:] == held._hashes[:-1])):
        held.anew = True
    return held


_FIELDS = {"record": str, "record_sha256": str, "options": dict, "realisation": int, "output": str,
           "sha256": str, "size": int, "seconds": (int, float)}


def _entry(line: bytes) -> Optional[dict]:
    try:
        entry = json.loads(line)
    except ValueError:
        return None
    if not isinstance(entry, dict) or "seed" not in entry:
        return None
    for field, kind in _FIELDS.items():
        if not isinstance(entry.get(field), kind):
            return None
    return entry


def line_of(entry: dict) -> bytes:
    return json.dumps(entry, separators=(", ", ": ")).encode("ascii") + b"\n"


def _pieces(lines: Iterator[bytes]) -> Iterator[bytes]:
    """lines joined into pieces of about _PIECE bytes."""
    piece: List[bytes] = []
    size = 0
    for line in lines:
        piece.append(line)
        size += len(line)
        if size >= _PIECE:
            yield b"".join(piece)
            piece, size = [], 0
    if piece:
        yield b"".join(piece)


class Writer:
    """The manifest of a study that runs: its folder locked, lines appended
    and synced as tasks finish."""

    def __init__(self, folder: str):
        self.folder = folder
        self.path = os.path.join(folder, NAME)
        self.lock_fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        try:
            fcntl.flock(self.lock_fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError as failure:
            os.close(self.lock_fd)
            if failure.errno in (errno.EWOULDBLOCK, errno.EAGAIN):
                raise StudyRefused("%s: another study is writing into this folder now" % folder) from None
            raise
        self.file = None
        self.unsynced = False   # lines appended since the last sync

    def rewrite(self, held: Manifest) -> None:
        """The manifest written anew with the line that counts for each
        output alone, by brellum's replace rule: a crash leaves the old
        file or the new one."""
        self._close_file()
        brellum._write_target(self.path, _pieces(held.last_lines()))

    def append(self, entries: List[dict]) -> None:
        """entries appended, whole: Ctrl+C is held meanwhile, so that no
        line is cut short. On the disk once sync() returns."""
        if not entries:
            return
        held = brellum._HeldInterrupts()
        try:
            if self.file is None:
                made = not os.path.exists(self.path)
                self.file = open(self.path, "ab")
                if made:
                    # The new file's name is on the disk too.
                    os.fsync(self.lock_fd)
            self.file.write(b"".join(line_of(entry) for entry in entries))
            self.file.flush()
            self.unsynced = True
        finally:
            held.release()

    def sync(self) -> None:
        """The lines appended so far on the disk: one sync for all the
        tasks that finished while the last was made."""
        if self.unsynced:
            os.fsync(self.file.fileno())
            self.unsynced = False

    def _close_file(self) -> None:
        self.sync()
        if self.file is not None:
            self.file.close()
            self.file = None

    def close(self) -> None:
        self._close_file()
        os.close(self.lock_fd)
