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

import collections.abc
import dataclasses
import glob
import heapq
import inspect
import os
import re
import string
import time
import warnings
from typing import Callable, Dict, Iterable, Iterator, List, Optional, Sequence, Tuple, Union

import numpy

import brellum

from . import manifest
from .interrupts import Interrupts
from .manifest import StudyRefused
from .progress import Progress, complain, duration_text, say
from .task import file_digest, os_failure_text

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
    that was to do when it began (with verify=True, what a run would do),
    a sequence made as it is read; bytes: the bytes written now;
    seconds: the time the study took; interrupted: ended by Ctrl+C;
    skipped: the files found among the records that the manifest lists as
    outputs, passed over."""
    tasks: int = 0
    done_before: int = 0
    done: int = 0
    failed: List[TaskFailure] = dataclasses.field(default_factory=list)
    to_do: Sequence[Tuple[str, str]] = dataclasses.field(default_factory=list)
    bytes: int = 0
    seconds: float = 0.0
    interrupted: bool = False
    skipped: int = 0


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
    (the realisation: {K} alone has width digits, zeros in front, as
    brellum-batch --realisations names its outputs; {K:04d} and the rest of
    Python's formats for a whole number as they are). A name is taken
    normalised: a/../b is b, ./a is a."""

    def __init__(self, pattern: str):
        super().__init__()
        self.pattern = pattern
        self.width = 1
        self.fields = set()
        self.parsed = list(self.parse(pattern))
        for _literal, field, _spec, conversion in self.parsed:
            if field is None:
                continue
            if field not in _FIELDS or conversion is not None:
                raise StudyRefused("the output pattern %r has {%s}; its fields are %s"
                                   % (pattern, field, ", ".join("{%s}" % name for name in _FIELDS)))
            self.fields.add(field)

    def folder(self) -> str:
        """The study's folder: the pattern's folders before its first field."""
        fixed = ""
        for literal, field, _spec, _conversion in self.parsed:
            fixed += literal
            if field is not None:
                break
        return os.path.dirname(fixed) or os.curdir

    def unpadded_k(self) -> bool:
        """Whether the pattern has {K} alone, whose width is the folder's."""
        return any(field == "K" and spec == "" for _literal, field, spec, _conversion in self.parsed)

    def format_field(self, value, format_spec):
        if isinstance(value, _Realisation) and format_spec == "":
            return "%0*d" % (self.width, value)
        return super().format_field(int(value) if isinstance(value, _Realisation) else value, format_spec)

    def of_record(self, record: str) -> list:
        """The pattern for record: its texts, with each {K}'s format spec
        in its place (None where the pattern must be formatted whole)."""
        base = os.path.basename(record)
        stem, suffix = os.path.splitext(base)
        values = {"stem": stem, "suffix": suffix, "name": base,
                  "folder": os.path.basename(os.path.dirname(os.path.abspath(record)))}
        pieces, text = [], ""
        for literal, field, spec, _conversion in self.parsed:
            text += literal
            if field is None:
                continue
            if "{" in spec:
                return [values]   # a nested field: formatted whole for each name
            if field == "K":
                pieces.append(text)
                pieces.append(spec)
                text = ""
            else:
                text += super().format_field(values[field], spec)
        pieces.append(text)
        return pieces

    def name(self, pieces: list, k: int) -> str:
        """The name of the output of realisation k of the record whose
        pieces of_record gave, normalised."""
        if len(pieces) == 1 and isinstance(pieces[0], dict):
            return os.path.normpath(self.format(self.pattern, K=_Realisation(k), **pieces[0]))
        text = pieces[0]
        for at in range(1, len(pieces), 2):
            text += self.format_field(_Realisation(k), pieces[at]) + pieces[at + 1]
        return os.path.normpath(text)


class _Realisation(int):
    pass


def _realisations(realisations: Iterable[int]) -> Sequence[int]:
    """The realisations, checked, in order, each once: a range stays one."""
    if isinstance(realisations, range):
        ks = realisations if realisations.step > 0 else realisations[::-1]
        if ks.step != 1 and len(ks) > 1:
            ks = range(ks.start, ks[-1] + 1, ks.step)
        for k in ({ks[0], ks[-1]} if len(ks) else ()):
            brellum._whole(k, "a realisation", 0, 2 ** 64)
        return ks
    return sorted({brellum._whole(k, "a realisation", 0, 2 ** 64) for k in realisations})


