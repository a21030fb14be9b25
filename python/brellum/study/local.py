# SPDX-License-Identifier: MIT
"""A study's default place: worker processes on this machine, one per core.

Processes, not threads: a process can die alone (killed, or out of memory)
and be replaced, costing its task and nothing else, where a thread that
dies takes the whole study with it. Threads would be fast enough: the
library and the syncs of the replace rule work without the interpreter's
lock (bench/study_measure.py --threads; doc/performance.md).

A worker is this Python run anew on this file (python3 -m
brellum.study.local READ WRITE), never a fork of the caller nor a
multiprocessing child: it imports nothing of the caller's program (a script
without a main guard, a notebook), and no thread of the caller is caught in
the middle of its work. Tasks go to it and results come back as pickles
on two pipes of its own. It has one task at a time, so that the coordinator
always knows which task a dead worker held: that task alone is run again,
by a new worker, up to DEATHS times; the hidden file its writer left beside
the output is removed. Ctrl+C reaches the workers (they are in the
terminal's process group, and stop() sends it on): each stops its task at
the replace rule's next safe point, leaving the old output as it was and no
hidden file, and ends; a worker whose output took its name before it
stopped (the rename is never cut short) sends its result all the same, so
that the coordinator puts it in the manifest."""

import os
import signal
import socket
import subprocess
import sys
import time
from collections import deque
from multiprocessing.connection import Connection, wait
from typing import Callable, Dict, Iterator, List, Optional, Tuple

from .interrupts import Interrupts
from .task import file_digest, remove_hidden_files, run_task

# The times one task may lose its worker before it is given up.
DEATHS = 3

# How long stop() waits for a worker that was sent Ctrl+C before it kills it.
_STOP_SECONDS = 30.0


def _identity(path: str) -> Optional[Tuple[int, int]]:
    """The file at path (its links followed), or None where there is none."""
    try:
        found = os.stat(path)
    except OSError:
        return None
    return found.st_dev, found.st_ino


def _made_before_the_interrupt(task: tuple, before: Optional[Tuple[int, int]], started: float) -> Optional[dict]:
    """The result of a task that Ctrl+C stopped, where its new output had
    taken its name first (the replace rule renames, so the file there is
    another than before); None where the old output stays."""
    output = task[1]
    after = _identity(output)
    if after is None or after == before:
        return None
    try:
        sha256, size = file_digest(output)
    except OSError:
        return None
    return {"sha256": sha256, "size": size, "seconds": time.perf_counter() - started,
            "host": socket.gethostname(), "pid": os.getpid(), "warnings": []}


def _work(tasks: Connection, results: Connection) -> None:
    """A worker's loop: a task in, its result out, until the pipe closes or
    Ctrl+C. Ctrl+C stops the wait for a task and the task itself; once the
    task has stopped, the worker sends what it made and ends."""
    interrupts = Interrupts()
    while not interrupts.noted:
        try:
            task = interrupts.waiting(tasks.recv)
        except (EOFError, KeyboardInterrupt, OSError):
            return
        before = _identity(task[1])
        started = time.perf_counter()
        try:
            result = interrupts.waiting(_run_one, task)
        except KeyboardInterrupt:
            result = _made_before_the_interrupt(task, before, started)
            interrupts.noted = True
        if result is not None:
            try:
                results.send(result)
            except OSError:
                return


def _run_one(task: tuple) -> dict:
    try:
        return run_task(*task)
    except Exception as failure:  # noqa: BLE001: any fault is the task's, told to the coordinator
        return {"failure": "%s: %s" % (type(failure).__name__, failure)}


class _Worker:
    def __init__(self):
        task_read, task_write = os.pipe()
        result_read, result_write = os.pipe()
        package_folder = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        environment = dict(os.environ)
        environment["PYTHONPATH"] = os.pathsep.join(
            [package_folder] + ([environment["PYTHONPATH"]] if environment.get("PYTHONPATH") else []))
        try:
            self.process = subprocess.Popen(
                [sys.executable, "-m", "brellum.study.local", str(task_read), str(result_write)],
                stdin=subprocess.DEVNULL, pass_fds=(task_read, result_write), env=environment)
        finally:
            os.close(task_read)
            os.close(result_write)
        self.tasks = Connection(task_write, readable=False)
        self.results = Connection(result_read, writable=False)
        self.task: Optional[int] = None   # the index of the task it holds

    def close(self) -> None:
        self.tasks.close()
        self.results.close()


def _death_text(exit_code: Optional[int]) -> str:
    if exit_code is not None and exit_code < 0:
        try:
            name = signal.Signals(-exit_code).name
        except ValueError:
            name = "signal %d" % -exit_code
        return "killed by %s%s" % (name, " (perhaps for want of memory)" if exit_code == -signal.SIGKILL else "")
    return "ended with status %s" % exit_code


