# SPDX-License-Identifier: MIT
"""Studies: records x realisations, each task the noisy copy of one record
in one realisation, byte for byte what brellum-batch writes for it, on this
machine's cores or on a Dask cluster, with a manifest of what was done.

    brellum.study(["records/*.txt"], "noisy/{stem}_{K}.txt", realisations=range(100), sigma=0.01)

is, for every record and K, brellum-batch --sigma 0.01 --realisation K
RECORD noisy/STEM_K.txt; python3 -m brellum.study is the same from the
command line. The steps: the options are checked, the records found, the
tasks named (plan), the manifest read and each task judged done or to do
(judge), the tasks to do run (run), and a summary told."""

import dataclasses
import glob
import inspect
import json
import os
import string
import time
import warnings
from typing import Callable, Dict, Iterable, List, Optional, Tuple, Union

import numpy

import brellum

from . import manifest
from .manifest import StudyRefused
from .progress import Progress, complain, duration_text, say
from .task import file_digest, os_failure_text, remove_hidden_files

__all__ = ["study", "StudyReport", "TaskFailure", "StudyFailed", "StudyRefused"]


class TaskFailure(tuple):
    """A task that failed: (record, realisation, output, reason)."""
    __slots__ = ()

    def __new__(cls, record: str, realisation: int, output: str, reason: str):
        return tuple.__new__(cls, (record, realisation, output, reason))

    record = property(lambda self: self[0])
    realisation = property(lambda self: self[1])
    output = property(lambda self: self[2])
    reason = property(lambda self: self[3])


@dataclasses.dataclass
class StudyReport:
    """What a study did. tasks: all of the study's; done_before: those the
    manifest and their outputs showed done; done: those done now; failed:
    a TaskFailure for each that failed; to_do: (output, why) for each task
    that was to do when it began (with verify=True, what a run would do);
    bytes: the bytes written now;
    seconds: the time the study took; interrupted: ended by Ctrl+C."""
    tasks: int = 0
    done_before: int = 0
    done: int = 0
    failed: List[TaskFailure] = dataclasses.field(default_factory=list)
    to_do: List[Tuple[str, str]] = dataclasses.field(default_factory=list)
    bytes: int = 0
    seconds: float = 0.0
    interrupted: bool = False


class StudyFailed(RuntimeError):
    """Tasks of a study failed; every other output was written. .report is
    the StudyReport, .report.failed the failures with their reasons."""

    def __init__(self, report: StudyReport):
        super().__init__("%d of %d tasks failed: %s" % (
            len(report.failed), report.tasks, "; ".join("%s: %s" % (f.output, f.reason) for f in report.failed[:3])))
        self.report = report


# ------------------------------------------------------------------ options

_NOT_OPTIONS = ("path", "target", "realisation", "realisations")

# A record of two points, on which the options are tried before a study
# begins: a refusal that names it is about its bytes, not the options.
_PROBE_NAME = "<options>"
_PROBE = b"0 1\n1 -1\n"


def _rewrite_keywords() -> Dict[str, inspect.Parameter]:
    return {name: parameter for name, parameter in inspect.signature(brellum.rewrite).parameters.items()
            if name not in _NOT_OPTIONS}


def _check_options(options: dict, realisations: List[int]) -> None:
    """The study's options, each a keyword of brellum.rewrite, checked as it
    checks them (TypeError, ValueError) for the first and last realisation."""
    known = _rewrite_keywords()
    for name in options:
        if name == "realisation":
            raise TypeError("study takes realisations=, a range, in place of realisation=")
        if name not in known:
            raise TypeError("study() got an unexpected keyword argument %r" % name)
    for k in sorted({realisations[0], realisations[-1]}):
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                brellum.rewrite_bytes(_PROBE, name=_PROBE_NAME, realisation=k, **options)
        except ValueError as refusal:
            if not str(refusal).startswith(_PROBE_NAME + ":"):
                raise


def _plain(value):
    """value as JSON holds it: NumPy's numbers as Python's, tuples as lists."""
    if isinstance(value, (numpy.integer, numpy.floating, numpy.bool_)):
        return value.item()
    if isinstance(value, (list, tuple, range)):
        return [_plain(entry) for entry in value]
    return value


def _canonical(options: dict) -> dict:
    """The options as the manifest holds them: without seed (a field of its
    own) and without those given at their default."""
    known = _rewrite_keywords()
    canonical = {}
    for name in sorted(options):
        value = _plain(options[name])
        if name == "seed":
            continue
        if name == "columns" and not isinstance(value, list):
            value = [value]
        if value == _plain(known[name].default) and type(value) is type(_plain(known[name].default)):
            continue
        # digits=8 is what the default writes, but for an .AT2 record's
        # kept notation (a study of 1.3, whose default it was, is the same).
        if name == "digits" and value == 8 and type(value) is int and options.get("format") != "at2":
            continue
        canonical[name] = value
    return canonical


