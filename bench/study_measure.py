#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Studies' tasks per second, in rounds (the order of the ways turned round
every round; medians, with the spread of the rounds):

  - small: 20 records x 50 realisations of El Centro (1,000 tasks);
  - large: 4 records x 4 realisations of 5,000,000 points (16 tasks);

each way: brellum.study on one worker process and on two, on a Dask
LocalCluster of two worker processes (one thread each), a shell loop over
brellum-batch (one run per task) and xargs -P 2 over the same; every
output of every way compared with the first way's. The A/A spread is the
two-process study timed twice in each round, as two ways: the ratio of
those twins is what the machine's own noise does to a ratio. The overhead
per task: the study on one process against a loop of brellum.rewrite in
this process (the same tasks, no study), per task. --threads times
brellum.rewrite on one thread and on two (the small tasks) alone.
--plan N times the plan alone: python3 -m brellum.study --verify over N
seeded realisations of El Centro into a folder that holds none of them
(every task "not done"), then again with all N in its manifest (each
output there, but for the record's changed first byte), each in a process
of its own: the seconds to the first line of the verdict, to the end, and
the process's most memory (its peak resident set).

    /usr/bin/python3 bench/study_measure.py [--package DIR] [--batch BRELLUM_BATCH]
        [--rounds N] [--large-rounds N] [--scratch DIR] [--only small|large] [--threads]
        [--plan N]

DIR holds the built package (build/release/python by default); SCRATCH
(build/bench/study by default, on the disk: each output is synced, as it
is in use) holds the records and the outputs. Needs Debian's NumPy and
python3-distributed: run it with /usr/bin/python3.
"""

import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, ".."))
RECORD = os.path.join(ROOT, "examples", "elcentro_1940_ns_chopra.txt")
SIGMA = "0.01"


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--package", default=os.path.join(ROOT, "build", "release", "python"))
    parser.add_argument("--batch", default=os.path.join(ROOT, "build", "release", "brellum-batch"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--large-rounds", type=int, default=1)
    parser.add_argument("--scratch", default=os.path.join(ROOT, "build", "bench", "study"))
    parser.add_argument("--only", choices=["small", "large"])
    parser.add_argument("--threads", action="store_true")
    parser.add_argument("--plan", type=int, metavar="N")
    return parser.parse_args()


def make_records(folder, source, count):
    os.makedirs(folder, exist_ok=True)
    paths = []
    for i in range(count):
        path = os.path.join(folder, "r%02d.txt" % i)
        if not os.path.exists(path):
            shutil.copyfile(source, path)
        paths.append(path)
    return paths


def large_record(scratch):
    path = os.path.join(ROOT, "build", "bench", "data", "plain-5000000.txt")
    if not os.path.exists(path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        subprocess.run([sys.executable, os.path.join(HERE, "generate.py"), "plain", "5000000", path], check=True)
    return path


def digests(folder):
    found = {}
    for name in sorted(os.listdir(folder)):
        if name.endswith(".txt"):
            with open(os.path.join(folder, name), "rb") as f:
                found[name] = hashlib.sha256(f.read()).hexdigest()
    return found


class Ways:
    """The ways of running one study, each a function of its output folder."""

    def __init__(self, options, records, last, cluster_client):
        self.options = options
        self.records = records
        self.last = last
        self.client = cluster_client
        self.width = len(str(last))

    def study(self, processes=None, client=None):
        import brellum

        def run(out):
            brellum.study(self.records, os.path.join(out, "{stem}_{K}.txt"), realisations=range(self.last + 1),
                          sigma=float(SIGMA), processes=processes, client=client, progress=False)
        return run

    def pairs(self):
        for record in self.records:
            stem = os.path.splitext(os.path.basename(record))[0]
            for k in range(self.last + 1):
                yield record, k, "%s_%0*d.txt" % (stem, self.width, k)

    def shell_loop(self, out):
        script = "".join("%s --sigma %s --realisation %d %s %s || exit\n" % (
            self.options.batch, SIGMA, k, record, os.path.join(out, name)) for record, k, name in self.pairs())
        subprocess.run(["sh"], input=script.encode(), check=True)

    def xargs(self, out):
        lines = "".join("%s %d %s\n" % (record, k, os.path.join(out, name)) for record, k, name in self.pairs())
        subprocess.run(["xargs", "-P", "2", "-n", "3", "sh", "-c",
                        '"$0" --sigma %s --realisation "$2" "$1" "$3"' % SIGMA, self.options.batch],
                       input=lines.encode(), check=True)

    def rewrite_loop(self, out):
        import brellum
        for record, k, name in self.pairs():
            path = os.path.join(out, name)
            brellum.rewrite(record, path, sigma=float(SIGMA), realisation=k)
            with open(path, "rb") as f:
                hashlib.sha256(f.read()).hexdigest()


def timed(way, out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    started = time.perf_counter()
    way(out)
    return time.perf_counter() - started


def measure(name, ways, tasks, rounds, scratch):
    """Times each way rounds times, the order turned round each round;
    prints tasks per second and the ratios to one process."""
    seconds = {way: [] for way in ways}
    reference = None
    order = list(ways)
    for r in range(rounds):
        for way in (order if r % 2 == 0 else order[::-1]):
            out = os.path.join(scratch, "out-" + way.replace(" ", "-"))
            seconds[way].append(timed(ways[way], out))
            print("  round %d, %s: %.2f s" % (r + 1, way, seconds[way][-1]), flush=True)
            found = digests(out)
            assert len(found) == tasks, (way, len(found))
            if reference is None:
                reference = found
            assert found == reference, "%s wrote other bytes" % way
    print("%s (%d tasks, %d rounds; tasks/s median, min-max):" % (name, tasks, rounds))
    for way in ways:
        rates = [tasks / s for s in seconds[way]]
        print("  %-26s %9.1f  (%.1f-%.1f)" % (way, statistics.median(rates), min(rates), max(rates)))
    one = seconds["study, 1 process"]
    for way in ways:
        if way != "study, 1 process":
            ratios = sorted(a / b for a, b in zip(one, seconds[way]))
            print("  %-26s %5.2f x one process (rounds %s)" % (way, statistics.median(ratios),
                                                             ", ".join("%.2f" % x for x in ratios)))
    twins = sorted(a / b for a, b in zip(seconds["study, 2 processes"], seconds["study, 2 processes again"]))
    print("  A/A: two processes against themselves: %s" % ", ".join("%.2f" % x for x in twins))
    if "rewrite loop, no study" in seconds:
        overhead = [(a - b) / tasks for a, b in zip(one, seconds["rewrite loop, no study"])]
        print("  overhead per task (study on 1 process minus the rewrite loop): %.2f ms (rounds %s)"
              % (1000 * statistics.median(overhead), ", ".join("%.2f" % (1000 * x) for x in overhead)))


def threads(records, scratch):
    """brellum.rewrite of the small tasks on one thread and on two."""
    import brellum
    out = os.path.join(scratch, "out-threads")
    pairs = [(record, k) for record in records[:4] for k in range(50)]

    def task(pair):
        record, k = pair
        path = os.path.join(out, "%s_%d.txt" % (os.path.basename(record), k))
        brellum.rewrite(record, path, sigma=float(SIGMA), realisation=k)

    for r in range(3):
        rates = []
        for count in (1, 2):
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            started = time.perf_counter()
            with ThreadPoolExecutor(count) as pool:
                list(pool.map(task, pairs))
            rates.append(len(pairs) / (time.perf_counter() - started))
        print("threads, round %d: one %.1f tasks/s, two %.1f tasks/s: %.2f x" % (r + 1, rates[0], rates[1],
                                                                                 rates[1] / rates[0]))


def verdict(options, folder, count):
    """python3 -m brellum.study --verify over count realisations of the
    record in folder: (seconds to the first line, seconds to the end, the
    most memory in MB)."""
    environment = dict(os.environ, PYTHONPATH=os.path.abspath(options.package))
    started = time.monotonic()
    process = subprocess.Popen([sys.executable, "-c", PEAK_OF_A_STUDY, "record.txt", "--seed", "1", "--sigma",
                                SIGMA, "--realisations", "0-%d" % (count - 1), "-o", "noisy/{K}.txt", "--verify"],
                               cwd=folder, env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    process.stdout.readline()
    first = time.monotonic() - started
    rest, err = process.communicate()
    total = time.monotonic() - started
    return first, total, int(err.decode().strip().splitlines()[-1]) / 1024.0


# The study's command line, and its peak resident set (kB) on standard
# error at the end: the process's own (VmHWM; getrusage's ru_maxrss keeps
# what its parent's memory was before exec).
PEAK_OF_A_STUDY = """
import sys
from brellum.study.__main__ import main
try:
    status = main(sys.argv[1:])
finally:
    sys.stdout.flush()
    with open("/proc/self/status") as f:
        print([line.split()[1] for line in f if line.startswith("VmHWM:")][0], file=sys.stderr)
"""


def plan(options, scratch, count):
    folder = os.path.join(scratch, "plan")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "noisy"))
    shutil.copyfile(RECORD, os.path.join(folder, "record.txt"))
    first, total, peak = verdict(options, folder, count)
    print("plan, --verify of %d tasks, none done: first line %.2f s, end %.1f s, most memory %.0f MB"
          % (count, first, total, peak))
    # A manifest of every task: its lines are the study's, the outputs
    # empty files (the record's sha256 differs, so no output is read).
    with open(os.path.join(folder, "noisy", "brellum-study.jsonl"), "w") as f:
        for k in range(count):
            name = "%0*d.txt" % (len(str(count - 1)), k)
            open(os.path.join(folder, "noisy", name), "wb").close()
            f.write('{"record": "record.txt", "record_sha256": "0", "options": {"sigma": %s}, "realisation": %d, '
                    '"seed": 1, "output": "%s", "sha256": "0", "size": 0, "seconds": 0.001, "host": "h", '
                    '"pid": 1}\n' % (SIGMA, k, name))
    first, total, peak = verdict(options, folder, count)
    print("plan, --verify of %d tasks, all in the manifest: first line %.2f s, end %.1f s, most memory %.0f MB"
          % (count, first, total, peak))


def main():
    options = arguments()
    if options.plan:
        plan(options, os.path.abspath(options.scratch), options.plan)
        return
    sys.path.insert(0, os.path.abspath(options.package))
    options.batch = os.path.abspath(options.batch)
    scratch = os.path.abspath(options.scratch)
    os.makedirs(scratch, exist_ok=True)
    print("load average before: %.2f %.2f %.2f" % os.getloadavg())
    small = make_records(os.path.join(scratch, "small"), RECORD, 20)
    if options.threads:
        threads(small, scratch)
        return
    import distributed
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None)
    client = distributed.Client(cluster)
    try:
        for name, records, last, rounds in [("small", small, 49, options.rounds),
                                            ("large", None, 3, options.large_rounds)]:
            if options.only not in (None, name):
                continue
            if records is None:
                records = make_records(os.path.join(scratch, "large"), large_record(scratch), 4)
            ways = Ways(options, records, last, client)
            table = {"study, 1 process": ways.study(processes=1), "study, 2 processes": ways.study(processes=2),
                     "study, 2 processes again": ways.study(processes=2),
                     "study, LocalCluster of 2": ways.study(client=client), "shell loop": ways.shell_loop,
                     "xargs -P 2": ways.xargs}
            if name == "small":
                table["rewrite loop, no study"] = ways.rewrite_loop
            measure(name, table, len(records) * (last + 1), rounds, scratch)
    finally:
        client.close()
        cluster.close()
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
