# SPDX-License-Identifier: MIT
"""A study on Dask's distributed scheduler: a scheduler's address, or a
dask.distributed.Client the caller has (a LocalCluster's, a cluster's).
Dask is imported here alone, so the default needs none of it.

Tasks are handed to client.submit in chunks, each one call of run_tasks,
and gathered as they complete. A chunk holds one task at first, then as
many as take about CHUNK_SECONDS by the tasks' mean time so far: Dask's own
cost, some milliseconds a call, then stays small beside the work even for
the smallest records, and a large record's task goes alone. The scheduler
runs a chunk again on another worker where its worker dies (up to
distributed.scheduler.allowed-failures times, then its tasks are failed
here with Dask's reason); a refused record is a result, never an error, so
it is not run again. At most a few chunks per thread of the cluster are
handed over at a time, the rest as those finish: the scheduler never holds
a study of 100,000 tasks at once, and after Ctrl+C only those few are
waited for (a task that runs cannot be stopped from here; a second Ctrl+C
leaves them to finish alone, their outputs then not in the manifest).
Ctrl+C raises only while the coordinator waits for chunks to complete,
never while it holds a chunk's results: the futures handed over stay in
hand until their results are recorded."""

from typing import Callable, Dict, Iterator, List, Optional, Tuple

from .interrupts import Interrupts
from .manifest import StudyRefused
from .task import run_tasks

# Chunks handed to the scheduler per thread of the cluster, at most.
_AHEAD = 4

# The time a chunk of tasks is made to take, and its most tasks.
CHUNK_SECONDS = 0.25
_MOST_IN_CHUNK = 64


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
        self.futures: Dict[object, List[int]] = {}   # future -> the indices of its chunk's tasks
        self.held: Dict[int, tuple] = {}             # the tasks handed over, by index
        self.more = True         # tasks may be left to hand over
        self.seconds = 0.0       # the tasks' seconds so far,
        self.done = 0            # and their count

    def run(self, tasks: Iterator[Tuple[int, tuple]], count: int, on_result: Callable[[int, dict], None],
            settle: Callable[[], None], interrupts: Interrupts) -> None:
        """The tasks, (index, task) as they come (count of them), run;
        settle() is called before each wait for results, the one place
        where Ctrl+C raises KeyboardInterrupt (interrupts)."""
        threads = sum(self.client.nthreads().values())
        ahead = max(_AHEAD * threads, 2)
        while self.more and len(self.futures) < ahead:
            self._submit(tasks)
        while self.futures:
            settle()
            interrupts.waiting(self.distributed.wait, list(self.futures), return_when="FIRST_COMPLETED")
            finished = [future for future in self.futures if future.done()]
            # The next chunks first: they run while these are recorded.
            for _ in finished:
                if self.more:
                    self._submit(tasks)
            for future in finished:
                self._gather(future, on_result)
        self.close()

    def _submit(self, tasks: Iterator[Tuple[int, tuple]]) -> None:
        size = 1
        if self.done > 0 and self.seconds > 0.0:
            size = int(min(_MOST_IN_CHUNK, max(1.0, CHUNK_SECONDS * self.done / self.seconds)))
        chunk = []
        for _ in range(size):
            given = next(tasks, None)
            if given is None:
                self.more = False
                break
            self.held[given[0]] = given[1]
            chunk.append(given[0])
        if chunk:
            future = self.client.submit(run_tasks, [self.held[index] for index in chunk], pure=False)
            self.futures[future] = chunk

    def _gather(self, future, on_result: Callable[[int, dict], None]) -> None:
        chunk = self.futures.pop(future)
        try:
            results = future.result()
        except Exception as failure:  # noqa: BLE001: a worker's death, or a fault of the task, is its failure
            results = [{"failure": "%s: %s" % (type(failure).__name__, failure)}] * len(chunk)
        for index, result in zip(chunk, results):
            if "seconds" in result:
                self.seconds += result["seconds"]
                self.done += 1
            del self.held[index]
            on_result(index, result)

    def stop(self, on_result: Callable[[int, dict], None], interrupts: Interrupts) -> None:
        """After Ctrl+C: the tasks handed over are waited for and recorded;
        a second Ctrl+C cancels them."""
        try:
            while self.futures:
                interrupts.waiting(self.distributed.wait, list(self.futures), return_when="FIRST_COMPLETED")
                for future in [future for future in self.futures if future.done()]:
                    self._gather(future, on_result)
        except KeyboardInterrupt:
            self.client.cancel(list(self.futures))
            self.futures = {}
        self.close()

    def close(self) -> None:
        if self.own:
            self.client.close()
