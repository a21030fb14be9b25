# SPDX-License-Identifier: MIT
"""A study's manifest: the file brellum-study.jsonl in the study's folder,
one JSON line per task done, each written (and synced to the disk) only
once its output is whole, on the disk and under its name, so that the
manifest never names an output that is not there:

  {"record": "records/a.txt", "record_sha256": "...", "options": {"sigma": 0.01},
   "realisation": 3, "seed": null, "output": "a_03.txt", "sha256": "...",
   "size": 81234, "seconds": 0.0123, "host": "node7", "pid": 4711}

output is the output's name from the study's folder; options are the
keywords of brellum.rewrite given to the study, without their defaults and
without seed, which has its own field. A task done again (its output changed
since, or its record) is appended again, and the later line is the one that
counts; the file is written anew, one line per output, once such lines
have piled up. While a study runs, its folder is locked (flock), so that
two studies never write into one folder at once."""

import errno
import fcntl
import json
import os
from typing import Dict, List, Optional, Tuple

import brellum

NAME = "brellum-study.jsonl"


class StudyRefused(ValueError):
    """A study that cannot begin as asked: what it would write clashes
    with itself, with the records or with what the folder holds. Nothing
    has been written."""


def options_text(options: dict, seed) -> str:
    """The options and seed of a line, as one text that two lines share
    exactly when they were made with the same options."""
    return json.dumps({"options": options, "seed": seed}, sort_keys=True)


def read(folder: str) -> Tuple[Dict[str, dict], bool]:
    """The lines of the manifest in folder, the last for each output:
    ({output: line}, whether the file should be written anew (lines
    superseded, or a last line cut short by a crash, which is dropped)).
    A line that is not a study's, other than a last one cut short, is
    refused: the file is then not ours to rewrite."""
    path = os.path.join(folder, NAME)
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return {}, False
    lines = data.split(b"\n")
    torn = lines.pop() != b""
    entries: Dict[str, dict] = {}
    count = 0
    for number, line in enumerate(lines, start=1):
        entry = _entry(line)
        if entry is None:
            raise StudyRefused("%s: line %d is not a line of a study's manifest" % (path, number))
        entries[entry["output"]] = entry
        count += 1
    return entries, torn or count != len(entries)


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

    def rewrite(self, entries: List[dict]) -> None:
        """The manifest written anew with entries alone, by brellum's
        replace rule: a crash leaves the old file or the new one."""
        self._close_file()
        brellum._write_target(self.path, [b"".join(line_of(entry) for entry in entries)])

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
