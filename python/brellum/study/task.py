# SPDX-License-Identifier: MIT
"""One task of a study as a worker runs it (a process of this machine or a
Dask worker): the noisy copy of one record in one realisation, written by
brellum-batch's replace rule, and what it made. A plain function of plain
values, so that a worker that dies costs this task alone, which runs again
elsewhere."""

import hashlib
import os
import re
import socket
import time
import warnings

import brellum

# The bytes hashed at a time: an output of 5,000,000 points is 170 MB.
_HASH_BLOCK = 1 << 20


def run_task(record: str, output: str, realisation: int, options: dict) -> dict:
    """Writes the copy of record in realisation to output, as
    brellum.rewrite(record, output, realisation=realisation, **options)
    does. Gives {"sha256", "size", "seconds", "host", "pid", "warnings"} for
    the file written, or {"failure": the reason} for a record the reader
    refuses (its message), a file that cannot be read or written, a noise
    that cannot be made: what running it again would not mend."""
    started = time.perf_counter()
    try:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            brellum.rewrite(record, output, realisation=realisation, **options)
        sha256, size = file_digest(output)
    except OSError as failure:
        return {"failure": os_failure_text(failure)}
    except ValueError as refusal:
        # InputError among them: brellum-batch's message, naming the record.
        return {"failure": str(refusal)}
    except MemoryError:
        return {"failure": "no memory for the record"}
    return {"sha256": sha256, "size": size, "seconds": time.perf_counter() - started,
            "host": socket.gethostname(), "pid": os.getpid(),
            "warnings": [str(warning.message) for warning in caught]}


def run_tasks(tasks: list) -> list:
    """run_task for each of tasks, one after the other: their results."""
    return [run_task(*task) for task in tasks]


def os_failure_text(failure: OSError) -> str:
    if failure.filename is None:
        return failure.strerror or str(failure)
    return "%s: %s" % (os.fsdecode(failure.filename), failure.strerror)


def file_digest(path: str):
    """(sha256 as hex, size in bytes) of the file at path."""
    digest = hashlib.sha256()
    size = 0
    with open(path, "rb") as f:
        while True:
            block = f.read(_HASH_BLOCK)
            if not block:
                return digest.hexdigest(), size
            digest.update(block)
            size += len(block)


def remove_hidden_files(outputs, pid=None) -> None:
    """Removes the hidden new files that brellum's replace rule leaves
    beside an output when its writer dies before the rename
    (".NAME.PID-N.tmp"): those of process pid, or of any process where
    pid is None (once no task of the study runs)."""
    by_folder = {}
    for output in outputs:
        folder, base = os.path.split(output)
        by_folder.setdefault(folder, set()).add(base)
    number = r"\d+" if pid is None else str(pid)
    for folder, bases in by_folder.items():
        try:
            names = os.listdir(folder or os.curdir)
        except OSError:
            continue
        for name in names:
            found = re.fullmatch(r"\.(.+)\.%s-\d+\.tmp" % number, name)
            if found is not None and found.group(1) in bases:
                try:
                    os.unlink(os.path.join(folder, name))
                except OSError:
                    pass
