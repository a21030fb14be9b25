#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times both programs of two builds in paired rounds, for a change that
must not move their speed.

    paired_builds.py --old DIR --new DIR [--rounds N] [--scratch DIR]

DIR is a build folder holding brellum and brellum-batch. Each round runs the
old and the new build once each on the benchmark's plain inputs of 1,000,000
and 5,000,000 points (bench/generate.py, in build/bench/data; bench/run
makes them), the order turned round every round, and checks that both wrote
the same bytes: brellum-batch --sigma 0.05 --realisation 3, and the dialogue
tool with its answers from a file and no terminal. It prints the medians,
and the median of the ratios new / old taken round by round with their
middle half. Run it with --old and --new the same folder for the spread the
machine gives by itself (an A/A check).
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(os.path.dirname(HERE), "build", "bench", "data")


def batch(build, data_in, data_out, scratch):
    start = time.perf_counter()
    subprocess.run([os.path.join(build, "brellum-batch"), "--sigma", "0.05", "--realisation", "3", data_in,
                    data_out], check=True)
    return time.perf_counter() - start


def dialogue(build, data_in, data_out, scratch):
    answers = os.path.join(scratch, "answers.txt")
    with open(answers, "w") as f:
        f.write("%s\n%s\n0.05\n" % (data_in, data_out))
    start = time.perf_counter()
    with open(answers) as stdin:
        subprocess.run([os.path.join(build, "brellum")], stdin=stdin, stdout=subprocess.DEVNULL,
                       start_new_session=True)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--old", required=True)
    parser.add_argument("--new", required=True)
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--scratch", default="/dev/shm" if os.path.isdir("/dev/shm") else "/tmp")
    args = parser.parse_args()
    scratch = os.path.join(args.scratch, "brellum-paired-%d" % os.getpid())
    os.makedirs(scratch)
    for name, run in (("brellum-batch", batch), ("brellum", dialogue)):
        for points in (1000000, 5000000):
            data_in = os.path.join(DATA, "plain-%d.txt" % points)
            if not os.path.exists(data_in):
                sys.exit("%s is missing: bash bench/run makes it" % data_in)
            old, new, ratios = [], [], []
            for r in range(args.rounds):
                times = {}
                for which in (("old", "new") if r % 2 == 0 else ("new", "old")):
                    build = args.old if which == "old" else args.new
                    times[which] = run(build, data_in, os.path.join(scratch, which + ".txt"), scratch)
                with open(os.path.join(scratch, "old.txt"), "rb") as f, \
                        open(os.path.join(scratch, "new.txt"), "rb") as g:
                    if f.read() != g.read():
                        sys.exit("%s, %d points: the two builds wrote different bytes" % (name, points))
                old.append(times["old"])
                new.append(times["new"])
                ratios.append(times["new"] / times["old"])
            quartiles = statistics.quantiles(ratios, n=4)
            print("%s, %d points: old %.1f ms, new %.1f ms, new / old %.3f (middle half %.3f to %.3f), %d rounds"
                  % (name, points, 1000 * statistics.median(old), 1000 * statistics.median(new),
                     statistics.median(ratios), quartiles[0], quartiles[2], args.rounds))
    for name in os.listdir(scratch):
        os.remove(os.path.join(scratch, name))
    os.rmdir(scratch)
    return 0


if __name__ == "__main__":
    sys.exit(main())
