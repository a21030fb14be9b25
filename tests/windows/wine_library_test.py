#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""libbrellum's DLL as a Windows C programmer meets it in a zip: it exports
exactly the functions the header marks BRELLUM_API, and a C program
(library_consumer.c) built with the mingw cross compiler against the
installed import library with the flags of the zips' README, run under Wine beside
brellum.dll, writes byte for byte what brellum-batch.exe writes for the
same record and options, and a mistaken record's message.

    wine_library_test.py --install DIR --triple TRIPLE --batch BRELLUM_BATCH_EXE --work DIR

DIR is the build's install (cmake --install --component library --strip):
brellum.dll at its top, lib/libbrellum.dll.a, include/brellum/brellum.h.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))

# (what, the program's arguments after INPUT OUTPUT, brellum-batch's options,
# record: a file of examples/ or made-up bytes)
CASES = [
    ("pairs, the El Centro record", ["pairs"], ["0.05", "3"], ["--sigma", "0.05", "--realisation", "3"],
     "elcentro_1940_ns_chopra.txt"),
    ("three noise columns by name and number", ["columns"], ["0.1", "3", "acc x (g)", "acc y (g)", "4"],
     ["--header", "--delimiter", ",", "--relative", "0.1", "--realisation", "3", "--noise-columns",
      "acc x (g),acc y (g),4"], "elcentro_1940_three_axes.csv"),
    ("pairs, a mistake", ["pairs"], ["0.05", "3"], ["--sigma", "0.05", "--realisation", "3"],
     ("run_together.txt", b"0.0 1.0\r\n0.01 2.0x\r\n")),
    ("columns, a name not in the header", ["columns"], ["0.1", "3", "acc q (g)"],
     ["--header", "--delimiter", ",", "--relative", "0.1", "--realisation", "3", "--noise-columns", "acc q (g)"],
     "elcentro_1940_three_axes.csv"),
]


def run(command, **kwargs):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300, **kwargs)


def check_exports(install, triple):
    """The DLL's export table holds the header's functions, no more and no
    fewer: a function left unmarked is missing, and a build without the
    marks would export every symbol, or none."""
    with open(os.path.join(install, "include", "brellum", "brellum.h")) as f:
        declared = set(re.findall(r"BRELLUM_API\s[^;(]*?\b(brellum_\w+)\s*\(", f.read()))
    dump = run(["%s-objdump" % triple, "-p", os.path.join(install, "brellum.dll")]).stdout.decode(errors="replace")
    table = dump.split("[Ordinal/Name Pointer] Table", 1)
    exported = set(re.findall(r"^\s+\[\s*\d+\] (\S+)$", table[1].split("\n\n", 1)[0], re.M)) if len(table) > 1 \
        else set()
    if not declared or exported != declared:
        sys.exit("FAIL: brellum.dll exports %d functions; not exported: %s; exported beyond the header: %s"
                 % (len(exported), " ".join(sorted(declared - exported)) or "none",
                    " ".join(sorted(exported - declared)[:20]) or "none"))
    print("ok   brellum.dll exports the header's %d functions and nothing else" % len(declared))


def readme_flags():
    """The flags of the zips' README's gcc line, which builds noisy.c in the
    zip's folder."""
    with open(os.path.join(ROOT, "packaging", "windows", "README.txt")) as f:
        for line in f:
            found = re.match(r"^gcc \S+\.c (.+) -o \S+\.exe$", line.strip())
            if found:
                return found.group(1).split()
    sys.exit("FAIL: the zips' README has no line gcc NAME.c ... -o NAME.exe")


