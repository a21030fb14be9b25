# SPDX-License-Identifier: MIT
"""A study's default place: worker processes on this machine, one per core.

Processes, not threads: the library works without the interpreter's lock,
but a task's own Python (the pieces handed to the file, the digest, the
replace rule's steps) holds it, and two threads gave 0.2 to 0.5 times one
thread's tasks per second on the small records (bench/study_measure.py
--threads). A process can also die alone (killed, or out of memory) and be
replaced.

Each worker has one task at a time, sent on its own pipe, so that the
coordinator always knows which task a dead worker held: that task alone is
run again, by a new worker, up to DEATHS times; the hidden file its writer
left beside the output is removed. Ctrl+C reaches the workers (they are in
the terminal's process group, and stop() sends it on): each stops its task
at the replace rule's next safe point, leaving the old output as it was
and no hidden file, and ends."""

import multiprocessing
import multiprocessing.connection
import os
import signal
from collections import deque
from typing import Callable, List, Optional

from .task import remove_hidden_files, run_task

# The times one task may lose its worker before it is given up.
DEATHS = 3

# How long stop() waits for a worker that was sent Ctrl+C before it kills it.
_STOP_SECONDS = 30.0


def _work(connection) -> None:
    """A worker's loop: a task in, its result out, until None or Ctrl+C."""
    try:
        while True:
            task = connection.recv()
            if task is None:
                return
            try:
                result = run_task(*task)
            except Exception as failure:  # noqa: BLE001: any fault is the task's, told to the coordinator
                result = {"failure": "%s: %s" % (type(failure).__name__, failure)}
            connection.send(result)
    except (KeyboardInterrupt, EOFError, BrokenPipeError):
        return


class _Worker:
    def __init__(self, context):
        self.connection, theirs = context.Pipe()
        self.process = context.Process(target=_work, args=(theirs,), daemon=True)
        self.process.start()
        theirs.close()
        self.task: Optional[int] = None   # the index of the task it holds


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
        # forkserver: a worker is forked from a small server process, never
        # from the caller, whose threads (a progress bar's, the caller's own)
        # a fork would catch in the middle of their work.
        methods = multiprocessing.get_all_start_methods()
        self.context = multiprocessing.get_context("forkserver" if "forkserver" in methods else "spawn")
        self.processes = processes
        self.workers: List[_Worker] = []

    def run(self, tasks: list, on_result: Callable[[int, dict], None]) -> None:
        waiting = deque(range(len(tasks)))
        deaths = [0] * len(tasks)
        self.workers = [_Worker(self.context) for _ in range(min(self.processes, len(tasks)))]
        while waiting or any(worker.task is not None for worker in self.workers):
            for worker in self.workers:
                if worker.task is None and waiting:
                    worker.task = waiting.popleft()
                    worker.connection.send(tasks[worker.task])
            busy = {}
            for worker in self.workers:
                if worker.task is not None:
                    busy[worker.connection] = worker
                    busy[worker.process.sentinel] = worker
            for ready in multiprocessing.connection.wait(list(busy)):
                worker = busy[ready]
                if worker.task is None:
                    continue
                result = self._receive(worker)
                index, worker.task = worker.task, None
                if result is not None:
                    on_result(index, result)
                    continue
                # The worker died holding this task.
                deaths[index] += 1
                remove_hidden_files([tasks[index][1]], worker.process.pid)
                if deaths[index] < DEATHS:
                    waiting.appendleft(index)
                else:
                    on_result(index, {"failure": "its worker process died %d times, the last %s"
                                                 % (DEATHS, _death_text(worker.process.exitcode))})
                worker.connection.close()
                if waiting:
                    self.workers[self.workers.index(worker)] = _Worker(self.context)
                else:
                    self.workers.remove(worker)
        self.close()

    @staticmethod
    def _receive(worker: _Worker) -> Optional[dict]:
        """The worker's result, or None where it died."""
        try:
            if worker.connection.poll():
                return worker.connection.recv()
        except (EOFError, OSError):
            pass
        worker.process.join()
        return None

    def stop(self, tasks: list, on_result: Callable[[int, dict], None]) -> None:
        """After Ctrl+C: each worker sent it and waited for; the results of
        tasks that finished meanwhile given to on_result. A worker that does
        not end in _STOP_SECONDS is killed, and its hidden file removed."""
        for worker in self.workers:
            if worker.process.is_alive():
                try:
                    os.kill(worker.process.pid, signal.SIGINT)
                except ProcessLookupError:
                    pass
        for worker in self.workers:
            if worker.task is not None and worker.connection.poll(_STOP_SECONDS):
                try:
                    on_result(worker.task, worker.connection.recv())
                except (EOFError, OSError):
                    pass
            worker.process.join(_STOP_SECONDS)
            if worker.process.is_alive():
                worker.process.kill()
                worker.process.join()
            if worker.task is not None:
                remove_hidden_files([tasks[worker.task][1]], worker.process.pid)
            worker.task = None
        self.close()

    def close(self) -> None:
        for worker in self.workers:
            try:
                worker.connection.send(None)
            except (OSError, ValueError):
                pass
            worker.process.join(_STOP_SECONDS)
            if worker.process.is_alive():
                worker.process.kill()
                worker.process.join()
            worker.connection.close()
        self.workers = []