# ------------------------------------------------------------------ plan

_FIELDS = ("stem", "suffix", "name", "folder", "K")


class _Names(string.Formatter):
    """The output pattern: Python's format syntax with the fields stem (the
    record's name without its last suffix), suffix (".txt"), name (the
    record's whole name), folder (the name of the record's folder) and K
    (the realisation: {K} alone has as many digits as the study's last
    realisation, zeros in front, as brellum-batch --realisations names its
    outputs; {K:04d} and the rest of Python's formats for a whole number as
    they are)."""

    def __init__(self, pattern: str, width: int):
        super().__init__()
        self.pattern = pattern
        self.width = width
        self.fields = set()
        for _literal, field, _spec, conversion in self.parse(pattern):
            if field is None:
                continue
            if field not in _FIELDS or conversion is not None:
                raise StudyRefused("the output pattern %r has {%s}; its fields are %s"
                                   % (pattern, field, ", ".join("{%s}" % name for name in _FIELDS)))
            self.fields.add(field)

    def folder(self) -> str:
        """The study's folder: the pattern's folders before its first field."""
        fixed = ""
        for literal, field, _spec, _conversion in self.parse(self.pattern):
            fixed += literal
            if field is not None:
                break
        return os.path.dirname(fixed) or os.curdir

    def format_field(self, value, format_spec):
        if isinstance(value, _Realisation) and format_spec == "":
            return "%0*d" % (self.width, value)
        return super().format_field(int(value) if isinstance(value, _Realisation) else value, format_spec)

    def name(self, record: str, k: int) -> str:
        base = os.path.basename(record)
        stem, suffix = os.path.splitext(base)
        return self.format(self.pattern, stem=stem, suffix=suffix, name=base,
                           folder=os.path.basename(os.path.dirname(os.path.abspath(record))), K=_Realisation(k))


class _Realisation(int):
    pass


def _find_records(records: Union[str, "os.PathLike[str]", Iterable]) -> List[str]:
    """The records named, each pattern replaced by the files it matches in
    sorted order, each file once."""
    if isinstance(records, (str, bytes, os.PathLike)):
        records = [records]
    found, seen = [], set()
    for given in records:
        given = os.fsdecode(given)
        if os.path.lexists(given):
            matched = [given]
        elif glob.has_magic(given):
            matched = sorted(glob.glob(given))
            if not matched:
                raise StudyRefused("no record matches %s" % given)
        else:
            raise StudyRefused("%s: No such file or directory" % given)
        for path in matched:
            if os.path.isdir(path):
                if matched == [given]:
                    raise StudyRefused("%s: Is a directory" % path)
                continue
            if os.path.abspath(path) not in seen:
                seen.add(os.path.abspath(path))
                found.append(path)
    if not found:
        raise StudyRefused("no records")
    return found


@dataclasses.dataclass
class _Task:
    record: str          # as found
    realisation: int
    output: str          # as the pattern names it
    relative: str        # from the study's folder: its name in the manifest


def _plan(records: List[str], realisations: List[int], names: _Names, folder: str) -> List[_Task]:
    tasks, by_output = [], {}
    inputs = {os.path.abspath(record): record for record in records}
    for record in records:
        for k in realisations:
            output = names.name(record, k)
            where = os.path.abspath(output)
            if where in by_output:
                other = by_output[where]
                raise StudyRefused("%s realisation %d and %s realisation %d would both write %s: give the "
                                   "output pattern {stem}, {folder} or {K} where it lacks them"
                                   % (other.record, other.realisation, record, k, output))
            if where in inputs:
                raise StudyRefused("%s realisation %d would write over the record %s" % (record, k, inputs[where]))
            if os.path.basename(where) == manifest.NAME and os.path.dirname(where) == os.path.abspath(folder):
                raise StudyRefused("%s realisation %d would write over the study's manifest" % (record, k))
            task = _Task(record, k, output, os.path.relpath(where, os.path.abspath(folder)))
            by_output[where] = task
            tasks.append(task)
    return tasks


# ------------------------------------------------------------------ judge

def _record_digests(records: List[str]) -> Dict[str, Tuple[Optional[str], str]]:
    """{record: (sha256 or None, why it could not be read)}."""
    digests = {}
    for record in records:
        try:
            digests[record] = (file_digest(record)[0], "")
        except OSError as failure:
            digests[record] = (None, os_failure_text(failure))
    return digests


def _refuse_other_options(folder: str, entries: Dict[str, dict], ours: str) -> None:
    for entry in entries.values():
        theirs = manifest.options_text(entry["options"], entry["seed"])
        if theirs != ours:
            raise StudyRefused("%s holds a study with other options (%s), not these (%s): give another folder, "
                               "or remove its %s to begin anew" % (folder, theirs, ours, manifest.NAME))


