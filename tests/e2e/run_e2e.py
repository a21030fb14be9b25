#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""End-to-end tests of brellum: the built binary, run with redirected
standard input and no terminal, its dialogue and its output file compared
byte for byte with what they must be.

    python3 tests/e2e/run_e2e.py --binary PATH [--launcher "wine"] [--windows]
                                 [--keep DIR] [--only NAME] [--group GROUP]

--launcher  a command prefix put before the binary (split like a shell word list)
--windows   the dialogue's line ends are CR LF; cases that need POSIX files
            (symbolic links, /dev/full, very long paths) are skipped
--keep DIR  each case's output file is also written to DIR/<case>.out, so that
            two builds can be compared byte for byte
--only NAME run only the named case (may be given more than once)
--group G   run only the cases of one group (may be given more than once)
--list      print the cases and their groups, run nothing

Every case runs in a fresh temporary directory, in a session of its own
(start_new_session), so the final key wait finds no terminal and the exit
status is 255 (-1). Each case checks: the exit status; the banner and the
whole dialogue after it; the output file's bytes (or that none was made);
that no input file changed and no other file appeared; nothing on the error
stream (unless a launcher, whose own messages go there, is used). Expected
output files come from reference_model.py, an independent model of the
computation, or are written out literally where that is clearer.
"""

import argparse
import hashlib
import math
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import reference_model as model  # noqa: E402
from dialogue_texts import (  # noqa: E402
    ASK_IN, ASK_OUT, ASK_SIGMA, BANNER, NO_MORE, PRESS, RETRY_IN, RETRY_OUT, TOO_LONG,
    closing, in_failed, last, opened, out_failed, same_file, write_failed)

ROOT = os.path.join(HERE, "..", "..")

# ------------------------------------------------------------- the dialogue

def after_output(out, count):
    """From the output file's opening to the end of a good run."""
    return opened(out) + last(count) + ASK_SIGMA + closing(out) + PRESS


def whole_run(inp, out, count):
    """The dialogue of a run whose two names open at the first answer."""
    return ASK_IN + opened(inp) + ASK_OUT + after_output(out, count)


# ------------------------------------------------------------- the cases

ABSENT = object()  # the output file must not exist after the run
DEVNULL = object()  # standard input is /dev/null itself


class Case:
    def __init__(self, name, group, stdin, dialogue, files=None, setup=None,
                 output=None, checks=(), posix_only=False, timeout=60):
        self.name = name
        self.group = group
        self.stdin = stdin          # bytes, or DEVNULL
        self.dialogue = dialogue    # text after the banner, "\n" line ends; or f(dir)
        self.files = files or {}    # name -> bytes, written before the run
        self.setup = setup          # f(dir), for links, directories, big inputs
        self.output = output        # None, or (name, bytes | f(dir) | ABSENT)
        self.checks = checks        # f(dir, output bytes) -> error text or None
        self.posix_only = posix_only
        self.timeout = timeout


def lines(*pairs):
    """Output bytes written out literally: (time text, amplitude text), ..."""
    return b"".join(b"%s %s \r\n" % (t.encode(), a.encode()) for t, a in pairs)


_model_cache = {}


def modelled(data, sigma):
    """(count, output bytes, noise) of the model, computed once per input."""
    key = (hashlib.sha256(data).digest(), sigma)
    if key not in _model_cache:
        _model_cache[key] = model.run(data, sigma)
    return _model_cache[key]


def model_output(data, sigma):
    return lambda _dir: modelled(data, sigma)[1]


def read_record(path):
    """A file of the repository, by its path from the top."""
    with open(os.path.join(ROOT, path), "rb") as f:
        return f.read()


# Small inputs.
TWO_POINTS = b"0 1\n0.5 2\n"
THREE_POINTS = b"0.0 1.5\n0.01 -2.25\n0.02 3e-3\n"
THREE_POINTS_AS_READ = lines(("0.0000000e+000", "1.5000000e+000"),
                             ("1.0000000e-002", "-2.2500000e+000"),
                             ("2.0000000e-002", "3.0000000e-003"))
