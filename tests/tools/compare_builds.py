#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs two builds of brellum and brellum-batch on the same inputs and
compares everything they give: exit status, standard output, standard error
and every file of the run's folder, byte for byte.

    compare_builds.py --old DIR --new DIR [--bench-data DIR] [--only TEXT]

DIR is a build folder holding brellum and brellum-batch (for example the
build of the commit a change starts from, and build/release). For a change
that must not move a byte (a reorganisation), every line must say "same".

The runs:
  - every end-to-end case of the dialogue tool (tests/e2e/run_e2e.py),
    with its files, links and answers, as the suite runs it;
  - every row of brellum-batch's table (tests/e2e/batch_table.py);
  - every input of those cases, the records (examples/,
    tests/data/records/) and the benchmark's inputs (bench/generate.py,
    made into --bench-data, build/bench/data by default, where missing): the dialogue tool at four
    standard deviations, and brellum-batch at the same four and three
    realisations (0, 1, 428), INPUT named and INPUT on standard input;
    brellum-batch's layout modes (--noise-columns, --series, --format at2
    for .AT2 records) at those realisations and --realisations 5-7.
The last line is "N same, N differ"; the status is 1 when any differ.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import batch_table  # noqa: E402
import run_e2e  # noqa: E402

SIGMAS = ["0.05", "1e-3", "-2.5", "0"]
REALISATIONS = ["0", "1", "428"]
# The layout modes each input is also given to, with their realisations:
# one noise column (the plain mode's identity), a series of every number,
# two columns in 17 digits; and --realisations over them.
LAYOUT_MODES = [["--noise-columns", "2"], ["--series"], ["--noise-columns", "2,1", "--digits", "17"]]
RECORDS = ["examples/elcentro_1940_ns_chopra.txt", "examples/elcentro_1940_ns_header.txt",
           "examples/elcentro_1940_three_axes.csv", "examples/elcentro_1940_ns_stamps.txt",
           "examples/elcentro_1940_ns.at2", "examples/elcentro_1940_ns_older.at2",
           "examples/elcentro_1940_ns_series.txt",
           "tests/data/records/mineral_va_2011_reston_fs25_360_usgs.txt",
           "tests/data/records/chichi_1999_deepsoil.txt"]
BENCH_SIZES = [1000, 100000, 1000000, 5000000]


def run_in_fresh_folder(build, program, arguments, stdin, prepare, timeout):
    """Runs build/program in a new folder that prepare(folder) fills; the
    outcome is everything the run leaves: status, both streams, the folder."""
    with tempfile.TemporaryDirectory(prefix="compare-builds-") as d:
        prepare(d)
        kwargs = dict(cwd=d, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                      start_new_session=True, timeout=timeout)
        if stdin is run_e2e.DEVNULL:
            kwargs["stdin"] = subprocess.DEVNULL
        else:
            kwargs["input"] = stdin
        result = subprocess.run([os.path.join(build, program)] + arguments, **kwargs)
        return (result.returncode, result.stdout, result.stderr, run_e2e.snapshot(d))


class Tally:
    def __init__(self, only):
        self.same = 0
        self.differ = 0
        self.only = only

    def compare(self, name, program, arguments, stdin, prepare, options, timeout=600):
        if self.only and self.only not in name:
            return
        old = run_in_fresh_folder(options.old, program, arguments, stdin, prepare, timeout)
        new = run_in_fresh_folder(options.new, program, arguments, stdin, prepare, timeout)
        if old == new:
            self.same += 1
            print("same    %s" % name, flush=True)
            return
        self.differ += 1
        parts = ["status", "standard output", "standard error", "files"]
        which = [part for part, a, b in zip(parts, old, new) if a != b]
        print("DIFFERS %s: %s" % (name, ", ".join(which)), flush=True)