def _relative(where: str, folder: str) -> str:
    """where (absolute, normalised) named from folder (the same)."""
    prefix = folder if folder.endswith(os.sep) else folder + os.sep
    return where[len(prefix):] if where.startswith(prefix) else os.path.relpath(where, folder)


def _find_records(records, held: manifest.Manifest, folder: str) -> Tuple[List[str], int]:
    """The records named, each pattern replaced by the files it matches in
    sorted order, each file once; a file that the folder's manifest lists
    as an output is passed over. (the records, how many were passed over)."""
    if isinstance(records, (str, bytes, os.PathLike)):
        records = [records]
    found, seen, skipped = [], set(), 0
    folder_where = os.path.abspath(folder)
    folder_real = os.path.realpath(folder)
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
            where = os.path.abspath(path)
            if where in seen:
                continue
            seen.add(where)
            if held.lines and (held.holds(_relative(where, folder_where)) or
                               held.holds(_relative(os.path.realpath(path), folder_real))):
                skipped += 1
                continue
            found.append(path)
    if not found:
        raise StudyRefused("no records" + (" (%d files found are outputs the manifest lists)" % skipped
                                           if skipped else ""))
    return found, skipped


@dataclasses.dataclass
class _Task:
    index: int
    record: str          # as found
    realisation: int
    output: str          # as the pattern names it, normalised
    where: str           # the same, absolute
    relative: str        # from the study's folder: its name in the manifest


class _Plan:
    """The study's tasks, records x realisations, in that order, made one
    by one as they are asked for: none is held."""

    def __init__(self, records: List[str], ks: Sequence[int], names: _Names, folder: str):
        self.records = records
        self.ks = ks
        self.names = names
        self.folder = os.path.abspath(folder)
        self.cwd = os.getcwd()
        self.cwd_prefix = self.cwd if self.cwd.endswith(os.sep) else self.cwd + os.sep
        self.pieces = [names.of_record(record) for record in records]

    def __len__(self) -> int:
        return len(self.records) * len(self.ks)

    def task(self, index: int) -> _Task:
        number, at = divmod(index, len(self.ks))
        k = self.ks[at]
        output = self.names.name(self.pieces[number], k)
        where = self.where(output)
        return _Task(index, self.records[number], k, output, where, _relative(where, self.folder))

    def tasks(self) -> Iterator[_Task]:
        for index in range(len(self)):
            yield self.task(index)

    def wheres(self, number: int) -> Iterator[Tuple[int, str]]:
        """(index, where) of each task of record number, in order."""
        name, pieces, first = self.names.name, self.pieces[number], number * len(self.ks)
        for at, k in enumerate(self.ks):
            yield first + at, self.where(name(pieces, k))

    def where(self, output: str) -> str:
        """A normalised name, absolute."""
        if os.path.isabs(output):
            return output
        if output.startswith(os.pardir) or output == os.curdir:
            return os.path.normpath(os.path.join(self.cwd, output))
        return self.cwd_prefix + output


class _Unordered(Exception):
    """A record's names do not grow with its realisations (a format of {K}
    whose texts do not sort as their numbers)."""


