#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Fails when an i686 exe does x87 arithmetic in the given code.

    x87_scan.py EXE OBJECT...

Every function defined in the objects is looked up in the exe's
disassembly. It may use the x87 unit only for what is exact:
  - to move a double (the 32-bit calling convention returns a library
    call's double in st(0)) or to change its sign bit, and to load the
    constants 0 and 1;
  - to load a whole number (fild: the 64-bit x87 significand holds any
    64-bit integer, and the store to a double that follows rounds once, as
    SSE2's conversion would; the 32-bit target has no SSE2 conversion from
    or to a 64-bit integer);
  - to finish loading an unsigned 64-bit number: fild reads it as signed,
    and an fadds of the float 2^64 moves a negative reading up; the sum
    lies in [2^63, 2^64) and is whole, so the 64-bit significand holds it
    exactly (under 53-bit precision control it is rounded once there and
    the store keeps it): the double is the rounded value either way;
  - to store a double's whole part as an integer (fistp, between the
    fnstcw/fldcw that set truncation and put the control word back): the
    double came in by an exact load, and its whole part is exact.
Any other x87 instruction (one that rounds, an 80-bit load or store, a
comparison on the x87 stack, an fadds of another constant) fails.
"""


import re
import subprocess
import sys

ALLOWED = {"fldl", "fstpl", "fstl", "fld", "fstp", "fst", "fabs", "fchs", "fxch",
           "fldz", "fld1", "fild", "fildl", "fildll", "fildq",
           "fnstcw", "fldcw", "fistp", "fistpl", "fistpll", "fistpq", "fisttp", "fisttpl", "fisttpll"}

# The float 2^64, little-endian: the one constant an fadds may add.
TWO_TO_THE_64 = bytes.fromhex("0000805f")


def bytes_at(exe, address, count):
    """The count bytes of the exe's image at address, from its sections."""
    dump = subprocess.run(["i686-w64-mingw32-objdump", "-s", "--start-address=%#x" % address,
                           "--stop-address=%#x" % (address + count), exe],
                          capture_output=True, text=True, check=True).stdout
    found = b""
    for line in dump.splitlines():
        fields = line.split()
        if len(fields) >= 2 and re.fullmatch(r"[0-9a-f]+", fields[0]) and int(fields[0], 16) == address + len(found):
            for word in fields[1:5]:
                if not re.fullmatch(r"[0-9a-f]{2,8}", word):
                    break
                found += bytes.fromhex(word)
    return found[:count]


def adds_two_to_the_64(exe, instruction):
    """Whether instruction is an fadds of the float 2^64 at a fixed address."""
    words = instruction.split()
    if len(words) != 2 or words[0] != "fadds" or not re.fullmatch(r"0x[0-9a-f]+", words[1]):
        return False
    return bytes_at(exe, int(words[1], 16), 4) == TWO_TO_THE_64


def defined_functions(obj):
    listing = subprocess.run(["i686-w64-mingw32-nm", "--defined-only", obj],
                             capture_output=True, text=True, check=True).stdout
    return {f[2] for f in (line.split() for line in listing.splitlines())
            if len(f) == 3 and f[1] in "tT" and not f[2].startswith(".")}


def main():
    exe, objects = sys.argv[1], sys.argv[2:]
    functions = set()
    for obj in objects:
        functions |= defined_functions(obj)
    dump = subprocess.run(["i686-w64-mingw32-objdump", "-d", "--no-show-raw-insn", exe],
                          capture_output=True, text=True, check=True).stdout
    current, seen, bad, moves = None, set(), [], 0
    for line in dump.splitlines():
        header = re.match(r"^[0-9a-f]+ <(.+)>:$", line)
        if header:
            current = header.group(1) if header.group(1) in functions else None
            if current:
                seen.add(current)
            continue
        fields = line.split("\t")
        if current and len(fields) >= 2 and fields[1].startswith("f"):
            if fields[1].split()[0] in ALLOWED or adds_two_to_the_64(exe, fields[1].strip()):
                moves += 1
            else:
                bad.append("%s: %s" % (current, fields[1].strip()))
    missing = functions - seen
    print("%d functions checked, %d exact x87 moves, sign changes or conversions" % (len(seen), moves))
    for b in bad:
        print("  x87 arithmetic in " + b)
    if missing:
        print("  not found in the exe: " + " ".join(sorted(missing)))
    return 1 if bad or missing or not seen else 0


if __name__ == "__main__":
    sys.exit(main())
