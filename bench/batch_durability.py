#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times what brellum-batch's durable replace costs: the new file synced to
the disk before it replaces OUTPUT, and its folder after.

    python3 bench/batch_durability.py --batch PATH --reference PATH
                                      [--rounds N] [--scratch DIR]

--reference is a brellum-batch that does not sync (a build of an earlier
commit). Each round runs both, in turn, on the El Centro record (1,559
points) and on the 5,000,000-point plain input of bench/generate.py, each
replacing an existing OUTPUT in DIR, which must be on a disk (the default,
build/bench/durability, is; /dev/shm would make the syncs free). Times are
wall-clock; the differences and ratios are taken round by round and their
medians quoted with the spread of the middle half. Both outputs must be the
same bytes.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")
sys.path.insert(0, HERE)
import measure  # noqa: E402


def timed(argv):
    start = time.perf_counter()
    result = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit("%s failed: %r" % (argv[0], result.stderr))
    return wall


def spread(values, unit):
    q = statistics.quantiles(values, n=4)
    return "%.3f%s (middle half %.3f to %.3f)" % (statistics.median(values), unit, q[0], q[2])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--batch", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--scratch", default=os.path.join(ROOT, "build", "bench", "durability"))
    options = parser.parse_args()
    os.makedirs(options.scratch, exist_ok=True)
    inputs = [("El Centro, 1,559 points", os.path.join(ROOT, "examples", "elcentro_1940_ns_chopra.txt")),
              ("plain, 5,000,000 points", measure.input_path("plain", 5000000))]
    print("load average before: %s" % open("/proc/loadavg").read().split()[:3])
    for label, data in inputs:
        synced_out = os.path.join(options.scratch, "synced.txt")
        plain_out = os.path.join(options.scratch, "reference.txt")
        synced, plain = [], []
        for _ in range(options.rounds):
            synced.append(timed([options.batch, "--sigma", "0.05", data, synced_out]))
            plain.append(timed([options.reference, "--sigma", "0.05", data, plain_out]))
        if not measure.same_bytes(synced_out, plain_out):
            sys.exit("the two outputs differ")
        print("%s, %d rounds: synced %.4f s, reference %.4f s (medians)"
              % (label, options.rounds, statistics.median(synced), statistics.median(plain)))
        print("  synced - reference:  %s" % spread([1000 * (s - p) for s, p in zip(synced, plain)], " ms"))
        print("  synced / reference:  %s" % spread([s / p for s, p in zip(synced, plain)], ""))
    print("load average after: %s" % open("/proc/loadavg").read().split()[:3])


if __name__ == "__main__":
    main()