def files_of(files, setup):
    def prepare(d):
        for name, data in files.items():
            path = os.path.join(d, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        if setup is not None:
            setup(d)
    return prepare


def input_file(path):
    def prepare(d):
        shutil.copyfile(path, os.path.join(d, "in.txt"))
    return prepare


def compare_input(tally, name, path, options):
    """One input file through both programs at every standard deviation and
    realisation; stdin for brellum-batch's "-" is the file's bytes."""
    with open(path, "rb") as f:
        data = f.read()
    prepare = input_file(path)
    for sigma in SIGMAS:
        tally.compare("%s dialogue sigma %s" % (name, sigma), "brellum", [],
                      run_e2e.answers("in.txt", "out.txt", sigma), prepare, options)
        for k in REALISATIONS:
            arguments = ["--sigma", sigma, "--realisation", k]
            tally.compare("%s batch sigma %s realisation %s" % (name, sigma, k), "brellum-batch",
                          arguments + ["in.txt", "out.txt"], b"", prepare, options)
            tally.compare("%s batch sigma %s realisation %s from stdin" % (name, sigma, k),
                          "brellum-batch", arguments + ["-", "out.txt"], data, prepare, options)
    # The layout modes: each mode at one standard deviation and the three
    # realisations, named and from standard input, and many realisations
    # from one reading; an .AT2 record as one too.
    modes = LAYOUT_MODES + ([["--format", "at2"]] if path.endswith(".at2") else [])
    for mode in modes:
        for k in REALISATIONS:
            arguments = mode + ["--sigma", "0.05", "--realisation", k]
            tally.compare("%s batch %s realisation %s" % (name, " ".join(mode), k), "brellum-batch",
                          arguments + ["in.txt", "out.txt"], b"", prepare, options)
            tally.compare("%s batch %s realisation %s from stdin" % (name, " ".join(mode), k), "brellum-batch",
                          arguments + ["-", "out.txt"], data, prepare, options)
        tally.compare("%s batch %s realisations 5-7" % (name, " ".join(mode)), "brellum-batch",
                      mode + ["--relative", "0.1", "--realisations", "5-7", "in.txt", "out_{K}.txt"], b"", prepare,
                      options)


def digest_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).digest()


def e2e_case_inputs(case, folder, seen):
    """The regular files a dialogue case's files and setup make, each kept
    in folder once (by its bytes): (name, path) of each."""
    inputs = []
    with tempfile.TemporaryDirectory(prefix="compare-builds-case-") as d:
        files_of(case.files, case.setup)(d)
        for root, _dirs, names in os.walk(d):
            for name in names:
                full = os.path.join(root, name)
                if os.path.islink(full) or not os.path.isfile(full):
                    continue
                digest = digest_of(full)
                if digest in seen:
                    continue
                seen.add(digest)
                kept = os.path.join(folder, "input-%d" % len(seen))
                shutil.copyfile(full, kept)
                inputs.append(("e2e %s %s" % (case.name, os.path.relpath(full, d)[:40]), kept))
    return inputs


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--old", required=True)
    parser.add_argument("--new", required=True)
    parser.add_argument("--bench-data", default=os.path.join(ROOT, "build", "bench", "data"))
    parser.add_argument("--only", default="")
    options = parser.parse_args()
    options.old = os.path.abspath(options.old)
    options.new = os.path.abspath(options.new)
    tally = Tally(options.only)
    # The dialogue tool's cases as the suite runs them.
    cases = run_e2e.all_cases()
    for case in cases:
        if case.posix_only and os.name != "posix":
            continue
        tally.compare("e2e %s" % case.name, "brellum", [], case.stdin,
                      files_of(case.files, case.setup), options, timeout=case.timeout + 600)

    # brellum-batch's table.
    for row in batch_table.TABLE:
        name, arguments, data, _status, _stderr, want = row
        files = dict(batch_table.EXTRA_FILES.get(name, {}))
        if data is not None:
            files["in.txt"] = data
        if want is batch_table.OLD:
            files["out.txt"] = batch_table.OLD

        def prepare(d, files=files, name=name):
            files_of(files, None)(d)
            if name in batch_table.DIRECTORIES:
                os.mkdir(os.path.join(d, batch_table.DIRECTORIES[name]))
        tally.compare("batch table %s" % name, "brellum-batch", arguments, b"", prepare, options)

    # Every input through both programs.
    with tempfile.TemporaryDirectory(prefix="compare-builds-inputs-") as folder:
        inputs = []
        seen = set()
        for case in cases:
            inputs += e2e_case_inputs(case, folder, seen)
        for record in RECORDS:
            path = os.path.join(ROOT, record)
            if digest_of(path) not in seen:
                seen.add(digest_of(path))
                inputs.append(("record %s" % os.path.basename(path), path))
        os.makedirs(options.bench_data, exist_ok=True)
        for style in ("plain", "tool"):
            for size in BENCH_SIZES:
                path = os.path.join(options.bench_data, "%s-%d.txt" % (style, size))
                if not os.path.exists(path):
                    subprocess.run([sys.executable, os.path.join(ROOT, "bench", "generate.py"), style, str(size),
                                    path], check=True)
                inputs.append(("bench %s %d" % (style, size), path))
        for name, path in inputs:
            compare_input(tally, name, path, options)

    print("%d same, %d differ" % (tally.same, tally.differ))
    return 1 if tally.differ else 0


if __name__ == "__main__":
    sys.exit(main())