class LocalWorkers:
    """processes worker processes running tasks (record, output, realisation,
    options), each result given to on_result(index, result) as it comes."""

    def __init__(self, processes: int):
        if not sys.executable:
            raise RuntimeError("no Python program to start the workers with (sys.executable is empty)")
        self.processes = processes
        self.workers: List[_Worker] = []
        self.held: Dict[int, tuple] = {}      # the tasks given out and not yet done, by index

    def run(self, tasks: Iterator[Tuple[int, tuple]], count: int, on_result: Callable[[int, dict], None],
            settle: Callable[[], None], interrupts: Interrupts) -> None:
        """The tasks, (index, task) as they come (count of them), run;
        settle() is called before each wait for results, the one place
        where Ctrl+C raises KeyboardInterrupt (interrupts): elsewhere a
        result may be in hand."""
        again: deque = deque()                # tasks whose worker died, to run first
        deaths: Dict[int, int] = {}
        self.workers = [_Worker() for _ in range(min(self.processes, count))]
        for worker in self.workers:
            self._give(worker, tasks, again)
        while any(worker.task is not None for worker in self.workers):
            settle()
            busy = {worker.results: worker for worker in self.workers if worker.task is not None}
            for ready in interrupts.waiting(wait, list(busy)):
                worker = busy[ready]
                result = self._receive(worker)
                index, worker.task = worker.task, None
                if result is not None:
                    # The worker's next task first: it works while this one
                    # is recorded.
                    self._give(worker, tasks, again)
                    del self.held[index]
                    on_result(index, result)
                    continue
                # The worker died holding this task.
                deaths[index] = deaths.get(index, 0) + 1
                remove_hidden_files([self.held[index][1]], worker.process.pid)
                if deaths[index] < DEATHS:
                    again.append(index)
                else:
                    del self.held[index]
                    on_result(index, {"failure": "its worker process died %d times, the last %s"
                                                 % (DEATHS, _death_text(worker.process.returncode))})
                worker.close()
                following = self._next(tasks, again)
                if following is None:
                    self.workers.remove(worker)
                else:
                    again.appendleft(following)
                    self.workers[self.workers.index(worker)] = replacement = _Worker()
                    self._give(replacement, tasks, again)
        self.close()

    def _next(self, tasks: Iterator[Tuple[int, tuple]], again: deque) -> Optional[int]:
        """The index of the next task to run (one whose worker died first),
        or None where none is left."""
        if again:
            return again.popleft()
        given = next(tasks, None)
        if given is None:
            return None
        self.held[given[0]] = given[1]
        return given[0]

    def _give(self, worker: _Worker, tasks: Iterator[Tuple[int, tuple]], again: deque) -> None:
        worker.task = self._next(tasks, again)
        if worker.task is not None:
            self._send(worker, self.held[worker.task])

    @staticmethod
    def _send(worker: _Worker, task) -> None:
        # A worker that died idle is found when its result does not come.
        try:
            worker.tasks.send(task)
        except OSError:
            pass

    @staticmethod
    def _receive(worker: _Worker) -> Optional[dict]:
        """The worker's result, or None where it died."""
        try:
            return worker.results.recv()
        except (EOFError, OSError):
            worker.process.wait()
            return None

    def stop(self, on_result: Callable[[int, dict], None], interrupts: Interrupts) -> None:
        """After Ctrl+C: each worker sent it and waited for; the results of
        tasks that finished meanwhile given to on_result (a worker whose
        output took its name before it stopped sends its result). A worker
        that does not end in _STOP_SECONDS is killed, and its hidden file
        removed. Another Ctrl+C meanwhile is only noted (interrupts)."""
        for worker in self.workers:
            if worker.process.poll() is None:
                worker.process.send_signal(signal.SIGINT)
        for worker in self.workers:
            if worker.task is not None and worker.results.poll(_STOP_SECONDS):
                try:
                    on_result(worker.task, worker.results.recv())
                except (EOFError, OSError):
                    pass
            self._end(worker)
            if worker.task is not None:
                remove_hidden_files([self.held[worker.task][1]], worker.process.pid)
            worker.task = None
        self.workers = []
        self.held = {}

    def close(self) -> None:
        for worker in self.workers:
            # The closed pipe ends its loop.
            self._end(worker)
        self.workers = []

    @staticmethod
    def _end(worker: _Worker) -> None:
        worker.close()
        try:
            worker.process.wait(_STOP_SECONDS)
        except subprocess.TimeoutExpired:
            worker.process.kill()
            worker.process.wait()


if __name__ == "__main__":
    _work(Connection(int(sys.argv[1]), writable=False), Connection(int(sys.argv[2]), readable=False))
