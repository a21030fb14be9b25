# SPDX-License-Identifier: MIT
"""A study on Dask's distributed scheduler: a scheduler's address, or a
dask.distributed.Client the caller has (a LocalCluster's, a cluster's).
Dask is imported here alone, so the default needs none of it.

Each task is one call of run_task, handed to client.submit and gathered as
it completes. The scheduler runs a task again on another worker where its
worker dies (up to distributed.scheduler.allowed-failures times, then it is
failed here with Dask's reason); a refused record is a result, never an
error, so it is not run again. At most a few tasks per thread of the
cluster are handed over at a time, the rest as those finish: the scheduler
never holds a study of 100,000 tasks at once, and after Ctrl+C only those
few are waited for (a task that runs cannot be stopped from here; a second
Ctrl+C leaves them to finish alone, their outputs then not in the
manifest)."""

from typing import Callable, Optional

from .manifest import StudyRefused
from .task import run_task

# Tasks handed to the scheduler per thread of the cluster, at most.
_AHEAD = 2


def _distributed():
    try:
        import distributed
    except ImportError:
        raise StudyRefused("a study on a Dask scheduler needs Dask's distributed (Debian package "
                           "python3-distributed)") from None
    return distributed


class DaskWorkers:
    """Tasks run through client, or a client of the scheduler at address
    (made here and closed at the end)."""

    def __init__(self, client=None, address: Optional[str] = None):
        self.distributed = _distributed()
        self.own = client is None
        self.client = client if client is not None else self.distributed.Client(address)
        self.futures = {}        # future -> the index of its task
        self.completed = None    # the as_completed over them

    def run(self, tasks: list, on_result: Callable[[int, dict], None]) -> None:
        threads = sum(self.client.nthreads().values())
        ahead = max(_AHEAD * threads, 2)
        waiting = list(range(len(tasks) - 1, -1, -1))
        self.completed = self.distributed.as_completed()
        while waiting and len(self.futures) < ahead:
            self._submit(tasks, waiting.pop())
        for future in self.completed:
            self._gather(future, on_result)
            if waiting:
                self._submit(tasks, waiting.pop())
        self.close()

    def _submit(self, tasks: list, index: int) -> None:
        future = self.client.submit(run_task, *tasks[index], pure=False)
        self.futures[future] = index
        self.completed.add(future)

    def _gather(self, future, on_result: Callable[[int, dict], None]) -> None:
        index = self.futures.pop(future)
        try:
            result = future.result()
        except Exception as failure:  # noqa: BLE001: a worker's death, or a fault of the task, is its failure
            result = {"failure": "%s: %s" % (type(failure).__name__, failure)}
        on_result(index, result)

    def stop(self, tasks: list, on_result: Callable[[int, dict], None]) -> None:
        """After Ctrl+C: the tasks handed over are waited for and recorded;
        a second Ctrl+C cancels them."""
        try:
            for future in self.completed or ():
                self._gather(future, on_result)
        except KeyboardInterrupt:
            self.client.cancel(list(self.futures))
            self.futures = {}
        self.close()

    def close(self) -> None:
        if self.own:
            self.client.close()