def build(install, triple):
    """The README's command, in the zip's folder, with every warning an
    error."""
    program = os.path.join(install, "library_consumer.exe")
    command = ["%s-gcc" % triple, os.path.join(HERE, "library_consumer.c")] + readme_flags() + \
        ["-std=c99", "-Wall", "-Wextra", "-Wpedantic", "-Werror", "-o", program]
    done = run(command, cwd=install)
    if done.returncode != 0:
        sys.stderr.write(done.stderr.decode(errors="replace"))
        sys.exit("FAIL: the C program does not build on the import library: " + " ".join(command))
    # It takes the functions from the DLL, not from anything linked into it;
    # and -DBRELLUM_SHARED_LIBRARY declares them imported, so that each call
    # goes through the import table, with no stub of the linker's between.
    imports = run(["%s-objdump" % triple, "-p", program]).stdout.decode(errors="replace")
    if "DLL Name: brellum.dll" not in imports:
        sys.exit("FAIL: the C program does not import brellum.dll")
    # Each import slot of the DLL's functions is read by the code itself
    # (x86-64 names it, i686 gives its address), and no call goes to a stub.
    code = run(["%s-objdump" % triple, "-d", program]).stdout.decode(errors="replace")
    symbols = run(["%s-nm" % triple, program]).stdout.decode(errors="replace")
    slots = {name: "0x%x" % int(address, 16)
             for address, name in re.findall(r"^([0-9a-f]+) I (__imp__?brellum_\w+)$", symbols, re.M)}
    unread = sorted(name for name, address in slots.items()
                    if "<%s>" % name not in code and not re.search(r"%s\b" % address, code))
    stubs = sorted(set(re.findall(r"\bcall\s+[0-9a-f]+ <(_?brellum_\w+)>", code)))
    if stubs or unread or not slots:
        sys.exit("FAIL: the C program calls the DLL's functions through the linker's stubs (%s), not through "
                 "the import slots (unread: %s): the header does not declare them imported"
                 % (" ".join(stubs) or "none", " ".join(unread) or "none"))
    print("ok   a C program built on the import library calls the DLL's functions as imported")
    return program


def message(said, prefix):
    """A message without its program's name and line ends' CR."""
    text = said.decode(errors="replace").replace("\r\n", "\n")
    return text.replace(prefix, "", 1)


def main():
    parser = argparse.ArgumentParser()
    for name in ("--install", "--triple", "--batch", "--work"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    check_exports(os.path.abspath(args.install), args.triple)
    program = build(os.path.abspath(args.install), args.triple)
    failures = 0
    for what, mode, values, options, record in CASES:
        if isinstance(record, tuple):
            name, data = record
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        else:
            name = record
            shutil.copy(os.path.join(ROOT, "examples", name), work)
        for out in ("batch.out", "program.out"):
            if os.path.exists(os.path.join(work, out)):
                os.remove(os.path.join(work, out))
        batch = run(["wine", os.path.abspath(args.batch)] + options + [name, "batch.out"], cwd=work)
        got = run(["wine", program] + mode + [name, "program.out"] + values, cwd=work)
        if batch.returncode == 0:
            with open(os.path.join(work, "batch.out"), "rb") as f:
                want = f.read()
            have = b""
            if os.path.exists(os.path.join(work, "program.out")):
                with open(os.path.join(work, "program.out"), "rb") as f:
                    have = f.read()
            good = got.returncode == 0 and have == want and want
            said = "%d bytes, the same" % len(want) if good else \
                "status %d, %d bytes where brellum-batch.exe wrote %d; it said %r" % (
                    got.returncode, len(have), len(want), got.stderr[-300:])
        else:
            want = message(batch.stderr, "brellum-batch: ")
            have = message(got.stderr, "library_consumer: ")
            good = got.returncode == batch.returncode and have == want
            said = "status %d, %r" % (got.returncode, have.strip()) if good else \
                "status %d %r where brellum-batch.exe gave %d %r" % (got.returncode, have, batch.returncode, want)
        print("%s %s: %s" % ("ok  " if good else "FAIL", what, said))
        failures += 0 if good else 1
    print("%d cases, %d differ from brellum-batch.exe" % (len(CASES), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
