#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times both programs of two builds in paired rounds, for a change that
must not move their speed.

    paired_builds.py --old DIR --new DIR [--rounds N] [--scratch DIR]
                     [--modes plain,dialogue,columns,channels] [--sizes N,...]

DIR is a build folder holding brellum and brellum-batch. Each round runs the
old and the new build once each on the benchmark's inputs (bench/generate.py,
in build/bench/data; bench/run makes them, this script the missing ones),
the order turned round every round, and checks that both wrote the same
bytes: brellum-batch --sigma 0.05 --realisation 3 in the plain mode
(plain), with --noise-columns 2 (columns) on the plain inputs and with
--noise-columns 2,3,4 on the three-channel ones (channels), and the
dialogue tool with its answers from a file and no terminal (dialogue). It
prints the medians, the median of the ratios new / old taken round by
round with their middle half, and each build's peak resident memory (the
largest of its rounds). Run it with --old and --new the same folder for the
spread the machine gives by itself (an A/A check).
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(os.path.dirname(HERE), "build", "bench", "data")


def timed(command, stdin=None, stdout=None):
    """The wall time of one run and its peak resident memory in KiB."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdin=stdin, stdout=stdout, start_new_session=True)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) not in (0, 13):
        sys.exit("%s ended with %d" % (command, os.waitstatus_to_exitcode(status)))
    return elapsed, usage.ru_maxrss


def batch_with(*options):
    def run(build, data_in, data_out, scratch):
        return timed([os.path.join(build, "brellum-batch"), "--sigma", "0.05", "--realisation", "3"] +
                     list(options) + [data_in, data_out])
    return run


def dialogue(build, data_in, data_out, scratch):
    answers = os.path.join(scratch, "answers.txt")
    with open(answers, "w") as f:
        f.write("%s\n%s\n0.05\n" % (data_in, data_out))
    with open(answers) as stdin:
        return timed([os.path.join(build, "brellum")], stdin=stdin, stdout=subprocess.DEVNULL)


# mode: (the program, the input style, how it is run)
MODES = {
    "plain": ("brellum-batch", "plain", batch_with()),
    "dialogue": ("brellum", "plain", dialogue),
    "columns": ("brellum-batch --noise-columns 2", "plain", batch_with("--noise-columns", "2")),
    "channels": ("brellum-batch --noise-columns 2,3,4", "channels", batch_with("--noise-columns", "2,3,4")),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--old", required=True)
    parser.add_argument("--new", required=True)
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--scratch", default="/dev/shm" if os.path.isdir("/dev/shm") else "/tmp")
    parser.add_argument("--modes", default="plain,dialogue")
    parser.add_argument("--sizes", default="1000000,5000000")
    args = parser.parse_args()
    scratch = os.path.join(args.scratch, "brellum-paired-%d" % os.getpid())
    os.makedirs(scratch)
    for mode in args.modes.split(","):
        name, style, run = MODES[mode]
        for points in (int(size) for size in args.sizes.split(",")):
            data_in = os.path.join(DATA, "%s-%d.txt" % (style, points))
            if not os.path.exists(data_in):
                os.makedirs(DATA, exist_ok=True)
                subprocess.run([sys.executable, os.path.join(HERE, "generate.py"), style, str(points), data_in],
                               check=True)
            old, new, ratios = [], [], []
            memory = {"old": 0, "new": 0}
            for r in range(args.rounds):
                times = {}
                for which in (("old", "new") if r % 2 == 0 else ("new", "old")):
                    build = args.old if which == "old" else args.new
                    times[which], peak = run(build, data_in, os.path.join(scratch, which + ".txt"), scratch)
                    memory[which] = max(memory[which], peak)
                with open(os.path.join(scratch, "old.txt"), "rb") as f, \
                        open(os.path.join(scratch, "new.txt"), "rb") as g:
                    if f.read() != g.read():
                        sys.exit("%s, %d points: the two builds wrote different bytes" % (name, points))
                old.append(times["old"])
                new.append(times["new"])
                ratios.append(times["new"] / times["old"])
            quartiles = statistics.quantiles(ratios, n=4)
            print("%s, %d points: old %.1f ms, new %.1f ms, new / old %.3f (middle half %.3f to %.3f), %d rounds; "
                  "peak memory old %.1f MiB, new %.1f MiB"
                  % (name, points, 1000 * statistics.median(old), 1000 * statistics.median(new),
                     statistics.median(ratios), quartiles[0], quartiles[2], args.rounds, memory["old"] / 1024,
                     memory["new"] / 1024))
    for name in os.listdir(scratch):
        os.remove(os.path.join(scratch, name))
    os.rmdir(scratch)
    return 0


if __name__ == "__main__":
    sys.exit(main())
