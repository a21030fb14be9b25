#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times brellum-batch --realisations A-B against as many single runs with
--realisation K, paired round by round, and the same realisations split
over two processes run side by side.

    python3 bench/realisations_measure.py --batch PATH [--rounds N] [--scratch DIR]
                                          [--points 5000000]

Each round runs, in turn: one run with --realisations, the single runs one
after the other, and two runs of half the range each, started together.
On the El Centro record (1,559 points) with 0-99, and on the 5,000,000-point
two-column input (bench/generate.py's plain style) with 0-9, in the plain
mode (--sigma 0.05) and the layout mode (--noise-columns 2); in the layout
mode also from standard input, whose bytes are kept whole and not read
again for each output. The ratios are taken round by round and their
medians quoted with the spread of the middle half. Every output of the
first round is compared with its single run's, byte for byte. Outputs go
to /dev/shm where there is one (--scratch DIR puts them elsewhere, e.g. on
a disk, where each output's sync costs what a disk's sync costs).
"""
import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")
sys.path.insert(0, HERE)
import measure  # noqa: E402
from batch_measure import quartiles  # noqa: E402


def run_all(commands, stdin_paths):
    """Runs the commands side by side; the wall time until all have ended."""
    start = time.perf_counter()
    children = []
    for argv, stdin_path in zip(commands, stdin_paths):
        stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
        children.append((subprocess.Popen(argv, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE),
                         stdin))
    for child, stdin in children:
        _, err = child.communicate()
        if stdin is not subprocess.DEVNULL:
            stdin.close()
        if child.returncode != 0:
            sys.exit("brellum-batch failed: %r" % err)
    return time.perf_counter() - start


def measure_range(batch, options, source, first, last, rounds, scratch, label):
    """Times --realisations first-last against single runs and two halves."""
    stdin_path = source if options and options[-1] == "-" else None
    options = options[:-1] if stdin_path else options
    given = "-" if stdin_path else source
    width = len(str(last))
    middle = (first + last) // 2
    many_dir = os.path.join(scratch, "many")
    single_dir = os.path.join(scratch, "single")
    halves_dir = os.path.join(scratch, "halves")
    many_times, single_times, halves_times = [], [], []
    for r in range(rounds):
        for d in (many_dir, single_dir, halves_dir):
            shutil.rmtree(d, ignore_errors=True)
            os.mkdir(d)
        many = [batch] + options + ["--realisations", "%d-%d" % (first, last), given,
                                    os.path.join(many_dir, "r{K}.txt")]
        many_times.append(run_all([many], [stdin_path]))
        wall = 0.0
        for k in range(first, last + 1):
            single = [batch] + options + ["--realisation", str(k), given,
                                          os.path.join(single_dir, "r%0*d.txt" % (width, k))]
            wall += run_all([single], [stdin_path])
        single_times.append(wall)
        # The halves name their outputs with B's digits of the whole range.
        halves = [[batch] + options + ["--realisations", "%d-%d" % (a, b), given,
                                       os.path.join(halves_dir, "r%s{K}.txt" % ("0" * (width - len(str(b)))))]
                  for a, b in ((first, middle), (middle + 1, last))]
        halves_times.append(run_all(halves, [stdin_path, stdin_path]))
        if r == 0:
            for k in range(first, last + 1):
                name = "r%0*d.txt" % (width, k)
                for d in (many_dir, halves_dir):
                    if not filecmp.cmp(os.path.join(d, name), os.path.join(single_dir, name), shallow=False):
                        sys.exit("%s: %s differs from the single run's" % (label, os.path.join(d, name)))
    for d in (many_dir, single_dir, halves_dir):
        shutil.rmtree(d, ignore_errors=True)
    count = last - first + 1
    print("%s, %d realisations, %d rounds: --realisations %.3f s, %d single runs %.3f s, two processes %.3f s "
          "(medians)" % (label, count, rounds, statistics.median(many_times), count,
                         statistics.median(single_times), statistics.median(halves_times)))
    print("  --realisations / single runs:   %s" % quartiles([m / s for m, s in zip(many_times, single_times)]))
    print("  two processes / --realisations: %s" % quartiles([h / m for h, m in zip(halves_times, many_times)]))
    return many_times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--batch", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--points", type=int, default=5000000)
    parser.add_argument("--scratch", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    options = parser.parse_args()
    record = os.path.join(ROOT, "examples", "elcentro_1940_ns_chopra.txt")
    big = measure.input_path("plain", options.points)
    print("load average before: %s" % open("/proc/loadavg").read().split()[:3])
    with tempfile.TemporaryDirectory(dir=options.scratch) as scratch:
        for label, mode in (("plain", ["--sigma", "0.05"]), ("--noise-columns 2", ["--noise-columns", "2",
                                                                                   "--sigma", "0.05"])):
            measure_range(options.batch, mode, record, 0, 99, options.rounds, scratch, "El Centro, " + label)
        for label, mode in (("plain", ["--sigma", "0.05"]),
                            ("--noise-columns 2", ["--noise-columns", "2", "--sigma", "0.05"]),
                            ("--noise-columns 2 from standard input", ["--noise-columns", "2", "--sigma", "0.05",
                                                                       "-"])):
            measure_range(options.batch, mode, big, 0, 9, options.rounds, scratch,
                          "%d points, %s" % (options.points, label))
    print("load average after: %s" % open("/proc/loadavg").read().split()[:3])


if __name__ == "__main__":
    main()