SIX_POINTS = b"0 0.1\n1 -0.2\n2 0.3\n3 -0.4\n4 0.5\n5 -0.6\n"
PAIRS_250 = b"".join(b"%d.%02d\t%d.5e-2\r\n" % (i // 100, i % 100, i % 17 - 8)
                     for i in range(250))

# Names of exactly 259 and 260 characters; a path component may have at most
# 255 on POSIX file systems, so they run through two directories.
LONG_DIRS = "d" * 100 + "/" + "e" * 100 + "/"
NAME_259 = LONG_DIRS + "f" * (259 - len(LONG_DIRS))
NAME_260 = LONG_DIRS + "f" * (260 - len(LONG_DIRS))
TOKEN_100000 = "t" * 100000


def make_file(path, data):
    def setup(d):
        full = os.path.join(d, path)
        os.makedirs(os.path.dirname(full) or d, exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
    return setup


def make_dir(path):
    return lambda d: os.makedirs(os.path.join(d, path))


def make_link(target, link, symbolic):
    def setup(d):
        if symbolic:
            os.symlink(target, os.path.join(d, link))
        else:
            os.link(os.path.join(d, target), os.path.join(d, link))
    return setup


def put_if_absent(path, data):
    """Writes the file unless the setup already made something there (a link)."""
    def setup(d):
        if not os.path.lexists(os.path.join(d, path)):
            make_file(path, data)(d)
    return setup


def both(*setups):
    def setup(d):
        for s in setups:
            s(d)
    return setup


def answers(*tokens):
    return b"".join(t.encode() + b"\n" for t in tokens)


def cut_runs():
    """Standard input that ends at each question in turn."""
    full = ["in.txt", "out.txt", "0.05"]
    stages = [
        ("eof_at_input_devnull", DEVNULL, ASK_IN + NO_MORE, ABSENT),
        ("eof_at_input_empty", b"", ASK_IN + NO_MORE, ABSENT),
        ("eof_at_input_blanks", b" \n\t\r\n", ASK_IN + NO_MORE, ABSENT),
        ("eof_at_input_retry", answers("missing.txt"),
         ASK_IN + in_failed("missing.txt") + RETRY_IN + NO_MORE, ABSENT),
        ("eof_at_output", answers(full[0]),
         ASK_IN + opened("in.txt") + ASK_OUT + NO_MORE, ABSENT),
        ("eof_at_output_no_line_end", b"in.txt",
         ASK_IN + opened("in.txt") + ASK_OUT + NO_MORE, ABSENT),
        ("eof_at_output_retry", answers("in.txt", "nodir/out.txt"),
         ASK_IN + opened("in.txt") + ASK_OUT + out_failed("nodir/out.txt") + RETRY_OUT
         + NO_MORE, ABSENT),
        ("eof_at_output_after_same_file", answers("in.txt", "in.txt"),
         ASK_IN + opened("in.txt") + ASK_OUT + same_file("in.txt") + RETRY_OUT + NO_MORE,
         ABSENT),
        # At the standard deviation an ended input keeps 0.0: no noise at all.
        ("eof_at_sigma", answers(*full[:2]), whole_run("in.txt", "out.txt", 3),
         THREE_POINTS_AS_READ),
        ("eof_after_sigma_no_line_end", b"in.txt out.txt 0.05",
         whole_run("in.txt", "out.txt", 3), model_output(THREE_POINTS, 0.05)),
    ]
    return [Case(name, "eof", stdin, dialogue, files={"in.txt": THREE_POINTS},
                 output=("out.txt", out))
            for name, stdin, dialogue, out in stages]


# Whole runs whose two names open at the first answer: one line per case.
# Standard input is either the three answers' bytes, or, as text, the
# standard deviation's answer after "in.txt" and "out.txt". The expected
# output file is the model's for a standard deviation (a float) or literal
# bytes.
WHOLE_RUNS = [
    # group      name                           standard input                input file    points  output name  expected output
    ("dialogue", "two_names_on_one_line",       b"in.txt out.txt\n0.05\n",    SIX_POINTS,   6,      "out.txt",   0.05),
    # "out put.txt": the name is "out"; "put.txt" answers the standard
    # deviation, is no number, and leaves it 0.0.
    ("dialogue", "name_with_a_blank",           b"in.txt\nout put.txt\n",     THREE_POINTS, 3,      "out",       THREE_POINTS_AS_READ),
    ("dialogue", "blank_lines_before_answers",
     b"\n\n \t\r\n\v\f\nin.txt\r\n\r\n\r\n   out.txt\n\n\t0.05\r\n",               SIX_POINTS,   6,      "out.txt",   0.05),
    ("dialogue", "pairs_250",                   "0.05",                       PAIRS_250,    250,    "out.txt",   0.05),
    ("dialogue", "empty_input",                 "0.05",                       b"",          0,      "out.txt",   b""),
    ("dialogue", "sigma_word",                  "abc",                        THREE_POINTS, 3,      "out.txt",   THREE_POINTS_AS_READ),
    ("dialogue", "sigma_negative",              "-0.05",                      SIX_POINTS,   6,      "out.txt",   -0.05),
    ("dialogue", "sigma_trailing_letters",      "0.05x",                      SIX_POINTS,   6,      "out.txt",   0.05),
    ("dialogue", "sigma_zero",                  "0",                          THREE_POINTS, 3,      "out.txt",   THREE_POINTS_AS_READ),
    # Two points: raw noise 0.0 and +0.24, so the final noise is -sigma, +sigma.
    ("dialogue", "two_points_plus_minus_sigma", "0.05",                       TWO_POINTS,   2,      "out.txt",
     lines(("0.0000000e+000", "9.5000000e-001"), ("5.0000000e-001", "2.0500000e+000"))),
    ("dialogue", "two_points_negative_sigma",   "-0.05",                      TWO_POINTS,   2,      "out.txt",
     lines(("0.0000000e+000", "1.0500000e+000"), ("5.0000000e-001", "1.9500000e+000"))),
    # Special case 5 (manual page): a single point keeps its amplitude as read.
    ("decisions", "single_point",               "0.05",                       b"3.5 -1.25\n", 1,     "out.txt",
     lines(("3.5000000e+000", "-1.2500000e+000"))),
    ("decisions", "single_time_without_amplitude", "0.05",                    b"2.5",       1,      "out.txt",
     lines(("2.5000000e+000", "0.0000000e+000"))),
]


def whole_run_cases():
    cases = []
    for group, name, stdin, data, count, out, expected in WHOLE_RUNS:
        if isinstance(stdin, str):
            stdin = answers("in.txt", out, stdin)
        if isinstance(expected, float):
            expected = model_output(data, expected)
        cases.append(Case(name, group, stdin, whole_run("in.txt", out, count),
                          files={"in.txt": data}, output=(out, expected)))
    return cases


# Why a name is refused, and the message that says so.
FAILS_IN = in_failed
FAILS_OUT = out_failed
SAME = same_file


def LONG(_name):
    return TOO_LONG


# Runs in which names are refused before one is taken: the refused answers of
# each question, each with its message, then the name that opens. Every run
# reads SIX_POINTS (in in.txt, and in the input taken unless the setup made
# that a link) with standard deviation 0.05. POSIX-only cases need symbolic
# links or names that Windows cannot hold.
RETRY_RUNS = [
    # group       name                            input answers: refused, then taken       output answers: refused, then taken     setup                                    POSIX only
    ("dialogue",  "missing_then_existing",        [("missing.txt", FAILS_IN), "in.txt"],     ["out.txt"],                           None,                                    False),
    ("dialogue",  "three_missing_names",          [("a.txt", FAILS_IN), ("b.txt", FAILS_IN),
                                                   ("c.txt", FAILS_IN), "in.txt"],            ["out.txt"],                           None,                                    False),
    ("faults",    "input_is_a_directory",         [("sub", FAILS_IN), "in.txt"],             ["out.txt"],                           make_dir("sub"),                         False),
    # Special case 1 (manual page): the output file fails to open; the question is asked again.
    ("decisions", "output_in_missing_directory",  ["in.txt"],                                [("nodir/out.txt", FAILS_OUT), "out.txt"], None,                                False),
    ("decisions", "output_is_a_directory",        ["in.txt"],                                [("sub", FAILS_OUT), "out.txt"],        make_dir("sub"),                         False),
    # Special case 2 (manual page): the input named again for output, by any spelling or link.
    ("decisions", "same_file_same_name",          ["in.txt"],                                [("in.txt", SAME), "out.txt"],          None,                                    False),
    ("decisions", "same_file_dot_slash",          ["in.txt"],                                [("./in.txt", SAME), "out.txt"],        None,                                    False),
    ("decisions", "same_file_through_directory",  ["sub/in.txt"],                            [("sub/../sub/in.txt", SAME), "out.txt"], None,                                  False),
    ("decisions", "same_file_hard_link",          ["in.txt"],                                [("hard.txt", SAME), "out.txt"],        make_link("in.txt", "hard.txt", False),  False),
    ("decisions", "same_file_symbolic_link",      ["in.txt"],                                [("soft.txt", SAME), "out.txt"],        make_link("in.txt", "soft.txt", True),   True),
    ("decisions", "same_file_input_by_link",      ["soft.txt"],                              [("in.txt", SAME), "out.txt"],          make_link("in.txt", "soft.txt", True),   True),
    # Special case 3 (manual page): names longer than 259 characters are refused, whatever their
    # length; the refused 260-character names exist (or their directory
    # does), so a tool that took them would open them.
    ("decisions", "input_name_260_refused",       [(NAME_260, LONG), "in.txt"],              ["out.txt"],                           make_file(NAME_260, b"9 9\n"),          False),
    ("decisions", "input_name_259_accepted",      [NAME_259],                                ["out.txt"],                           None,                                    True),
    ("decisions", "input_token_100000_refused",   [(TOKEN_100000, LONG), "in.txt"],          ["out.txt"],                           None,                                    False),
    ("decisions", "output_name_260_refused",      ["in.txt"],                                [(NAME_260, LONG), "out.txt"],          make_dir(os.path.dirname(NAME_260)),     False),
    ("decisions", "output_name_259_accepted",     ["in.txt"],                                [NAME_259],                            make_dir(os.path.dirname(NAME_259)),     True),
    ("decisions", "output_token_100000_refused",  ["in.txt"],                                [(TOKEN_100000, LONG), "out.txt"],      None,                                    False),
]


def retry_cases():
    cases = []
    for group, name, inputs, outputs, setup, posix_only in RETRY_RUNS:
        dialogue = ASK_IN
        for refused, message in inputs[:-1]:
            dialogue += message(refused) + RETRY_IN
        dialogue += opened(inputs[-1]) + ASK_OUT
        for refused, message in outputs[:-1]:
            dialogue += message(refused) + RETRY_OUT
        dialogue += after_output(outputs[-1], 6)
        tokens = [t if isinstance(t, str) else t[0] for t in inputs + outputs]
        cases.append(Case(name, group, answers(*tokens, "0.05"), dialogue,
                          files={"in.txt": SIX_POINTS},
                          setup=both(*([setup] if setup else []),
                                     put_if_absent(inputs[-1], SIX_POINTS)),
                          output=(outputs[-1], model_output(SIX_POINTS, 0.05)),
                          posix_only=posix_only))
    return cases


def dialogue_cases():
    return [
        Case("existing_output_is_emptied", "dialogue", answers("in.txt", "out.txt", "0.05"),
             whole_run("in.txt", "out.txt", 0),
             files={"in.txt": b"header\n1 2\n", "out.txt": b"old contents\r\n" * 100},
             output=("out.txt", b"")),
        # Special case 6 (manual page): a write that fails is reported in place of the closing texts.
        Case("output_on_full_device", "decisions", answers("in.txt", "/dev/full", "0.05"),
             ASK_IN + opened("in.txt") + ASK_OUT + opened("/dev/full") + last(3) + ASK_SIGMA
             + write_failed("/dev/full") + PRESS,
             files={"in.txt": THREE_POINTS}, posix_only=True),
    ]


BOM = b"\xef\xbb\xbf"


def byte_order_mark_cases():
    """A UTF-8 byte-order mark, as an editor may put at the head of a saved
    answers file, is skipped at the very start of the answers and nowhere
    else; the bytes of a mark cut short belong to the first name."""
    g = "dialogue"
    return [
        Case("byte_order_mark_skipped", g, BOM + answers("in.txt", "out.txt", "0.05"),
             whole_run("in.txt", "out.txt", 6), files={"in.txt": SIX_POINTS},
             output=("out.txt", model_output(SIX_POINTS, 0.05))),
        Case("byte_order_mark_alone", g, BOM, ASK_IN + NO_MORE),
        # The second mark is the name's first character.
        Case("byte_order_mark_only_at_the_start", g,
             BOM + BOM + answers("in.txt", "in.txt", "out.txt", "0.05"),
             ASK_IN + in_failed("\ufeffin.txt") + RETRY_IN + opened("in.txt") + ASK_OUT
             + after_output("out.txt", 6),
             files={"in.txt": SIX_POINTS}, output=("out.txt", model_output(SIX_POINTS, 0.05))),
        # On Windows these bytes are no UTF-8 and are read in a code page.
        Case("byte_order_mark_cut_short", g, b"\xef\xbbin.txt\n" + answers("in.txt", "out.txt", "0.05"),
             ASK_IN + in_failed("\udcef\udcbbin.txt") + RETRY_IN + opened("in.txt") + ASK_OUT
             + after_output("out.txt", 6),
             files={"in.txt": SIX_POINTS}, output=("out.txt", model_output(SIX_POINTS, 0.05)),
             posix_only=True),
    ]


def reader_case(name, data, count, sigma=0.05):
    return Case(name, "faults", answers("in.txt", "out.txt", repr(sigma)),
                whole_run("in.txt", "out.txt", count), files={"in.txt": data},
                output=("out.txt", model_output(data, sigma)),
                checks=[check_model_count(data, sigma, count)])


def check_model_count(data, sigma, count):
    def check(_dir, _out):
        got = modelled(data, sigma)[0]
        return None if got == count else "the model reads %d points, not %d" % (got, count)
    return check


def fault_cases():
    g = "faults"
    return [
        Case("input_single_zero_byte", g, answers("in.txt", "out.txt", "0.05"),
             whole_run("in.txt", "out.txt", 0), files={"in.txt": b"\x00"},
             output=("out.txt", b"")),
        # 349 characters are one number; the 350th begins the next one.
        reader_case("number_349_digits", b"1 " + b"0" * 348 + b"5 3 4\n", 2),
        reader_case("number_350_digits", b"1 " + b"0" * 349 + b"5 3 4\n", 3),
        # 100,000 digits: 286 numbers of 349 zeros, then 185 zeros and a 5.
        reader_case("number_100000_digits", b"1 " + b"0" * 99999 + b"5 3 4\n", 145),
        reader_case("number_349_characters_value", b"1 0." + b"3" * 347 + b"\n2 -" + b"9" * 349
                    + b"\n", 2),
        # "1e" and 347 exponent digits make one number; the rest of the
        # exponent's digits are the next one.
        reader_case("exponents_400_digits",
                    b"1 1e" + b"9" * 400 + b"\n2 1e-" + b"9" * 400 + b"\n3 1e+" + b"0" * 399
                    + b"7\n", 5),
        # 10,000,000 sevens: 28,653 numbers of 349 digits (infinite) and one of 103.
        reader_case("ten_megabytes_of_one_digit", b"7" * 10_000_000, 14327),
        reader_case("infinite_and_tiny_values", b"1e999 -1e999\n1e-999 -1e-999\n-0 5\n", 3),
        # With no noise the values are written as read: the two roundings of
        # the number format, the ends of the double range, the special values.
        Case("written_as_read_edge_values", g, answers("in.txt", "out.txt", "0"),
             whole_run("in.txt", "out.txt", 7), files={"in.txt": (
                 b"0.5 1.0\n-1.0 -0\n99999999.5 100000005\n-100000005 1.00000015\n"
                 b"1.7976931348623157e308 4.9406564584124654e-324\n0.001 1e999\n-1e999 0\n")},
             output=("out.txt", lines(
                 ("5.0000000e-001", "1.0000000e+000"),
                 ("-1.0000000e+000", "0.0000000e+000"),
                 ("1.0000000e+008", "1.0000001e+008"),
                 ("-1.0000001e+008", "1.0000002e+000"),
                 ("1.7976931e+308", "4.9406565e-324"),
                 ("1.0000000e-003", "1.#INF000e+000"),
                 ("-1.#INF000e+000", "0.0000000e+000")))),
        # An infinite standard deviation: the noise is -inf and +inf, and an
        # infinite amplitude plus the opposite infinity is the invalid
        # operation's NaN.
        Case("sigma_infinite", g, answers("in.txt", "out.txt", "1e999"),
             whole_run("in.txt", "out.txt", 2), files={"in.txt": b"0 1e999\n1 5\n"},
             output=("out.txt", lines(("0.0000000e+000", "-1.#IND000e+000"),
                                      ("1.0000000e+000", "1.#INF000e+000")))),
    ] + invalid_sum_cases()


def invalid_sum_cases():
    """Infinite amplitudes of both signs meet infinite noise of both signs:
    infinite standard deviations, and a finite one whose scale factor
    overflows. Where the signs differ the sum is x86's NaN on every processor."""
    data = b"0 1e999\n0.5 -1e999\n1 0\n1.5 2\n"

    def holds_x86_nan(_dir, out):
        return None if b" -1.#IND000e+000 " in out else "no invalid-operation NaN written"
    return [Case("invalid_sum_sigma_" + name, "faults", answers("in.txt", "out.txt", text),
                 whole_run("in.txt", "out.txt", 4), files={"in.txt": data},
                 output=("out.txt", model_output(data, sigma)), checks=[holds_x86_nan])
            for name, text, sigma in (("infinite", "1e999", math.inf),
                                      ("minus_infinite", "-1e999", -math.inf),
                                      ("1e308", "1e308", 1e308))]


# The records, each with three standard deviations.
# The El Centro record is the example's, kept once in examples/.
RECORD_FILES = [
    ("elcentro", "examples/elcentro_1940_ns_chopra.txt", 1559),
    ("mineral", "tests/data/records/mineral_va_2011_reston_fs25_360_usgs.txt", 41200),
    ("chichi", "tests/data/records/chichi_1999_deepsoil.txt", 11800),
]


def check_noise_statistics(data, sigma):
    """The model's final noise, in doubles: mean 0 and population standard
    deviation |sigma|, both to 1e-12 relative to sigma. And the noise read
    back from the tool's output (noisy amplitude minus the amplitude read),
    within what rounding to eight digits can move it."""
    def check(_dir, out):
        count, _, noise = modelled(data, sigma)
        n = len(noise)
        mean = math.fsum(noise) / n
        deviation = math.sqrt(math.fsum((v - mean) ** 2 for v in noise) / n)
        if abs(mean) > 1e-12 * abs(sigma):
            return "model noise mean %r is not 0 to 1e-12 relative" % mean
        if abs(deviation - abs(sigma)) > 1e-12 * abs(sigma):
            return "model noise deviation %r is not %r to 1e-12 relative" % (deviation, sigma)
        points = model.read_pairs(data)
        parsed = [float(line.split()[1]) for line in out.split(b"\r\n")[:-1]]
        if len(parsed) != count:
            return "the output has %d lines, not %d" % (len(parsed), count)
        back = [p - a for p, (_, a) in zip(parsed, points)]
        bound = [5e-8 * abs(p) * 1.0001 for p in parsed]  # half a unit of the 8th digit
        back_mean = math.fsum(back) / n
        back_dev = math.sqrt(math.fsum((v - back_mean) ** 2 for v in back) / n)
        mean_bound = math.fsum(bound) / n
        dev_bound = math.sqrt(math.fsum(b * b for b in bound) / n) + mean_bound
        if abs(back_mean) > mean_bound:
            return "noise read back has mean %r (bound %r)" % (back_mean, mean_bound)
        if abs(back_dev - abs(sigma)) > dev_bound:
            return "noise read back has deviation %r, not %r (bound %r)" % (
                back_dev, abs(sigma), dev_bound)
        return None
    return check


def record_cases():
    cases = []
    for short, path, count in RECORD_FILES:
        file_name = os.path.basename(path)
        data = read_record(path)
        for sigma in (0.01, 0.05, -0.05):
            cases.append(Case(
                "record_%s_%s" % (short, repr(sigma).replace("-", "minus").replace(".", "_")),
                "records", answers(file_name, "noisy.txt", repr(sigma)),
                whole_run(file_name, "noisy.txt", count), files={file_name: data},
                output=("noisy.txt", model_output(data, sigma)),
                checks=[check_model_count(data, sigma, count),
                        check_noise_statistics(data, sigma)]))
    return cases


# Inputs at the point capacity, made at test time.
_big_base = None


def big_base():
    """5,000,000 pairs, the last one ending in a line end."""
    global _big_base
    if _big_base is None:
        rows = [b"%d.%03d %de-3\n" % (i // 1000, i % 1000, (i * 7919) % 2001 - 1000)
                for i in range(model.MAX_POINTS)]
        _big_base = b"".join(rows)
    return _big_base


def write_big(tail):
    def setup(d):
        with open(os.path.join(d, "in.txt"), "wb") as f:
            f.write(big_base())
            f.write(tail)
    return setup


# sha256 of the output for big_base() and standard deviation 0.05: whatever
# follows the 5,000,000th pair is never read, so all four inputs below give
# it. It is the model's (reference_model.run on big_base(), about a minute in
# Python), and the tool gave the same.
BIG_OUTPUT_SHA256 = "27f5e5fcd553192208c424ac0151a292ebff4ead8912cf0e9f59853952198334"


def check_big_output(_dir, out):
    count = out.count(b"\r\n")
    if count != model.MAX_POINTS:
        return "the output has %d lines, not %d" % (count, model.MAX_POINTS)
    last_line = out[out.rfind(b"\r\n", 0, len(out) - 2) + 2:]
    want_time = model.format_number(4999999 / 1000).encode()
    if not last_line.startswith(want_time + b" "):
        return "the last line is %r, its time is not %r" % (last_line, want_time)
    digest = hashlib.sha256(out).hexdigest()
    if digest != BIG_OUTPUT_SHA256:
        return "output sha256 %s, not %s" % (digest, BIG_OUTPUT_SHA256)
    return None


def big_cases():
    g = "big"
    tails = [
        ("big_5000000_pairs_exactly", b""),
        ("big_5000001_pairs", b"5000.000 7\n"),
        ("big_5000000_pairs_then_garbage", b"garbage \x00\xff\x1a 1 2 3\n"),
        ("big_5000000_pairs_then_lone_number", b"9"),
    ]
    return [Case(name, g, answers("in.txt", "out.txt", "0.05"),
                 whole_run("in.txt", "out.txt", model.MAX_POINTS), setup=write_big(tail),
                 output=("out.txt", None), checks=[check_big_output], timeout=300)
            for name, tail in tails]


def all_cases():
    return whole_run_cases() + retry_cases() + dialogue_cases() + byte_order_mark_cases() \
        + cut_runs() + fault_cases() + record_cases() + big_cases()


# ------------------------------------------------------------- running

RUNNER = None  # set in main: f(dir, stdin, timeout) -> CompletedProcess


def make_runner(command):
    def run(d, stdin, timeout):
        kwargs = dict(cwd=d, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                      start_new_session=True, timeout=timeout)
        if stdin is DEVNULL:
            kwargs["stdin"] = subprocess.DEVNULL
        else:
            kwargs["input"] = stdin
        return subprocess.run(command, **kwargs)
    return run


def snapshot(d):
    """path -> what it is: file contents' sha256, a link's target, or a directory."""
    state = {}
    for root, dirs, files in os.walk(d):
        for name in dirs + files:
            full = os.path.join(root, name)
            rel = os.path.relpath(full, d)
            if os.path.islink(full):
                state[rel] = ("link", os.readlink(full))
            elif os.path.isdir(full):
                state[rel] = ("dir",)
            else:
                with open(full, "rb") as f:
                    state[rel] = ("file", hashlib.sha256(f.read()).hexdigest())
    return state


def describe_difference(what, expected, actual):
    """Where two byte strings first differ, with some context around it."""
    if expected == actual:
        return None
    at = next((i for i in range(min(len(expected), len(actual)))
               if expected[i] != actual[i]), min(len(expected), len(actual)))
    line = expected.count(b"\n", 0, at) + 1
    lo = max(0, at - 60)
    return ("%s differs at byte %d (line %d); expected %d bytes, got %d\n"
            "      expected: ...%r...\n"
            "      actual:   ...%r..." % (what, at, line, len(expected), len(actual),
                                         expected[lo:at + 60], actual[lo:at + 60]))


def run_case(case, options):
    """The list of failures of one case (empty when it passes)."""
    errors = []
    d = tempfile.mkdtemp(prefix="brellum-e2e-")
    try:
        for name, data in case.files.items():
            make_file(name, data)(d)
        if case.setup:
            case.setup(d)
        before = snapshot(d)
        out_name = case.output[0] if case.output else None
        try:
            result = RUNNER(d, case.stdin, case.timeout)
        except subprocess.TimeoutExpired:
            return ["no end within %d s" % case.timeout]

        if result.returncode != 255:
            errors.append("exit status %d, not 255 (-1)" % result.returncode)
        if result.stderr and not options.launcher:
            errors.append("the error stream is not empty: %r" % result.stderr[:200])

        newline = "\r\n" if options.windows else "\n"
        dialogue = case.dialogue(d) if callable(case.dialogue) else case.dialogue
        # Bytes of a name that are no UTF-8 stand in the text as lone surrogates.
        expected = (BANNER + dialogue).replace("\n", newline).encode("utf-8", "surrogateescape")
        banner = BANNER.replace("\n", newline).encode()
        if not result.stdout.startswith(banner):
            errors.append(describe_difference("the banner", banner, result.stdout[:len(banner)]))
        else:
            problem = describe_difference("the dialogue after the banner",
                                          expected[len(banner):], result.stdout[len(banner):])
            if problem:
                errors.append(problem)

        after = snapshot(d)
        for path, state in before.items():
            if path == out_name:
                continue
            if after.get(path) != state:
                errors.append("%s changed or vanished" % path)
        for path in after:
            if path not in before and path != out_name:
                errors.append("unexpected new file %s" % path)

        out = b""
        if case.output:
            name, want = case.output
            full = os.path.join(d, name)
            if want is ABSENT:
                if os.path.lexists(full):
                    errors.append("%s was created, and must not be" % name)
            elif not os.path.isfile(full):
                errors.append("no output file %s" % name)
            else:
                with open(full, "rb") as f:
                    out = f.read()
                if options.keep:
                    with open(os.path.join(options.keep, case.name + ".out"), "wb") as f:
                        f.write(out)
                if want is not None:
                    if callable(want):
                        want = want(d)
                    problem = describe_difference("the output file", want, out)
                    if problem:
                        errors.append(problem)
        for check in case.checks:
            problem = check(d, out)
            if problem:
                errors.append(problem)
    finally:
        shutil.rmtree(d, ignore_errors=True)
    return errors


def main():
    global RUNNER
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary")
    parser.add_argument("--launcher", default="")
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--keep")
    parser.add_argument("--only", action="append", default=[])
    parser.add_argument("--group", action="append", default=[])
    parser.add_argument("--list", action="store_true")
    options = parser.parse_args()

    cases = all_cases()
    if options.list:
        for case in cases:
            print("%-12s %s%s" % (case.group, case.name, "  (POSIX only)" if case.posix_only
                                  else ""))
        return 0
    if not options.binary:
        parser.error("--binary is required")
    known = {c.name for c in cases} | {c.group for c in cases}
    for name in options.only + options.group:
        if name not in known:
            parser.error("no case or group named %s" % name)
    if options.only:
        cases = [c for c in cases if c.name in options.only]
    if options.group:
        cases = [c for c in cases if c.group in options.group]
    if options.keep:
        os.makedirs(options.keep, exist_ok=True)
        options.keep = os.path.abspath(options.keep)

    RUNNER = make_runner(shlex.split(options.launcher) + [os.path.abspath(options.binary)])
    passed = failed = skipped = 0
    started = time.monotonic()
    for case in cases:
        if options.windows and case.posix_only:
            print("skip %s (POSIX only)" % case.name)
            skipped += 1
            continue
        t0 = time.monotonic()
        errors = run_case(case, options)
        seconds = time.monotonic() - t0
        if errors:
            failed += 1
            print("FAIL %s (%.2f s)" % (case.name, seconds))
            for e in errors:
                print("    " + e)
        else:
            passed += 1
            print("ok   %s (%.2f s)" % (case.name, seconds))
        sys.stdout.flush()
    print("# %d cases in %.1f s" % (passed + failed + skipped, time.monotonic() - started))
    print("%d passed, %d failed%s" % (passed, failed,
                                      ", %d skipped" % skipped if skipped else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
