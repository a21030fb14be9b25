#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes brellum-batch's outputs of seeded noise (--seed S) for a fixed
set of command lines, each to NAME.out in the folder given, so that the
cross and Windows stages can hold every target's bytes to the x86-64
build's (compare_output_files in scripts/stage-common).

    seeded_outputs.py --binary BRELLUM_BATCH [--launcher CMD] --keep DIR

The inputs are made here, the same on every run: pairs, columns with a
header, sixteen columns, and a series long enough to be drawn in two
pieces on two threads; the seeds and realisations reach 2^64 - 1 and
2^32 - 1. Exits 1, naming the run, where one does not end with status 0.
"""

import argparse
import os
import shlex
import subprocess
import sys

PAIRS = b"".join(b"%.3f %.6f\n" % (i * 0.005, ((i * 37) % 101 - 50) * 0.013) for i in range(300))
COLUMNS = b"time,ax,ay,az\n" + b"".join(b"%d,%d.5,-%d.25,%d\n" % (i, i % 7, i % 5, i % 3) for i in range(50))
SIXTEEN = b"".join(b" ".join(b"%d" % ((i * 31 + c * 7) % 97 - 40) for c in range(16)) + b"\n" for i in range(40))
# Past the 65,536 points from which a seeded channel is drawn in two pieces.
SERIES = b"".join(b"%d.%03d\n" % (i % 13 - 6, i % 1000) for i in range(70001))

RUNS = [
    # (name, input, options); OUTPUT is NAME.out, or NAME_{K}.out for --realisations.
    ("seeded_pairs", PAIRS, ["--seed", "1", "--sigma", "0.05"]),
    ("seeded_pairs_last", PAIRS, ["--seed", "18446744073709551615", "--realisation", "4294967295",
                                  "--relative", "0.1"]),
    ("seeded_columns_{K}", COLUMNS, ["--seed", "5", "--realisations", "4294967294-4294967295", "--header",
                                     "--delimiter", ",", "--noise-columns", "az,ax,ay", "--sigma", "0.2"]),
    ("seeded_sixteen", SIXTEEN, ["--seed", "7", "--realisation", "3", "--noise-columns",
                                 ",".join(str(c) for c in range(1, 17)), "--sigma", "1"]),
    ("seeded_series", SERIES, ["--seed", "31337", "--series", "--sigma", "0.5", "--digits", "17"]),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--launcher", default="")
    parser.add_argument("--keep", required=True)
    options = parser.parse_args()
    os.makedirs(options.keep, exist_ok=True)
    failed = []
    for name, data, arguments in RUNS:
        record = os.path.join(options.keep, name.replace("_{K}", "") + ".in")
        with open(record, "wb") as f:
            f.write(data)
        done = subprocess.run(shlex.split(options.launcher) + [os.path.abspath(options.binary)] + arguments +
                              [os.path.basename(record), name + ".out"], cwd=options.keep,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=900)
        os.remove(record)
        if done.returncode != 0 or done.stderr:
            failed.append("%s: status %d, %r" % (name, done.returncode, done.stderr))
    for line in failed:
        print(line)
    print("%d seeded runs, %d failed" % (len(RUNS), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
