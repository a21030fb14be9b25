#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The brellum Python package's speed, in paired rounds (the order turned
round every round; medians of the ratios, with their middle half):

  - brellum.add_noise(a, sigma=s) on 5,000,000 points against NumPy's
    a + numpy.random.default_rng(0).normal(0.0, s, n);
  - two add_noise calls on two threads against one after the other (the
    library works without the interpreter's lock);
  - brellum.read of the 5,000,000-point bench file against numpy.loadtxt
    (fewer rounds: it takes seconds);
  - the whole path in Python (brellum.read, add_noise, write) against
    brellum-batch doing the same from the command line, both writing to
    SCRATCH;
  - brellum.rewrite(path, target, columns=[2]) against
    brellum-batch --noise-columns 2 on the same file, and the pandas way
    (read_csv, NumPy's normal noise added, to_csv) against brellum.rewrite
    (where pandas is installed: Debian's python3-pandas).

    /usr/bin/python3 bench/python_package.py [--package DIR] [--batch BRELLUM_BATCH]
        [--data FILE] [--rounds N] [--loadtxt-rounds N] [--scratch DIR]

DIR is a folder that holds the built package (build/release/python by
default); FILE the plain 5,000,000-point bench input (made by
bench/generate.py where missing). Needs Debian's NumPy: run it with
/usr/bin/python3.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, ".."))
POINTS = 5_000_000
SIGMA = 0.05


def seconds(work):
    started = time.perf_counter()
    work()
    return time.perf_counter() - started


def paired(name, first, second, rounds):
    """Times first and second in turn, the order turned round every round;
    prints the medians and the median of the ratios first / second."""
    times_first, times_second, ratios = [], [], []
    for r in range(rounds):
        if r % 2 == 0:
            a, b = seconds(first), seconds(second)
        else:
            b, a = seconds(second), seconds(first)
        times_first.append(a)
        times_second.append(b)
        ratios.append(a / b)
    ratios.sort()
    quarter = len(ratios) // 4
    print("%-58s %9.1f ms %9.1f ms   ratio %.3f (middle half %.3f-%.3f), %d rounds"
          % (name, 1000 * statistics.median(times_first), 1000 * statistics.median(times_second),
             statistics.median(ratios), ratios[quarter], ratios[len(ratios) - 1 - quarter], rounds), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--package", default=os.path.join(ROOT, "build", "release", "python"))
    parser.add_argument("--batch", default=os.path.join(ROOT, "build", "release", "brellum-batch"))
    parser.add_argument("--data", default=os.path.join(ROOT, "build", "bench", "data", "plain-%d.txt" % POINTS))
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--loadtxt-rounds", type=int, default=3)
    parser.add_argument("--scratch", default="/dev/shm")
    options = parser.parse_args()
    sys.path.insert(0, os.path.abspath(options.package))
    import numpy
    import brellum
    if not os.path.exists(options.data):
        os.makedirs(os.path.dirname(options.data), exist_ok=True)
        subprocess.run([sys.executable, os.path.join(HERE, "generate.py"), "plain", str(POINTS), options.data],
                       check=True)
    print("brellum %s from %s, NumPy %s; load average before: %s"
          % (brellum.__version__, os.path.dirname(brellum.__file__), numpy.__version__,
             " ".join(open("/proc/loadavg").read().split()[:3])))
    print("%-58s %12s %12s" % ("", "first", "second"))

    times, amplitudes = brellum.read(options.data)
    assert len(amplitudes) == POINTS
    paired("add_noise, 5,000,000 points / NumPy a + normal(0, s, n)",
           lambda: brellum.add_noise(amplitudes, sigma=SIGMA, realisation=1),
           lambda: amplitudes + numpy.random.default_rng(0).normal(0.0, SIGMA, POINTS), options.rounds)
    paired("noise alone / numpy.random.default_rng(0).normal(0, s, n)",
           lambda: brellum.noise(POINTS, sigma=SIGMA, realisation=1),
           lambda: numpy.random.default_rng(0).normal(0.0, SIGMA, POINTS), options.rounds)

    from concurrent.futures import ThreadPoolExecutor
    pool = ThreadPoolExecutor(max_workers=2)
    two = lambda k: brellum.add_noise(amplitudes, sigma=SIGMA, realisation=k)
    paired("two add_noise on two threads / one after the other",
           lambda: list(pool.map(two, [1, 2])), lambda: [two(1), two(2)], options.rounds)
    pool.shutdown()

    paired("brellum.read / numpy.loadtxt, the 5,000,000-point file",
           lambda: brellum.read(options.data), lambda: numpy.loadtxt(options.data), options.loadtxt_rounds)

    python_out = os.path.join(options.scratch, "brellum-python-bench.txt")
    batch_out = os.path.join(options.scratch, "brellum-batch-bench.txt")

    def python_path():
        t, a = brellum.read(options.data)
        brellum.write(python_out, t, brellum.add_noise(a, sigma=SIGMA, realisation=1))

    def batch_path():
        subprocess.run([options.batch, "--sigma", str(SIGMA), "--realisation", "1", options.data, batch_out],
                       check=True)
    paired("read, add_noise, write in Python / brellum-batch", python_path, batch_path, options.rounds)
    paired("brellum.read alone / brellum-batch's whole run", lambda: brellum.read(options.data), batch_path,
           options.rounds)
    with open(python_out, "rb") as p, open(batch_out, "rb") as b:
        same = p.read() == b.read()
    print("the Python path's file is brellum-batch's, byte for byte: %s" % ("yes" if same else "NO"))

    def rewrite_path():
        brellum.rewrite(options.data, python_out, columns=[2], sigma=SIGMA, realisation=1)

    def batch_columns():
        subprocess.run([options.batch, "--noise-columns", "2", "--sigma", str(SIGMA), "--realisation", "1",
                        options.data, batch_out], check=True)
    paired("brellum.rewrite, columns=[2] / brellum-batch --noise-columns 2", rewrite_path, batch_columns,
           options.rounds)
    with open(python_out, "rb") as p, open(batch_out, "rb") as b:
        rewritten = p.read() == b.read()
    print("brellum.rewrite's file is brellum-batch's, byte for byte: %s" % ("yes" if rewritten else "NO"))
    try:
        import pandas
    except ImportError:
        print("pandas is not installed (python3-pandas): its way is not timed")
    else:
        def pandas_way():
            frame = pandas.read_csv(options.data, sep=r"\s+", header=None)
            frame[1] = frame[1] + numpy.random.default_rng(1).normal(0.0, SIGMA, len(frame))
            frame.to_csv(python_out, sep=" ", header=False, index=False)
        paired("pandas read_csv, + normal noise, to_csv / brellum.rewrite", pandas_way, rewrite_path,
               options.loadtxt_rounds)
    os.remove(python_out)
    os.remove(batch_out)
    return 0 if same and rewritten else 1


if __name__ == "__main__":
    sys.exit(main())
