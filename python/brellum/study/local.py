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
hidden file, and ends."""

import os
import signal
import subprocess
import sys
from collections import deque
from multiprocessing.connection import Connection, wait
from typing import Callable, List, Optional

from .task import remove_hidden_files, run_task

# The times one task may lose its worker before it is given up.
DEATHS = 3

# How long stop() waits for a worker that was sent Ctrl+C before it kills it.
_STOP_SECONDS = 30.0


def _work(tasks: Connection, results: Connection) -> None:
    """A worker's loop: a task in, its result out, until the pipe closes or
    Ctrl+C."""
    try:
        while True:
            try:
                task = tasks.recv()
            except EOFError:
                return
            try:
                result = run_task(*task)
            except Exception as failure:  # noqa: BLE001: any fault is the task's, told to the coordinator
                result = {"failure": "%s: %s" % (type(failure).__name__, failure)}
            results.send(result)
    except (KeyboardInterrupt, BrokenPipeError):
        return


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

    def run(self, tasks: list, on_result: Callable[[int, dict], None], settle: Callable[[], None]) -> None:
        """The tasks run; settle() is called before each wait for results."""
        waiting = deque(range(len(tasks)))
        deaths = [0] * len(tasks)
        self.workers = [_Worker() for _ in range(min(self.processes, len(tasks)))]
        while waiting or any(worker.task is not None for worker in self.workers):
            self._hand_out(tasks, waiting)
            settle()
            busy = {worker.results: worker for worker in self.workers if worker.task is not None}
            for ready in wait(list(busy)):
                worker = busy[ready]
                result = self._receive(worker)
                index, worker.task = worker.task, None
                if result is not None:
                    # The worker's next task first: it works while this one
                    # is recorded.
                    self._hand_out(tasks, waiting)
                    on_result(index, result)
                    continue
                # The worker died holding this task.
                deaths[index] += 1
                remove_hidden_files([tasks[index][1]], worker.process.pid)
                if deaths[index] < DEATHS:
                    waiting.appendleft(index)
                else:
                    on_result(index, {"failure": "its worker process died %d times, the last %s"
                                                 % (DEATHS, _death_text(worker.process.returncode))})
                worker.close()
                if waiting:
                    self.workers[self.workers.index(worker)] = _Worker()
                else:
                    self.workers.remove(worker)
        self.close()

    def _hand_out(self, tasks: list, waiting: deque) -> None:
        for worker in self.workers:
            if worker.task is None and waiting:
                worker.task = waiting.popleft()
                self._send(worker, tasks[worker.task])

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

    def stop(self, tasks: list, on_result: Callable[[int, dict], None]) -> None:
        """After Ctrl+C: each worker sent it and waited for; the results of
        tasks that finished meanwhile given to on_result. A worker that does
        not end in _STOP_SECONDS is killed, and its hidden file removed."""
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
                remove_hidden_files([tasks[worker.task][1]], worker.process.pid)
            worker.task = None
        self.workers = []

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