def _check_plan(plan: _Plan) -> None:
    """Refuses (StudyRefused) a plan in which two tasks write one output,
    or a task writes over a record (its name, or the same file by a link)
    or over the study's manifest, naming the first task, in the plan's
    order, that would: before anything is written.

    Without holding every name: each record's names grow with K (as their
    length, then their text), so the records' names are merged in that
    order, and two tasks of one output meet side by side; each folder of
    outputs is listed once for the files that are a record's or the
    manifest. A format of {K} whose names do not grow so is checked by a
    set of every name."""
    record_where = {os.path.abspath(record): record for record in plan.records}
    manifest_where = os.path.join(plan.folder, manifest.NAME)
    files: Dict[Tuple[int, int], Optional[str]] = {}   # a record's file (None: the manifest's), by identity
    for record in plan.records + [manifest_where]:
        try:
            found = os.stat(record)
        except OSError:
            continue
        files.setdefault((found.st_dev, found.st_ino), None if record == manifest_where else record)
    listed = _FilesIn(files)
    first = [len(plan), ""]   # the first refusal: (where in the plan's order, its message)

    def refuse(index: int, words: Callable[[_Task], str]) -> None:
        if index < first[0]:
            first[:] = [index, words(plan.task(index))]

    def over_what_is_there(index: int, where: str) -> None:
        if where == manifest_where or listed.holds(where) and listed.of(where) is None:
            refuse(index, lambda task: "%s realisation %d would write over the study's manifest"
                   % (task.record, task.realisation))
        elif where in record_where or listed.holds(where):
            other = record_where.get(where) or listed.of(where)
            refuse(index, lambda task: "%s: the output of %s realisation %d is the same file as the record %s"
                   % (task.output, task.record, task.realisation, other))

    def both(earlier: int, later: int) -> None:
        if later < first[0]:
            one, other = plan.task(earlier), plan.task(later)
            refuse(later, lambda task: "%s realisation %d and %s realisation %d would both write %s: give the "
                   "output pattern {stem}, {folder} or {K} where it lacks them"
                   % (one.record, one.realisation, other.record, other.realisation, other.output))

    def ordered(number: int) -> Iterator[Tuple[int, str, int]]:
        before = None
        for index, where in plan.wheres(number):
            key = (len(where), where)
            if before is not None and key < before:
                raise _Unordered
            before = key
            yield len(where), where, index

    try:
        streams = [ordered(number) for number in range(len(plan.records))]
        earlier = (-1, "", -1)
        for length, where, index in streams[0] if len(streams) == 1 else heapq.merge(*streams):
            if where == earlier[1]:
                both(earlier[2], index)
            earlier = (length, where, index)
            over_what_is_there(index, where)
    except _Unordered:
        first[:] = [len(plan), ""]
        by_where: Dict[str, int] = {}
        for number in range(len(plan.records)):
            for index, where in plan.wheres(number):
                if where in by_where:
                    both(by_where[where], index)
                by_where[where] = index
                over_what_is_there(index, where)
                if first[0] < len(plan):
                    break
            if first[0] < len(plan):
                break
    if first[0] < len(plan):
        raise StudyRefused(first[1])


class _FilesIn:
    """The names of files that are the given files (by identity, through
    any link) in each folder of outputs, found by listing it once: a hard
    link has their file's number, a symbolic link is followed."""

    def __init__(self, files: Dict[Tuple[int, int], Optional[str]]):
        self.files = files
        self.numbers = {number for _device, number in files}
        self.folders: Dict[str, Dict[str, Optional[str]]] = {}

    def holds(self, where: str) -> bool:
        folder, base = os.path.split(where)
        return base in self._listed(folder)

    def of(self, where: str) -> Optional[str]:
        folder, base = os.path.split(where)
        return self._listed(folder)[base]

    def _listed(self, folder: str) -> Dict[str, Optional[str]]:
        if folder not in self.folders:
            found: Dict[str, Optional[str]] = {}
            try:
                with os.scandir(folder) as entries:
                    for entry in entries:
                        if entry.is_symlink() or entry.inode() in self.numbers:
                            try:
                                status = os.stat(entry.path)
                            except OSError:
                                continue
                            key = (status.st_dev, status.st_ino)
                            if key in self.files:
                                found[entry.name] = self.files[key]
            except OSError:
                pass
            self.folders[folder] = found
        return self.folders[folder]


# ------------------------------------------------------------------ judge

# Why a task is to do, one byte a task: 0 done, else one of these; an
# output that cannot be read has the reason of its own, held apart.
_WHY = ["", "not done", "its record changed since", "made for another realisation",
        "changed since the study wrote it", "missing"]
_NOT_DONE, _RECORD_CHANGED, _OTHER_REALISATION, _CHANGED, _MISSING = 1, 2, 3, 4, 5
_UNREADABLE = 255


def _record_digests(records: List[str]) -> Dict[str, Tuple[Optional[str], str]]:
    """{record: (sha256 or None, why it could not be read)}."""
    digests = {}
    for record in records:
        try:
            digests[record] = (file_digest(record)[0], "")
        except OSError as failure:
            digests[record] = (None, os_failure_text(failure))
    return digests


def _why_to_do(task: _Task, entry: Optional[dict], record_sha256: Optional[str]) -> Tuple[int, str]:
    """Why task is to be done, or 0 where its output is done: the manifest
    has its line, from the same record and realisation, and the output is
    there with that line's size and sha256. (the reason, the words of an
    output that cannot be read)."""
    if entry is None:
        return _NOT_DONE, ""
    if entry["record_sha256"] != record_sha256:
        return _RECORD_CHANGED, ""
    if entry["realisation"] != task.realisation:
        return _OTHER_REALISATION, ""
    try:
        if os.path.getsize(task.where) != entry["size"] or file_digest(task.where)[0] != entry["sha256"]:
            return _CHANGED, ""
    except FileNotFoundError:
        return _MISSING, ""
    except OSError as failure:
        return _UNREADABLE, os_failure_text(failure)
    return 0, ""


