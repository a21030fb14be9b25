#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times brellum-batch's layout mode against its plain mode, paired round
by round, and gives the peak memory of each.

    python3 bench/layout_measure.py --batch PATH [--rounds N] [--points 5000000]

Each round runs the plain mode (--sigma 0.05) and the layout mode with
--noise-columns 2, in alternating order, on the same two-column input
(bench/generate.py's plain style); the ratio layout / plain is taken round by round and its
median quoted with the spread of the middle half. The layout mode's second
fields must be the plain mode's amplitude fields, line by line. The peak
memory (GNU time's maximum resident set) is taken for the plain mode, the
layout mode with one channel, and with three channels (--noise-columns
2,3,4 on the channels style). Inputs come from bench/generate.py
(build/bench/data); outputs go to /dev/shm where there is one.
"""
import argparse
import os
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import measure  # noqa: E402
from batch_measure import quartiles, timed  # noqa: E402


def peak_kib(argv, scratch):
    _, peak = measure.run(argv, os.devnull, os.devnull, scratch)
    return peak


def same_second_fields(plain_out, layout_out):
    with open(plain_out, "rb") as p, open(layout_out, "rb") as q:
        for plain_line, layout_line in zip(p, q):
            if plain_line.split()[1] != layout_line.split()[1]:
                return False
        return p.read(1) == b"" and q.read(1) == b""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--batch", required=True)
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--points", type=int, default=5000000)
    options = parser.parse_args()
    scratch_root = "/dev/shm" if os.path.isdir("/dev/shm") else None
    pairs = measure.input_path("plain", options.points)
    channels = measure.input_path("channels", options.points)
    print("load average before: %s" % open("/proc/loadavg").read().split()[:3])
    with tempfile.TemporaryDirectory(dir=scratch_root) as scratch:
        plain_out = os.path.join(scratch, "plain.txt")
        layout_out = os.path.join(scratch, "layout.txt")
        plain_argv = [options.batch, "--sigma", "0.05", pairs, plain_out]
        layout_argv = [options.batch, "--noise-columns", "2", "--sigma", "0.05", pairs, layout_out]
        plain_times, layout_times = [], []
        for round_number in range(options.rounds):
            # The order alternates round by round, so that neither mode
            # always finds the other's pages freshly given back.
            pair = [(plain_argv, plain_times), (layout_argv, layout_times)]
            for argv, times in pair if round_number % 2 == 0 else reversed(pair):
                wall, result = timed(argv)
                if result.returncode != 0:
                    sys.exit("brellum-batch failed: %r" % result.stderr)
                times.append(wall)
        if not same_second_fields(plain_out, layout_out):
            sys.exit("the layout mode's second fields are not the plain mode's")
        ratio = [l / p for l, p in zip(layout_times, plain_times)]
        print("%d points, %d rounds: plain %.3f s, --noise-columns 2 %.3f s (medians)"
              % (options.points, options.rounds, statistics.median(plain_times), statistics.median(layout_times)))
        print("  layout / plain:  %s" % quartiles(ratio))
        print("load average after: %s" % open("/proc/loadavg").read().split()[:3])
        three_out = os.path.join(scratch, "three.txt")
        print("peak resident set, MiB: plain %.1f, one channel %.1f, three channels %.1f (inputs %.1f and %.1f MiB)"
              % (peak_kib(plain_argv, scratch) / 1024, peak_kib(layout_argv, scratch) / 1024,
                 peak_kib([options.batch, "--noise-columns", "2,3,4", "--sigma", "0.05", channels, three_out],
                          scratch) / 1024,
                 os.path.getsize(pairs) / 2**20, os.path.getsize(channels) / 2**20))


if __name__ == "__main__":
    main()
