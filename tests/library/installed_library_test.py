#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""libbrellum as another program meets it: installed alone (cmake --install
--component library) into an empty prefix, a C program built on it through
pkg-config and a C++ program through find_package(brellum), shared and
static; each writes, for every record at three standard deviations, three
realisations and a relative one, exactly the bytes brellum-batch writes, and
for a mistaken record brellum-batch's message. A C program over
brellum_rewrite_allocated runs every row of brellum-batch's end-to-end table
in the options it takes (each mode: pairs, noise columns, series, .AT2)
and gives brellum-batch's bytes, warnings and messages.

    installed_library_test.py --cmake CMAKE --build DIR --batch BRELLUM_BATCH
                              --work DIR --cc CC --cxx CXX
"""

import argparse
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))

# (record, lines to skip)
RECORDS = [
    ("examples/elcentro_1940_ns_chopra.txt", 0),
    ("examples/elcentro_1940_ns_header.txt", 1),
    ("tests/data/records/chichi_1999_deepsoil.txt", 0),
    ("tests/data/records/mineral_va_2011_reston_fs25_360_usgs.txt", 0),
]
SIGMAS = ["0.05", "1e-3", "-2.5"]
REALISATIONS = ["0", "1", "428"]
RELATIVE = "0.1"

# Made-up records: each mistake, no points, and one point (a warning).
MADE_UP = [
    ("header.txt", b"time amplitude\n0.0 1.5\n0.01 2.5\n"),
    ("three_columns.txt", b"0.0 1.0 2.0\n0.01 1.5 2.5\n"),
    ("odd.txt", b"0.0 1.0\n0.01\n"),
    ("run_together.txt", b"0.0 1.0\n0.01 2.0x\n"),
    ("empty.txt", b""),
    ("one_point.txt", b"0.5 3.25\n"),
    ("two_points.txt", b"0.0 -0.0\r\n0.01 1e300\r\n"),
]

failures = []


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)


def must(command, what, **kwargs):
    done = run(command, **kwargs)
    if done.returncode != 0:
        sys.stderr.write(done.stdout.decode(errors="replace") + done.stderr.decode(errors="replace"))
        sys.exit("FAIL: %s: %s" % (what, " ".join(command)))
    return done


def install(cmake, build, prefix):
    shutil.rmtree(prefix, ignore_errors=True)
    must([cmake, "--install", build, "--prefix", prefix, "--component", "library"], "the library's install")
    found = set()
    for folder, _, files in os.walk(prefix):
        for name in files:
            found.add(os.path.relpath(os.path.join(folder, name), prefix))
    expected = {"include/brellum/brellum.h", "lib/libbrellum.a", "lib/libbrellum.so", "lib/libbrellum.so.1",
                "lib/libbrellum.so.1.0.0", "lib/pkgconfig/brellum.pc", "lib/cmake/brellum/brellum-config.cmake",
                "lib/cmake/brellum/brellum-config-version.cmake", "lib/cmake/brellum/brellum-targets.cmake",
                "share/man/man3/brellum.3.gz"}
    # The export's per-configuration file is named after the build type.
    found = {f for f in found if not f.startswith("lib/cmake/brellum/brellum-targets-")}
    if found != expected:
        sys.exit("FAIL: the library's install gives %s, not %s" % (sorted(found), sorted(expected)))
    soname = must(["readelf", "-d", os.path.join(prefix, "lib", "libbrellum.so.1.0.0")], "readelf").stdout
    if b"Library soname: [libbrellum.so.1]" not in soname:
        sys.exit("FAIL: the shared library's SONAME is not libbrellum.so.1")


def build_programs(prefix, work, cmake, cc, cxx):
    environment = dict(os.environ, PKG_CONFIG_PATH=os.path.join(prefix, "lib", "pkgconfig"))
    flags = must(["pkg-config", "--cflags", "--libs", "brellum"], "pkg-config", env=environment)
    program_c = os.path.join(work, "consumer_c")
    must([cc, "-std=c99", "-Wall", "-Wextra", "-Wpedantic", "-Werror", os.path.join(HERE, "consumer.c"), "-o", program_c]
         + flags.stdout.decode().split(), "the C program's build")
    project = os.path.join(work, "find-package")
    shutil.rmtree(project, ignore_errors=True)
    must([cmake, "-S", os.path.join(HERE, "find-package"), "-B", project, "-DCMAKE_PREFIX_PATH=" + prefix,
          "-DCMAKE_CXX_COMPILER=" + cxx], "the C++ program's configure")
    must([cmake, "--build", project], "the C++ program's build")
    rewrite = os.path.join(work, "rewrite_consumer")
    must([cc, "-std=c99", "-Wall", "-Wextra", "-Wpedantic", "-Werror", os.path.join(HERE, "rewrite_consumer.c"),
          "-o", rewrite] + flags.stdout.decode().split(), "the rewriting C program's build")
    return [program_c, os.path.join(project, "consumer_cpp"), os.path.join(project, "consumer_cpp_static")], rewrite


# brellum-batch's options that the rewriting program takes, and whether each
# has a value.
REWRITE_OPTIONS = {"--sigma": True, "--relative": True, "--realisation": True, "--skip-lines": True,
                   "--digits": True, "--delimiter": True, "--format": True, "--noise-columns": True,
                   "--pairs-across-lines": False, "--allow-empty": False, "--header": False, "--series": False}


def rewrite_words(arguments):
    """The rewriting program's words for a table row's command line of
    INPUT in.txt and OUTPUT out.txt, or None where it has another option."""
    if arguments[-2:] != ["in.txt", "out.txt"]:
        return None
    words = []
    given = list(arguments[:-2])
    while given:
        name, equals, value = given.pop(0).partition("=")
        name = "--realisation" if name == "--realization" else name
        if name not in REWRITE_OPTIONS or (equals and not REWRITE_OPTIONS[name]):
            return None
        words.append(name)
        if REWRITE_OPTIONS[name]:
            if not equals:
                if not given:
                    return None
                value = given.pop(0)
            words.append(value)
    return words + ["in.txt", "out.txt"]


def compare_table_rows(program, batch, work, environment):
    """Each row of the table the program takes, run by brellum-batch and by
    the program: the same status, the same lines on standard error, the
    same OUTPUT. Returns the count of rows."""
    sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
    import batch_table
    folder = os.path.join(work, "rows")
    count = 0
    for name, arguments, data, status, _stderr, _want in batch_table.TABLE:
        words = rewrite_words(arguments)
        if data is None or status not in (0, 65) or name in batch_table.EXTRA_FILES or words is None:
            continue
        outcome = []
        for command, prefix in (([batch] + arguments, "brellum-batch: "), ([program] + words, "rewrite_consumer: ")):
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            with open(os.path.join(folder, "in.txt"), "wb") as f:
                f.write(data)
            done = run(command, cwd=folder, env=environment, stdin=subprocess.DEVNULL)
            output = os.path.join(folder, "out.txt")
            copy = open(output, "rb").read() if os.path.exists(output) else None
            said = [line[len(prefix):] if line.startswith(prefix) else line
                    for line in done.stderr.decode("utf-8", "backslashreplace").splitlines()]
            outcome.append((done.returncode, said, copy))
        if outcome[0] != outcome[1]:
            failures.append("table row %s: %r from the program, %r from brellum-batch" % (name, outcome[1], outcome[0]))
        count += 1
    return count


def compare(programs, batch, work, name, mode, value, realisation, skip, environment):
    option = "--sigma" if mode == "sigma" else "--relative"
    expected_path = os.path.join(work, "batch.out")
    expected = run([batch, option, value, "--realisation", realisation, "--skip-lines", str(skip), name,
                    expected_path])
    want_bytes = open(expected_path, "rb").read() if expected.returncode == 0 else None
    want_message = expected.stderr.decode(errors="replace").replace("brellum-batch: ", "", 1)
    for program in programs:
        got_path = os.path.join(work, "program.out")
        if os.path.exists(got_path):
            os.remove(got_path)
        got = run([program, name, got_path, mode, value, realisation, str(skip)], env=environment)
        label = "%s %s %s %s realisation %s" % (os.path.basename(program), os.path.basename(name), mode, value,
                                                realisation)
        prefix = os.path.basename(program).replace("_static", "") + ": "
        if expected.returncode == 0:
            if got.returncode != 0 or open(got_path, "rb").read() != want_bytes:
                failures.append(label + ": bytes differ from brellum-batch's")
            # A warning of brellum-batch's is one of the program's too.
            if bool(expected.stderr) != bool(got.stderr):
                failures.append(label + ": warned %r where brellum-batch warned %r" % (got.stderr, expected.stderr))
        else:
            message = got.stderr.decode(errors="replace").replace(prefix, "", 1)
            if got.returncode != expected.returncode or message != want_message:
                failures.append(label + ": status %d %r where brellum-batch gave %d %r"
                                % (got.returncode, message, expected.returncode, want_message))


def main():
    parser = argparse.ArgumentParser()
    for name in ("--cmake", "--build", "--batch", "--work", "--cc", "--cxx"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    prefix = os.path.join(work, "prefix")
    install(args.cmake, args.build, prefix)
    programs, rewrite = build_programs(prefix, work, args.cmake, args.cc, args.cxx)
    # The shared programs find the installed library, not the build's.
    environment = dict(os.environ, LD_LIBRARY_PATH=os.path.join(prefix, "lib"))
    runs = 0
    for record, skip in RECORDS:
        path = os.path.join(ROOT, record)
        for sigma in SIGMAS:
            for realisation in REALISATIONS:
                compare(programs, args.batch, work, path, "sigma", sigma, realisation, skip, environment)
                runs += 1
        for realisation in REALISATIONS:
            compare(programs, args.batch, work, path, "relative", RELATIVE, realisation, skip, environment)
            runs += 1
    for name, data in MADE_UP:
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(data)
        for realisation in REALISATIONS:
            compare(programs, args.batch, work, path, "sigma", "0.05", realisation, 0, environment)
            runs += 1
    rows = compare_table_rows(rewrite, os.path.abspath(args.batch), work, environment)
    for failure in failures:
        print("FAIL: " + failure)
    print("%d runs of %d programs and %d table rows rewritten, %d differ from brellum-batch"
          % (runs, len(programs), rows, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