class _ToDo(collections.abc.Sequence):
    """StudyReport.to_do: (output, why) for each task to do, made from one
    byte a task as it is asked for."""

    def __init__(self, plan: Optional[_Plan] = None, why: bytes = b"", unreadable: Optional[Dict[int, str]] = None):
        self.plan = plan
        self.why = why
        self.unreadable = unreadable or {}
        self.count = len(why) - why.count(0)

    def __len__(self) -> int:
        return self.count

    def __iter__(self):
        for index, code in enumerate(self.why):
            if code != 0:
                yield self.plan.task(index).output, self._words(index, code)

    def __getitem__(self, at):
        if isinstance(at, slice):
            return list(self)[at]
        if at < 0:
            at += self.count
        if not 0 <= at < self.count:
            raise IndexError("to_do index out of range")
        for number, item in enumerate(self):
            if number == at:
                return item

    def __eq__(self, other) -> bool:
        if not isinstance(other, collections.abc.Sequence) or isinstance(other, (str, bytes)):
            return NotImplemented
        return list(self) == list(other)

    def __repr__(self) -> str:
        return repr(list(self))

    def _words(self, index: int, code: int) -> str:
        return self.unreadable[index] if code == _UNREADABLE else _WHY[code]


class _Hidden:
    """The hidden files that brellum's replace rule leaves beside an output
    when its writer dies before the rename (".NAME.PID-N.tmp"), found by
    listing each folder of the study once."""

    def __init__(self):
        self.folders: Dict[str, Dict[str, List[str]]] = {}

    def remove(self, where: str) -> None:
        """Those of the output where."""
        folder, base = os.path.split(where)
        if folder not in self.folders:
            self.folders[folder] = _hidden_in(folder)
        for hidden in self.folders[folder].pop(base, []):
            try:
                os.unlink(os.path.join(folder, hidden))
            except OSError:
                pass


def _hidden_in(folder: str) -> Dict[str, List[str]]:
    """{NAME: the hidden files of NAME} in folder."""
    found: Dict[str, List[str]] = {}
    try:
        names = os.listdir(folder)
    except OSError:
        return found
    for name in names:
        hidden = re.fullmatch(r"\.(.+)\.\d+-\d+\.tmp", name)
        if hidden is not None:
            found.setdefault(hidden.group(1), []).append(name)
    return found