def _why_to_do(task: _Task, entry: Optional[dict], record_sha256: Optional[str]) -> Optional[str]:
    """Why task is to be done, or None where its output is done: the
    manifest has its line, from the same record and realisation, and the
    output is there with that line's size and sha256."""
    if entry is None:
        return "not done"
    if entry["record_sha256"] != record_sha256:
        return "its record changed since"
    if entry["realisation"] != task.realisation:
        return "made for another realisation"
    try:
        if os.path.getsize(task.output) != entry["size"] or file_digest(task.output)[0] != entry["sha256"]:
            return "changed since the study wrote it"
    except FileNotFoundError:
        return "missing"
    except OSError as failure:
        return os_failure_text(failure)
    return None


# ------------------------------------------------------------------ run

def _where(processes: Optional[int], scheduler: Optional[str], client) -> Callable[[], object]:
    """Checks where the tasks are to run; gives the function that makes
    their runner, once there is work for it."""
    if scheduler is not None or client is not None:
        if processes is not None:
            raise TypeError("processes is for this machine's processes, not with scheduler or client")
        if scheduler is not None and client is not None:
            raise TypeError("give one of scheduler and client")

        def on_dask():
            from .cluster import DaskWorkers
            return DaskWorkers(client=client, address=scheduler)
        return on_dask
    if processes is None:
        processes = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)
    count = brellum._whole(processes, "processes", 1, 4096)

    def here():
        from .local import LocalWorkers
        return LocalWorkers(count)
    return here


def study(records, output: str, *, realisations: Iterable[int] = range(1), processes: Optional[int] = None,
          scheduler: Optional[str] = None, client=None, verify: bool = False,
          progress: Union[None, bool, Callable[[int, int], None]] = None, **options) -> StudyReport:
    """Writes every record in every realisation, each output byte for byte
    what brellum-batch writes for that record and realisation, and a
    manifest of what was done beside them; gives a StudyReport.

    records: a path or glob pattern, or a list of them ("records/*.txt").
    output: the pattern of the outputs' names, Python's format syntax with
    {stem}, {suffix}, {name}, {folder} (the record's) and {K} (the
    realisation, as many digits as the last, zeros in front; {K:04d} for
    another width): "noisy/{stem}_{K}.txt". The folders before its first
    field are the study's folder, which holds the manifest
    (brellum-study.jsonl); folders are made where missing.
    realisations: a range or any whole numbers (0 to 428; with seed=, as
    brellum.rewrite takes them). Every other keyword is brellum.rewrite's
    (sigma or relative, columns, header, delimiter, digits, ...), checked
    as it checks them before anything begins.

    Where: processes worker processes of this machine (one per core by
    default); scheduler="tcp://HOST:8786", a Dask scheduler's address, or
    client, a dask.distributed.Client, runs the tasks on that cluster
    (Dask's distributed needed then alone; the records and the study's
    folder under the same names on every worker). A worker that dies costs
    its task alone, which runs again on another.

    The manifest holds one line per task done (record and its sha256,
    options, realisation, seed, output, its sha256 and size, seconds), each
    written to the disk once its output is. Run again, a study does only
    the tasks the manifest lacks, or whose output (or record) no longer
    matches it, and says so; verify=True writes nothing and gives in
    report.to_do each task a run would do, with why. A folder whose
    manifest holds other options is refused (StudyRefused), as are names
    that clash (two tasks to one output, an output over a record), before
    anything is written.

    progress: None shows a bar where standard error is a terminal (tqdm,
    where it is there), and elsewhere a line on standard output each tenth
    of the tasks; and on standard output what was done before and a
    summary, on standard error each failure; False nothing; a function is
    called with (done, total) after each task instead.

    Raises StudyFailed, after every other task is done, where tasks failed
    (a record the reader refuses: its message); KeyboardInterrupt after
    Ctrl+C, once the tasks running have stopped at a safe point: every
    output finished is whole and in the manifest, no hidden file is left.
    """
    started = time.monotonic()
    ks = sorted({brellum._whole(k, "a realisation", 0, 2 ** 64) for k in realisations})
    if not ks:
        raise ValueError("realisations is empty")
    _check_options(options, ks)
    found = _find_records(records)
    names = _Names(os.fsdecode(output), len(str(ks[-1])))
    folder = names.folder()
    tasks = _plan(found, ks, names, folder)
    ours = manifest.options_text(_canonical(options), _plain(options.get("seed")))
    talk = progress is None or progress is True
    runner = _where(processes, scheduler, client)

    writer = None
    if not verify:
        os.makedirs(folder, exist_ok=True)
        writer = manifest.Writer(folder)
    try:
        entries, anew = manifest.read(folder)
        _refuse_other_options(folder, entries, ours)
        digests = _record_digests(found)
        report = StudyReport(tasks=len(tasks))
        to_do = []
        for task in tasks:
            why = _why_to_do(task, entries.get(task.relative), digests[task.record][0])
            if why is None:
                report.done_before += 1
            else:
                to_do.append(task)
                report.to_do.append((task.output, why))
        if verify:
            if talk:
                _tell_verified(report)
            return report
        if talk:
            _tell_before(report)
        if anew:
            writer.rewrite(list(entries.values()))
        _run(runner, to_do, digests, writer, entries, ours, options, report, progress, talk)
    finally:
        if writer is not None:
            writer.close()
    report.seconds = time.monotonic() - started
    if talk:
        _tell_summary(report)
    if report.interrupted:
        raise KeyboardInterrupt
    if report.failed:
        raise StudyFailed(report)
    return report


