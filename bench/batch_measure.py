#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times brellum-batch against the dialogue tool, paired round by round.

    python3 bench/batch_measure.py --tool PATH --batch PATH [--rounds N]
                                   [--points 5000000] [--styles plain,tool]

Each round runs, in turn: the dialogue tool (answers on standard input, in a
session of its own so that its key wait returns at once), brellum-batch with
--sigma, and brellum-batch with --realisation 428. The ratios batch / tool
and realisation 428 / realisation 0 are taken round by round and their
medians quoted with the spread of the middle half. The dialogue tool's and
brellum-batch's outputs must be the same bytes. Inputs come from
bench/generate.py (build/bench/data); outputs go to /dev/shm where there is
one.
"""
import argparse
import filecmp
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import measure  # noqa: E402


def timed(argv, stdin_path=None):
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    start = time.perf_counter()
    result = subprocess.run(argv, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            start_new_session=True)
    wall = time.perf_counter() - start
    if stdin_path:
        stdin.close()
    return wall, result


def quartiles(values):
    q = statistics.quantiles(values, n=4)
    return "%.3f (middle half %.3f to %.3f)" % (statistics.median(values), q[0], q[2])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--batch", required=True)
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--points", type=int, default=5000000)
    parser.add_argument("--styles", default="plain,tool")
    options = parser.parse_args()
    scratch_root = "/dev/shm" if os.path.isdir("/dev/shm") else None
    print("load average before: %s" % open("/proc/loadavg").read().split()[:3])
    for style in options.styles.split(","):
        data = measure.input_path(style, options.points)
        with tempfile.TemporaryDirectory(dir=scratch_root) as scratch:
            tool_out = os.path.join(scratch, "tool.txt")
            batch_out = os.path.join(scratch, "batch.txt")
            late_out = os.path.join(scratch, "late.txt")
            answers = measure.answers_path(scratch, "tool", data, tool_out, "0.05")
            tool_times, batch_times, late_times = [], [], []
            for _ in range(options.rounds):
                wall, _ = timed([options.tool], answers)
                tool_times.append(wall)
                wall, result = timed([options.batch, "--sigma", "0.05", data, batch_out])
                if result.returncode != 0:
                    sys.exit("brellum-batch failed: %r" % result.stderr)
                batch_times.append(wall)
                wall, result = timed([options.batch, "--sigma", "0.05", "--realisation", "428", data, late_out])
                late_times.append(wall)
            if not filecmp.cmp(tool_out, batch_out, shallow=False):
                sys.exit("the outputs of the dialogue tool and brellum-batch differ")
            ratio = [b / t for b, t in zip(batch_times, tool_times)]
            late = [l / b for l, b in zip(late_times, batch_times)]
            print("%s, %d points, %d rounds: tool %.3f s, batch %.3f s (medians)"
                  % (style, options.points, options.rounds, statistics.median(tool_times),
                     statistics.median(batch_times)))
            print("  batch / tool:                 %s" % quartiles(ratio))
            print("  realisation 428 / 0 (batch):  %s" % quartiles(late))
    print("load average after: %s" % open("/proc/loadavg").read().split()[:3])


if __name__ == "__main__":
    main()