def _judge(plan: _Plan, held: manifest.Manifest, digests, report: "StudyReport", verify: bool, tell: bool,
           shown: Optional[Progress]) -> bytearray:
    """Each task judged, in order: the reason it is to do, one byte a task
    (0 done). Where tell, each output found not done is told as it is
    found; shown advanced as each is checked. For a run (not verify), the
    hidden files left beside an output by an earlier study removed."""
    why = bytearray(len(plan))
    unreadable: Dict[int, str] = {}
    hidden = None if verify else _Hidden()
    for task in plan.tasks():
        code, words = _why_to_do(task, held.line(task.relative), digests[task.record][0])
        why[task.index] = code
        if code == _UNREADABLE:
            unreadable[task.index] = words
        if code == 0:
            report.done_before += 1
        elif tell:
            say("%s: %s" % (task.output, words or _WHY[code]))
        if hidden is not None:
            hidden.remove(task.where)
        if shown is not None:
            shown.advance()
    report.to_do = _ToDo(plan, bytes(why), unreadable)
    return why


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

    records: a path or glob pattern, or a list of them ("records/*.txt");
    a file that the study's manifest lists as an output is passed over (and
    counted in report.skipped), so that outputs beside the records are
    never taken for records.
    output: the pattern of the outputs' names, Python's format syntax with
    {stem}, {suffix}, {name}, {folder} (the record's) and {K} (the
    realisation, zeros in front to as many digits as the last realisation
    of the first study into the folder has, which the manifest keeps, so
    that a range extended later does only the new realisations; {K:04d}
    for another width): "noisy/{stem}_{K}.txt". Names are taken normalised
    (a/../b is b). The folders before its first field are the study's
    folder, which holds the manifest (brellum-study.jsonl); folders are
    made where missing.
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
    that clash (two tasks to one output, an output that is a record's file
    under any name or link), before anything is written. The tasks are
    planned and judged one by one, never held: a study's memory does not
    grow with its count of tasks (but for a byte a task, and the manifest's
    index of 16 bytes a line).

    progress: None shows a bar where standard error is a terminal (tqdm,
    where it is there), and elsewhere a line on standard output each tenth
    of the tasks (with verify=True, of the outputs checked); and on
    standard output what was done before and a summary (with verify=True,
    each output not done as it is found), on standard error each failure;
    False nothing; a function is called with (done, total) after each task
    (each output checked) instead.

    Raises StudyFailed, after every other task is done, where tasks failed
    (a record the reader refuses: its message); KeyboardInterrupt after
    Ctrl+C, once the tasks running have stopped at a safe point: every
    output that took its name is whole and in the manifest, no hidden file
    is left.
    """
    started = time.monotonic()
    ks = _realisations(realisations)
    if not ks:
        raise ValueError("realisations is empty")
    _check_options(options, ks)
    names = _Names(os.fsdecode(output))
    folder = names.folder()
    ours = manifest.options_text(_canonical(options), _plain(options.get("seed")))
    talk = progress is None or progress is True
    runner = _where(processes, scheduler, client)

    writer = None
    held = None
    if not verify:
        os.makedirs(folder, exist_ok=True)
        writer = manifest.Writer(folder)
    try:
        held = manifest.read(folder, ours)
        found, skipped = _find_records(records, held, folder)
        names.width = _k_width(held, names, len(str(ks[-1])))
        plan = _Plan(found, ks, names, folder)
        _check_plan(plan)
        digests = _record_digests(found)
        report = StudyReport(tasks=len(plan), skipped=skipped)
        if talk and skipped:
            _tell_skipped(skipped)
        shown = Progress(progress, len(plan), "output", "checked") if verify else None
        why = _judge(plan, held, digests, report, verify, verify and talk, shown)
        if shown is not None:
            shown.close()
        if verify:
            if talk:
                _tell_verified(report)
            return report
        if talk:
            _tell_before(report, why)
        if held.anew:
            writer.rewrite(held)
        held.close()
        _run(runner, plan, why, digests, writer, ours, options, report, progress, talk)
    finally:
        if held is not None:
            held.close()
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


def _k_width(held: manifest.Manifest, names: _Names, otherwise: int) -> int:
    """The width of an unpadded {K} in the folder: its manifest's (the
    k_width of its lines, or for lines without it, the digits of {K} in
    the first line's output as this pattern names it), else otherwise."""
    if held.k_width is not None:
        return held.k_width
    first = held.first
    if first is None or not names.unpadded_k():
        return otherwise
    k = first["realisation"]
    pieces = names.of_record(first["record"])
    for width in range(len(str(k)), 21):
        names.width = width
        where = os.path.normpath(os.path.join(os.getcwd(), names.name(pieces, k)))
        if _relative(where, os.path.abspath(names.folder())) == first["output"]:
            return width
    return otherwise


def _run(runner, plan: _Plan, why: bytearray, digests, writer: manifest.Writer, ours: str, options: dict,
         report: StudyReport, progress, talk: bool) -> None:
    """The tasks to do run, each line appended as its task finishes."""
    canonical = _canonical(options)
    seed = _plain(options.get("seed"))
    failed: List[Tuple[int, TaskFailure]] = []
    runnable = len(why) - why.count(0)
    count = len(plan.ks)
    for number, record in enumerate(plan.records):
        if digests[record][0] is None:
            # A record that cannot be read fails each of its tasks to do.
            for index in range(number * count, (number + 1) * count):
                if why[index] != 0:
                    task = plan.task(index)
                    failed.append((index, TaskFailure(task.record, task.realisation, task.output,
                                                      digests[record][1])))
                    runnable -= 1
    superseded = [False]
    folders = set()   # the folders of the outputs begun

    def work() -> Iterator[Tuple[int, tuple]]:
        made = None
        for task in plan.tasks():
            if why[task.index] == 0 or digests[task.record][0] is None:
                continue
            folder = os.path.dirname(task.where)
            if folder != made:
                os.makedirs(folder, exist_ok=True)
                made = folder
                folders.add(folder)
            yield task.index, (os.path.abspath(task.record), task.where, task.realisation, options)

    shown = Progress(progress, runnable)

    # A task's line is appended as its result comes, and synced with the
    # others that came meanwhile before the coordinator waits again: never
    # before the output is on the disk (the task has synced and renamed it).
    def on_result(index: int, result: dict) -> None:
        task = plan.task(index)
        if "failure" in result:
            failed.append((index, TaskFailure(task.record, task.realisation, task.output,
                                              _as_named(result["failure"], os.path.abspath(task.record),
                                                        task.record))))
        else:
            entry = {"record": task.record, "record_sha256": digests[task.record][0], "options": canonical,
                     "realisation": task.realisation, "seed": seed, "output": task.relative,
                     "sha256": result["sha256"], "size": result["size"], "seconds": round(result["seconds"], 6),
                     "host": result["host"], "pid": result["pid"], "k_width": plan.names.width}
            writer.append([entry])
            superseded[0] = superseded[0] or why[index] != _NOT_DONE
            report.done += 1
            report.bytes += result["size"]
        try:
            shown.advance()
        except BaseException as failure:
            # The caller's function raised (Ctrl+C there among them): the
            # study stops as after Ctrl+C, every result that comes recorded.
            interrupts.noted = True
            if not isinstance(failure, KeyboardInterrupt) and raised[0] is None:
                raised[0] = failure

    raised: List[Optional[BaseException]] = [None]   # by the caller's progress function
    interrupts = Interrupts()
    workers = None
    try:
        if runnable:
            workers = interrupts.waiting(runner)
            workers.run(work(), runnable, on_result, writer.sync, interrupts)
    except KeyboardInterrupt:
        report.interrupted = True
        if workers is not None:
            workers.stop(on_result, interrupts)
    except BaseException:
        if workers is not None:
            workers.stop(lambda index, result: None, interrupts)
        raise
    finally:
        writer.sync()
        shown.close()
        report.interrupted = report.interrupted or interrupts.noted
        failed.sort(key=lambda item: item[0])
        report.failed = [failure for _index, failure in failed]
        _remove_hidden_files(folders, writer, ours, report.failed, plan.folder)
        if superseded[0]:
            again = manifest.read(writer.folder, ours)
            writer.rewrite(again)
            again.close()
        interrupts.release()
    if raised[0] is not None:
        raise raised[0]