def _run(runner, to_do: List[_Task], digests, writer: manifest.Writer, entries: Dict[str, dict], ours: str,
         options: dict, report: StudyReport, progress, talk: bool) -> None:
    """The tasks to do run, each line appended as its task finishes."""
    canonical = _canonical(options)
    seed = _plain(options.get("seed"))
    superseded = False
    runnable, work = [], []
    for task in to_do:
        sha256, unreadable = digests[task.record]
        if sha256 is None:
            report.failed.append(TaskFailure(task.record, task.realisation, task.output, unreadable))
        else:
            runnable.append(task)
            work.append((os.path.abspath(task.record), os.path.abspath(task.output), task.realisation, options))
    outputs = [item[1] for item in work]
    for task in runnable:
        os.makedirs(os.path.dirname(os.path.abspath(task.output)), exist_ok=True)
    remove_hidden_files(outputs)
    shown = Progress(progress, len(runnable))

    # A task's line is appended as its result comes, and synced with the
    # others that came meanwhile before the coordinator waits again: never
    # before the output is on the disk (the task has synced and renamed it).
    def on_result(index: int, result: dict) -> None:
        nonlocal superseded
        task = runnable[index]
        if "failure" in result:
            report.failed.append(TaskFailure(task.record, task.realisation, task.output,
                                             _as_named(result["failure"], work[index][0], task.record)))
        else:
            entry = {"record": task.record, "record_sha256": digests[task.record][0], "options": canonical,
                     "realisation": task.realisation, "seed": seed, "output": task.relative,
                     "sha256": result["sha256"], "size": result["size"], "seconds": round(result["seconds"], 6),
                     "host": result["host"], "pid": result["pid"]}
            writer.append([entry])
            superseded = superseded or task.relative in entries
            entries[task.relative] = entry
            report.done += 1
            report.bytes += result["size"]
        shown.advance()

    workers = None
    try:
        if work:
            workers = runner()
            workers.run(work, on_result, writer.sync)
    except KeyboardInterrupt:
        report.interrupted = True
        if workers is not None:
            workers.stop(work, on_result)
    finally:
        writer.sync()
        shown.close()
        remove_hidden_files(outputs)
        if superseded:
            writer.rewrite(list(entries.values()))
        order = {(task.record, task.realisation): number for number, task in enumerate(to_do)}
        report.failed.sort(key=lambda failure: order[failure.record, failure.realisation])


def _as_named(reason: str, path: str, record: str) -> str:
    """A worker's reason naming the record as the study was given it, not
    by the path the worker was given."""
    return record + reason[len(path):] if reason.startswith(path + ":") else reason


# ------------------------------------------------------------------ tell

def _tell_before(report: StudyReport) -> None:
    reasons: Dict[str, int] = {}
    for _output, why in report.to_do:
        reasons[why] = reasons.get(why, 0) + 1
    if report.done_before == 0:
        say("%d tasks to do" % report.tasks)
        return
    detail = ", ".join("%d %s" % (count, why) for why, count in sorted(reasons.items()))
    say("%d of %d tasks done before (the manifest and their outputs agree); %d to do%s"
        % (report.done_before, report.tasks, len(report.to_do), ": " + detail if detail else ""))


def _tell_verified(report: StudyReport) -> None:
    for output, why in report.to_do:
        say("%s: %s" % (output, why))
    say("%d of %d outputs match the manifest; %d do not" % (report.done_before, report.tasks, len(report.to_do)))


def _tell_summary(report: StudyReport) -> None:
    for failure in report.failed:
        complain("failed: %s (realisation %d): %s" % (failure.output, failure.realisation, failure.reason))
    rate = report.done / report.seconds if report.seconds > 0 else 0.0
    say("%s%d tasks: %d done now, %d before, %d failed; %d bytes written in %s (%.3g tasks/s)"
        % ("interrupted: " if report.interrupted else "", report.tasks, report.done, report.done_before,
           len(report.failed), report.bytes, duration_text(report.seconds), rate))