def _remove_hidden_files(folders, writer: manifest.Writer, ours: str, failed: List[TaskFailure],
                         folder: str) -> None:
    """The hidden files left beside the outputs begun now by a worker that
    died (on a cluster, where its process is another machine's): those of
    outputs the manifest lists, and of tasks that failed."""
    found = {where: _hidden_in(where) for where in folders}
    if not any(found.values()):
        return
    writer.sync()
    held = manifest.read(writer.folder, ours)
    failed_outputs = {os.path.abspath(failure.output) for failure in failed}
    try:
        for where, hidden in found.items():
            for base, files in hidden.items():
                output = os.path.join(where, base)
                if output in failed_outputs or held.holds(_relative(output, folder)):
                    for name in files:
                        try:
                            os.unlink(os.path.join(where, name))
                        except OSError:
                            pass
    finally:
        held.close()


def _as_named(reason: str, path: str, record: str) -> str:
    """A worker's reason naming the record as the study was given it, not
    by the path the worker was given."""
    return record + reason[len(path):] if reason.startswith(path + ":") else reason


# ------------------------------------------------------------------ tell

def _tell_skipped(skipped: int) -> None:
    say("%d of the files found %s outputs that the manifest lists: passed over, not taken as records"
        % (skipped, "is one of the" if skipped == 1 else "are"))


def _tell_before(report: StudyReport, why: bytearray) -> None:
    if report.done_before == 0:
        say("%d tasks to do" % report.tasks)
        return
    reasons: Dict[str, int] = {}
    for code in range(1, len(_WHY)):
        if why.count(code):
            reasons[_WHY[code]] = why.count(code)
    for _index, words in report.to_do.unreadable.items():
        reasons[words] = reasons.get(words, 0) + 1
    detail = ", ".join("%d %s" % (count, words) for words, count in sorted(reasons.items()))
    say("%d of %d tasks done before (the manifest and their outputs agree); %d to do%s"
        % (report.done_before, report.tasks, len(report.to_do), ": " + detail if detail else ""))


def _tell_verified(report: StudyReport) -> None:
    say("%d of %d outputs match the manifest; %d do not" % (report.done_before, report.tasks, len(report.to_do)))


def _tell_summary(report: StudyReport) -> None:
    for failure in report.failed:
        complain("failed: %s (realisation %d): %s" % (failure.output, failure.realisation, failure.reason))
    rate = report.done / report.seconds if report.seconds > 0 else 0.0
    say("%s%d tasks: %d done now, %d before, %d failed; %d bytes written in %s (%.3g tasks/s)"
        % ("interrupted: " if report.interrupted else "", report.tasks, report.done, report.done_before,
           len(report.failed), report.bytes, duration_text(report.seconds), rate))
