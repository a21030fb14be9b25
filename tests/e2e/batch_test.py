#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""End-to-end tests of brellum-batch: the built binary run with command
lines, its exit status, standard error and output bytes compared exactly.

    batch_test.py --binary PATH [--dialogue PATH] [--launcher "wine"]
                  [--windows] [--group GROUP] [--only NAME]

Groups:
  table     a table of command lines: status, exact standard error, output
            bytes from the independent model (reference_model.py), which
            also knows realisations and --relative
  identity  every end-to-end input of the dialogue tool (run_e2e.py), run
            through both programs: where brellum-batch accepts it, the two
            output files are the same bytes; where it refuses it, the status
            and the message are those listed here (--dialogue is needed)
  big       the same at the point capacity (80 MB inputs)
  files     the temporary-file rule and what is not a regular file: an
            existing OUTPUT survives a failed write, devices stay devices,
            FIFOs and pipes are written directly, a reader that has gone is
            status 74, OUTPUT is not made before INPUT has been read (POSIX)

--windows: messages and help end lines in CR LF (standard error and output
are text streams there), and cases that need POSIX files are skipped.
Every case runs in a fresh directory; no file other than OUTPUT may change
or appear (no temporary file is left). The last line is "N passed,
N failed".
"""

import argparse
import os
import re
import resource
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import reference_model as model  # noqa: E402
import run_e2e  # noqa: E402
from dialogue_texts import run_named_cases  # noqa: E402
from run_e2e import ABSENT, make_file  # noqa: E402
from run_e2e import SIX_POINTS as SIX, THREE_POINTS as THREE  # noqa: E402

ROOT = os.path.join(HERE, "..", "..")
OPTIONS = None

TRY_HELP = "Try 'brellum-batch --help' for more information.\n"
SEE = " (see INPUT MISTAKES in brellum-batch(1))\n"


def usage(text):
    return "brellum-batch: " + text + "\n" + TRY_HELP


def mistake(name, line, column, what, shown):
    return 'brellum-batch: %s: line %d, column %d: %s: "%s"%s' % (name, line, column, what, shown, SEE)


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(brellum VERSION ([0-9.]+)", f.read()).group(1)


# ------------------------------------------------------------- the table

class Model:
    """Output bytes of the model for the input file in.txt: the options are
    model.batch_run's keyword arguments."""

    def __init__(self, **options):
        self.options = options


PAIRS_300 = b"".join(b"%d.%02d %d.5e-2\r\n" % (i // 100, i % 100, i % 17 - 8) for i in range(300))
OLD = b"old contents\r\n"
UNICODE_IN = "s\u00e9isme-\u5317.txt"
UNICODE_OUT = "bruit\u00e9-\u5357.txt"

# name, arguments, input in.txt (None: none), expected status, expected
# standard error, expected OUTPUT file (bytes, Model, ABSENT, or None: not
# checked) or, for OUTPUT "-", standard output. A row that expects OLD finds
# out.txt holding OLD before the run. Other files and folders of a row:
# EXTRA_FILES, DIRECTORIES; OUTPUT where it is not the last argument:
# OUTPUT_NAMES.
TABLE = [
    # Whole runs.
    ("sigma",                     ["--sigma", "0.05", "in.txt", "out.txt"],            SIX,   0,  "", Model(sigma=0.05)),
    ("sigma_with_equals",         ["--sigma=0.05", "in.txt", "out.txt"],               SIX,   0,  "", Model(sigma=0.05)),
    ("options_after_operands",    ["in.txt", "out.txt", "--sigma", "0.05"],            SIX,   0,  "", Model(sigma=0.05)),
    ("sigma_negative",            ["--sigma", "-0.05", "in.txt", "out.txt"],           SIX,   0,  "", Model(sigma=-0.05)),
    ("sigma_zero",                ["--sigma", "0", "in.txt", "out.txt"],               THREE, 0,  "", Model(sigma=0.0)),
    ("double_dash_ends_options",  ["--sigma", "0.05", "--", "-in.txt", "out.txt"],     None,  0,  "", Model(sigma=0.05)),
    ("output_to_standard_output", ["--sigma", "0.05", "in.txt", "-"],                  PAIRS_300, 0, "", Model(sigma=0.05)),
    ("realisation_1",             ["--realisation", "1", "--sigma", "0.05", "in.txt", "out.txt"], PAIRS_300, 0, "",
     Model(sigma=0.05, realisation=1)),
    ("realization_428",           ["--realization=428", "--sigma", "0.05", "in.txt", "out.txt"], PAIRS_300, 0, "",
     Model(sigma=0.05, realisation=428)),
    ("realisation_0_is_the_tools", ["--realisation", "0", "--sigma", "0.05", "in.txt", "out.txt"], PAIRS_300, 0, "",
     Model(sigma=0.05)),
    ("relative",                  ["--relative", "0.1", "in.txt", "out.txt"],          PAIRS_300, 0, "", Model(relative=0.1)),
    ("relative_negative_k_7",     ["--relative", "-2.5e-1", "--realisation", "7", "in.txt", "out.txt"], SIX, 0, "",
     Model(relative=-0.25, realisation=7)),
    ("skip_lines",                ["--skip-lines", "2", "--sigma", "0.05", "in.txt", "out.txt"],
     b"time amplitude\n(s) (m/s2)\n" + SIX, 0, "", Model(sigma=0.05, skip_lines=2)),
    ("pairs_across_lines",        ["--pairs-across-lines", "--sigma", "0.05", "in.txt", "out.txt"],
     b"0\n0.1\n1 -0.2 2\n0.3\n", 0, "", Model(sigma=0.05)),
    ("crlf_lines",                ["--sigma", "0.05", "in.txt", "out.txt"],            SIX.replace(b"\n", b"\r\n"), 0, "",
     Model(sigma=0.05)),
    ("final_ctrl_z_ends_input",   ["--sigma", "0.05", "in.txt", "out.txt"],            SIX + b"\x1a", 0, "",
     Model(sigma=0.05)),
    ("number_of_349_characters",  ["--sigma", "0.05", "in.txt", "out.txt"],            b"1 " + b"0" * 348 + b"5\n2 3\n", 0, "",
     Model(sigma=0.05)),
    ("names_beyond_ascii",        ["--sigma", "0.05", UNICODE_IN, UNICODE_OUT],        None,  0,  "", Model(sigma=0.05)),
    ("skip_lines_past_the_end",   ["--skip-lines", "5", "--sigma", "0.05", "in.txt", "out.txt"], b"time\namplitude\n", 0,
     "brellum-batch: in.txt: warning: no points; OUTPUT is empty\n", b""),
    ("empty_input_warns",         ["--sigma", "0.05", "in.txt", "out.txt"],            b"",   0,
     "brellum-batch: in.txt: warning: no points; OUTPUT is empty\n", b""),
    ("single_point_warns",        ["--sigma", "0.05", "in.txt", "out.txt"],            b"3.5 -1.25\n", 0,
     "brellum-batch: in.txt: warning: a single point has no spread; it is written without noise\n",
     b"3.5000000e+000 -1.2500000e+000 \r\n"),

    # The command line: status 64, nothing read or written.
    ("sigma_with_comma",          ["--sigma", "0,01", "in.txt", "out.txt"],            SIX,   64,
     usage("--sigma: \"0,01\" is not a number (the decimal point is '.')"), ABSENT),
    ("sigma_word",                ["--sigma", "abc", "in.txt", "out.txt"],             SIX,   64,
     usage('--sigma: "abc" is not a number'), ABSENT),
    ("sigma_trailing_letters",    ["--sigma", "0.05x", "in.txt", "out.txt"],           SIX,   64,
     usage('--sigma: "0.05x" is not a number'), ABSENT),
    ("sigma_leading_blank",       ["--sigma", " 0.05", "in.txt", "out.txt"],           SIX,   64,
     usage('--sigma: " 0.05" is not a number'), ABSENT),
    ("sigma_empty",               ["--sigma=", "in.txt", "out.txt"],                   SIX,   64,
     usage('--sigma: "" is not a number'), ABSENT),
    ("sigma_infinite",            ["--sigma", "1e999", "in.txt", "out.txt"],           SIX,   64,
     usage('--sigma: "1e999" is not finite'), ABSENT),
    ("sigma_without_value",       ["in.txt", "out.txt", "--sigma"],                    SIX,   64,
     usage("--sigma: a value is required"), ABSENT),
    ("relative_with_comma",       ["--relative", "1,5", "in.txt", "out.txt"],          SIX,   64,
     usage("--relative: \"1,5\" is not a number (the decimal point is '.')"), ABSENT),
    ("neither_sigma_nor_relative", ["in.txt", "out.txt"],                              SIX,   64,
     usage("--sigma or --relative is required"), ABSENT),
    ("both_sigma_and_relative",   ["--sigma", "1", "--relative", "1", "in.txt", "out.txt"], SIX, 64,
     usage("--sigma and --relative: give one of them, not both"), ABSENT),
    ("sigma_twice",               ["--sigma", "1", "--sigma=2", "in.txt", "out.txt"],  SIX,   64,
     usage("--sigma: given twice"), ABSENT),
    ("unknown_option",            ["--sgima", "1", "in.txt", "out.txt"],               SIX,   64,
     usage("--sgima: unknown option"), ABSENT),
    ("short_option",              ["-s", "1", "in.txt", "out.txt"],                    SIX,   64,
     usage("-s: unknown option"), ABSENT),
    ("flag_with_value",           ["--pairs-across-lines=yes", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage("--pairs-across-lines: takes no value"), ABSENT),
    ("output_missing",            ["--sigma", "1", "in.txt"],                          SIX,   64,
     usage("OUTPUT is missing"), ABSENT),
    ("operands_missing",          ["--sigma", "1"],                                    SIX,   64,
     usage("INPUT and OUTPUT are missing"), ABSENT),
    ("operand_too_many",          ["--sigma", "1", "in.txt", "out.txt", "more.txt"],   SIX,   64,
     usage("more.txt: one operand too many (INPUT and OUTPUT only)"), ABSENT),
    ("realisation_429",           ["--realisation", "429", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage('--realisation: "429" is not a whole number from 0 to 428'), ABSENT),
    ("realisation_negative",      ["--realization", "-1", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage('--realization: "-1" is not a whole number from 0 to 428'), ABSENT),
    ("realisation_huge",          ["--realisation=99999999999999999999999", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage('--realisation: "99999999999999999999999" is not a whole number from 0 to 428'), ABSENT),
    ("skip_lines_word",           ["--skip-lines", "one", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage('--skip-lines: "one" is not a whole number of lines'), ABSENT),
    ("output_is_input",           ["--sigma", "1", "in.txt", "./in.txt"],              SIX,   64,
     usage("./in.txt: OUTPUT is the same file as INPUT"), None),

    # INPUT cannot be read: 66; OUTPUT cannot be created: 73.
    ("input_missing",             ["--sigma", "1", "missing.txt", "out.txt"],          None,  66,
     "brellum-batch: missing.txt: No such file or directory\n", ABSENT),
    ("input_is_a_directory",      ["--sigma", "1", "sub", "out.txt"],                  None,  66,
     "brellum-batch: sub: Is a directory\n", ABSENT),
    ("output_in_missing_folder",  ["--sigma", "1", "in.txt", "nodir/out.txt"],         SIX,   73,
     "brellum-batch: nodir/out.txt: No such file or directory\n", None),
    ("output_name_empty",         ["--sigma", "1", "in.txt", ""],                      SIX,   73,
     "brellum-batch: : No such file or directory\n", None),
    ("input_name_empty",          ["--sigma", "1", "", "out.txt"],                     None,  66,
     "brellum-batch: : No such file or directory\n", ABSENT),
    ("output_is_a_directory",     ["--sigma", "1", "in.txt", "sub"],                   SIX,   73,
     "brellum-batch: sub: Is a directory\n", None),
    ("input_checked_before_output", ["--sigma", "1", "in.txt", "nodir/out.txt"],       b"x\n", 65,
     mistake("in.txt", 1, 1, "not a number", "x"), None),

    # Input mistakes: 65, and an existing out.txt stays as it was.
    ("header_line",               ["--sigma", "1", "in.txt", "out.txt"],               b"time amplitude\n0 1\n", 65,
     mistake("in.txt", 1, 1, "not a number", "time\\x20amplitude"), OLD),
    ("header_skipped_lines_count_from_top", ["--skip-lines", "1", "--sigma", "1", "in.txt", "out.txt"],
     b"t a\n0 1\n0.5 2\nend\n", 65, mistake("in.txt", 4, 1, "not a number", "end"), OLD),
    ("comma_separated",           ["--sigma", "1", "in.txt", "out.txt"],               b"0,1\n0.5,2\n", 65,
     mistake("in.txt", 1, 1, "numbers run together (no white space between them)", "0,1"), OLD),
    ("byte_order_mark",           ["--sigma", "1", "in.txt", "out.txt"],               b"\xef\xbb\xbf0 1\n", 65,
     mistake("in.txt", 1, 1, "not a number", "\\xEF\\xBB\\xBF0\\x201"), OLD),
    ("fortran_d_exponent",        ["--sigma", "1", "in.txt", "out.txt"],               b"0 1\n0.5 1.5D-02\n", 65,
     mistake("in.txt", 2, 5, "numbers run together (no white space between them)", "1.5D-02"), OLD),
    ("two_points",                ["--sigma", "1", "in.txt", "out.txt"],               b"0 1.5.5\n", 65,
     mistake("in.txt", 1, 3, "numbers run together (no white space between them)", "1.5.5"), OLD),
    ("minus_inside",              ["--sigma", "1", "in.txt", "out.txt"],               b"1-2 3\r\n", 65,
     mistake("in.txt", 1, 1, "numbers run together (no white space between them)", "1-2\\x203\\x0D"), OLD),
    ("exponent_with_point",       ["--sigma", "1", "in.txt", "out.txt"],               b"0 1.0e-3.5\n", 65,
     mistake("in.txt", 1, 3, "numbers run together (no white space between them)", "1.0e-3.5"), OLD),
    ("number_of_350_characters",  ["--sigma", "1", "in.txt", "out.txt"],               b"1 -" + b"0" * 349 + b"5\n", 65,
     mistake("in.txt", 1, 3, "a number longer than 349 characters", "-" + "0" * 19), OLD),
    ("word_after_the_numbers",    ["--sigma", "1", "in.txt", "out.txt"],               SIX + b"end of record\n", 65,
     mistake("in.txt", 7, 1, "not a number", "end\\x20of\\x20record"), OLD),
    ("zero_byte",                 ["--sigma", "1", "in.txt", "out.txt"],               b"0 1\n\x00", 65,
     mistake("in.txt", 2, 1, "not a number", "\\x00"), OLD),
    ("lone_sign",                 ["--sigma", "1", "in.txt", "out.txt"],               b"0 1 - 2\n", 65,
     mistake("in.txt", 1, 5, "not a number", "-\\x202"), OLD),
    ("two_ctrl_z",                ["--sigma", "1", "in.txt", "out.txt"],               b"0 1\n\x1a\x1a", 65,
     mistake("in.txt", 2, 1, "not a number", "\\x1A\\x1A"), OLD),
    ("ctrl_z_inside",             ["--sigma", "1", "in.txt", "out.txt"],               b"0 1\x1a\n0.5 2\n", 65,
     mistake("in.txt", 1, 3, "numbers run together (no white space between them)", "1\\x1A"), OLD),
    ("one_column",                ["--sigma", "1", "in.txt", "out.txt"],               b"0\n1\n", 65,
     mistake("in.txt", 1, 1, "a line with 1 number, not time and amplitude pairs", "0"), OLD),
    ("three_columns",             ["--sigma", "1", "in.txt", "out.txt"],               b"0 1 2\n0.5 3 4\n", 65,
     mistake("in.txt", 1, 1, "a line with 3 numbers, not time and amplitude pairs", "0\\x201\\x202"), OLD),
    ("odd_last_line",             ["--sigma", "1", "in.txt", "out.txt"],               b"0 1\n  2 3 4", 65,
     mistake("in.txt", 2, 3, "a line with 3 numbers, not time and amplitude pairs", "2\\x203\\x204"), OLD),
    ("odd_count",                 ["--pairs-across-lines", "--sigma", "1", "in.txt", "out.txt"], b"0 1 2\n3 4\n", 65,
     mistake("in.txt", 2, 3, "an odd count of numbers: this time has no amplitude", "4"), OLD),
    ("long_text_shows_20_bytes",  ["--sigma", "1", "in.txt", "out.txt"],               b"0 1\n" + b"abcdefghij" * 5, 65,
     mistake("in.txt", 2, 1, "not a number", "abcdefghijabcdefghij"), OLD),
    ("relative_rms_zero",         ["--relative", "0.1", "in.txt", "out.txt"],          b"0 0\n1 -0\n", 65,
     "brellum-batch: in.txt: the root mean square of the amplitudes is 0, so --relative would add no noise" + SEE, OLD),
    ("relative_rms_infinite",     ["--relative", "0.1", "in.txt", "out.txt"],          b"0 1e999\n1 0\n", 65,
     "brellum-batch: in.txt: the root mean square of the amplitudes is not finite" + SEE, OLD),
    ("relative_sigma_overflows",  ["--relative", "1e300", "in.txt", "out.txt"],        b"0 1e150\n1 0\n", 65,
     "brellum-batch: in.txt: the root mean square of the amplitudes times F is not finite" + SEE, OLD),
    ("relative_no_points",        ["--relative", "0.1", "in.txt", "out.txt"],          b"\n", 65,
     "brellum-batch: in.txt: no points, so no root mean square for --relative" + SEE, OLD),
]

# Files a row needs besides in.txt and out.txt.
EXTRA_FILES = {
    "double_dash_ends_options": {"-in.txt": SIX},
    "names_beyond_ascii": {UNICODE_IN: SIX},
}
# OUTPUT where it is not the last argument.
OUTPUT_NAMES = {"options_after_operands": "out.txt", "output_missing": "out.txt", "operands_missing": "out.txt",
                "operand_too_many": "out.txt"}
DIRECTORIES = {"input_is_a_directory": "sub", "output_is_a_directory": "sub"}


# ------------------------------------------------------------- running

def command(arguments):
    return shlex.split(OPTIONS.launcher) + [os.path.abspath(OPTIONS.binary)] + arguments


def text_stream(text):
    """A text as brellum-batch writes it to a text stream on this platform."""
    return text.replace("\n", "\r\n") if OPTIONS.windows else text


def snapshot(d):
    state = {}
    for root, dirs, files in os.walk(d):
        for name in dirs + files:
            full = os.path.join(root, name)
            st = os.lstat(full)
            if stat.S_ISREG(st.st_mode):
                with open(full, "rb") as f:
                    state[os.path.relpath(full, d)] = f.read()
            else:
                state[os.path.relpath(full, d)] = stat.S_IFMT(st.st_mode)
    return state


def run(arguments, cwd, stdin=b"", **kwargs):
    return subprocess.run(command(arguments), cwd=cwd, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=600, **kwargs)


def table_case(row):
    name, arguments, data, status, stderr, want = row

    def check(d):
        faults = []
        files = dict(EXTRA_FILES.get(name, {}))
        if data is not None:
            files["in.txt"] = data
        if want is OLD:
            files["out.txt"] = OLD
        for file_name, content in files.items():
            make_file(file_name, content)(d)
        if name in DIRECTORIES:
            os.mkdir(os.path.join(d, DIRECTORIES[name]))
        before = snapshot(d)
        result = run(arguments, d)
        if result.returncode != status:
            faults.append("status %d, not %d" % (result.returncode, status))
        got_err = result.stderr.decode("utf-8", "replace")
        if got_err != text_stream(stderr):
            faults.append("standard error %r, not %r" % (got_err, text_stream(stderr)))
        expected = want
        if isinstance(want, Model):
            source = data if data is not None else next(iter(EXTRA_FILES[name].values()))
            expected = model.batch_run(source, **want.options)
        out_name = OUTPUT_NAMES.get(name, arguments[-1])
        to_stdout = out_name == "-"
        out_name = None if to_stdout else out_name
        if to_stdout:
            if result.stdout != expected:
                faults.append("standard output differs from the model (%d bytes, not %d)"
                              % (len(result.stdout), len(expected)))
        elif result.stdout:
            faults.append("standard output is not empty: %r" % result.stdout[:100])
        after = snapshot(d)
        if out_name is not None and expected is not None:
            if expected is ABSENT:
                if out_name in after:
                    faults.append("%s was made" % out_name)
            elif after.get(out_name) != expected:
                faults.append("%s is not the expected %d bytes (%r...)"
                              % (out_name, len(expected), after.get(out_name, b"<none>")[:80]))
        for path in set(before) | set(after):
            if path != out_name and before.get(path) != after.get(path):
                faults.append("%s changed, appeared or vanished" % path)
        return faults
    return name, check


def table_cases():
    return [table_case(row) for row in TABLE]


# ------------------------------------------------------------- identity

# The end-to-end inputs of the dialogue tool that brellum-batch refuses, with
# the status and standard error it gives; every other one must give the
# dialogue tool's bytes. A run's answers give INPUT, OUTPUT and --sigma.
REFUSED = {
    "name_with_a_blank": (64, usage('--sigma: "put.txt" is not a number')),
    "sigma_word": (64, usage('--sigma: "abc" is not a number')),
    "sigma_trailing_letters": (64, usage('--sigma: "0.05x" is not a number')),
    "single_time_without_amplitude": (65, mistake("in.txt", 1, 1, "a line with 1 number, not time and amplitude pairs", "2.5")),
    "existing_output_is_emptied": (65, mistake("in.txt", 1, 1, "not a number", "header")),
    "input_single_zero_byte": (65, mistake("in.txt", 1, 1, "not a number", "\\x00")),
    "number_350_digits": (65, mistake("in.txt", 1, 3, "a number longer than 349 characters", "0" * 20)),
    "number_100000_digits": (65, mistake("in.txt", 1, 3, "a number longer than 349 characters", "0" * 20)),
    "exponents_400_digits": (65, mistake("in.txt", 1, 3, "a number longer than 349 characters", "1e" + "9" * 18)),
    "ten_megabytes_of_one_digit": (65, mistake("in.txt", 1, 1, "a number longer than 349 characters", "7" * 20)),
    "sigma_infinite": (64, usage('--sigma: "1e999" is not finite')),
    "invalid_sum_sigma_infinite": (64, usage('--sigma: "1e999" is not finite')),
    "invalid_sum_sigma_minus_infinite": (64, usage('--sigma: "-1e999" is not finite')),
    "big_5000001_pairs": (65, mistake("in.txt", 5000001, 1, "more than 5,000,000 points", "5000.000\\x207")),
    "big_5000000_pairs_then_garbage": (65, mistake("in.txt", 5000001, 1, "not a number", "garbage\\x20\\x00\\xFF\\x1A\\x201\\x202\\x203")),
    "big_5000000_pairs_then_lone_number": (65, mistake("in.txt", 5000001, 1, "more than 5,000,000 points", "9")),
}


def identity_cases(group):
    cases = []
    for case in run_e2e.all_cases():
        if (case.group == "big") != (group == "big"):
            continue
        if not isinstance(case.stdin, bytes) or case.posix_only and OPTIONS.windows:
            continue
        # The dialogue skips a byte-order mark at the start of its answers.
        tokens = case.stdin.removeprefix(b"\xef\xbb\xbf").split()
        if len(tokens) != 3 or tokens[1].startswith(b"/dev/"):
            continue
        cases.append(identity_case(case, [t.decode() for t in tokens]))
    return cases


def identity_case(case, tokens):
    input_name, output_name, sigma = tokens

    def check(d):
        for name, data in case.files.items():
            make_file(name, data)(d)
        if case.setup:
            case.setup(d)
        dialogue = subprocess.run(shlex.split(OPTIONS.launcher) + [os.path.abspath(OPTIONS.dialogue)], cwd=d,
                                  input=case.stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  start_new_session=True, timeout=900)
        if dialogue.returncode != 255:
            return ["the dialogue tool ended with %d" % dialogue.returncode]
        result = run(["--sigma", sigma, input_name, "batch.out"], d)
        err = result.stderr.decode("utf-8", "replace")
        if case.name in REFUSED:
            status, message = REFUSED[case.name]
            faults = []
            if result.returncode != status:
                faults.append("status %d, not %d" % (result.returncode, status))
            if err != text_stream(message):
                faults.append("standard error %r, not %r" % (err, text_stream(message)))
            if os.path.exists(os.path.join(d, "batch.out")):
                faults.append("batch.out was made")
            return faults
        if result.returncode != 0:
            return ["refused with %d: %r (not listed in REFUSED)" % (result.returncode, err)]
        with open(os.path.join(d, output_name), "rb") as f:
            theirs = f.read()
        with open(os.path.join(d, "batch.out"), "rb") as f:
            ours = f.read()
        if ours != theirs:
            return ["output differs from the dialogue tool's (%d bytes, not %d)" % (len(ours), len(theirs))]
        return []
    return "same_bytes_as_dialogue_" + case.name, check


# ------------------------------------------------------------- files

def ignore_file_size_signal():
    # A write past RLIMIT_FSIZE then fails with EFBIG instead of ending the
    # process, as a full disk makes a write fail.
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))


def write_fails_existing_output_survives(d):
    make_file("in.txt", PAIRS_300)(d)
    make_file("out.txt", OLD)(d)
    before = snapshot(d)
    result = run(["--sigma", "0.05", "in.txt", "out.txt"], d, preexec_fn=ignore_file_size_signal)
    faults = []
    if result.returncode != 74:
        faults.append("status %d, not 74" % result.returncode)
    if result.stderr != b"brellum-batch: out.txt: File too large\n":
        faults.append("standard error %r" % result.stderr)
    if snapshot(d) != before:
        faults.append("the folder changed: %r" % sorted(snapshot(d)))
    return faults


def replaced_output_keeps_its_permissions(d):
    make_file("in.txt", SIX)(d)
    make_file("out.txt", OLD)(d)
    out = os.path.join(d, "out.txt")
    os.chmod(out, 0o640)
    result = run(["--sigma", "0.05", "in.txt", "out.txt"], d)
    faults = [] if result.returncode == 0 else ["status %d" % result.returncode]
    if stat.S_IMODE(os.stat(out).st_mode) != 0o640:
        faults.append("mode %o, not 640" % stat.S_IMODE(os.stat(out).st_mode))
    with open(out, "rb") as f:
        if f.read() != model.batch_run(SIX, sigma=0.05):
            faults.append("out.txt is not the model's")
    return faults


def link_stays_a_link(d):
    """OUTPUT a symbolic link to a file: the file is replaced, the link stays."""
    make_file("in.txt", SIX)(d)
    make_file("sub/target.txt", OLD)(d)
    os.symlink("sub/target.txt", os.path.join(d, "out.txt"))
    result = run(["--sigma", "0.05", "in.txt", "out.txt"], d)
    faults = [] if result.returncode == 0 else ["status %d %r" % (result.returncode, result.stderr)]
    if not os.path.islink(os.path.join(d, "out.txt")):
        faults.append("out.txt is no longer a link")
    with open(os.path.join(d, "sub", "target.txt"), "rb") as f:
        if f.read() != model.batch_run(SIX, sigma=0.05):
            faults.append("the link's file is not the model's output")
    if sorted(os.listdir(os.path.join(d, "sub"))) != ["target.txt"]:
        faults.append("files left beside the link's file: %r" % os.listdir(os.path.join(d, "sub")))
    return faults


def permission_denied(d):
    """An INPUT that may not be read and an OUTPUT in a folder that may not be
    written give their statuses and the words "Permission denied". As root,
    which passes every permission, the program runs as nobody, from a copy
    that nobody may run."""
    as_nobody = {}
    program = os.path.abspath(OPTIONS.binary)
    if os.geteuid() == 0:
        os.chmod(d, 0o755)
        program = os.path.join(d, "brellum-batch")
        shutil.copy(os.path.abspath(OPTIONS.binary), program)
        os.chmod(program, 0o755)
        as_nobody = {"user": 65534, "group": 65534, "extra_groups": []}
    for name, content, mode in (("in.txt", SIX, 0o000), ("six.txt", SIX, 0o644)):
        make_file(name, content)(d)
        os.chmod(os.path.join(d, name), mode)
    os.mkdir(os.path.join(d, "shut"), 0o555)
    os.chmod(os.path.join(d, "shut"), 0o555)
    faults = []
    for arguments, status, message in (
            (["in.txt", "out.txt"], 66, "brellum-batch: in.txt: Permission denied\n"),
            (["six.txt", "shut/out.txt"], 73, "brellum-batch: shut/out.txt: Permission denied\n")):
        result = subprocess.run(shlex.split(OPTIONS.launcher) + [program, "--sigma", "0.05"] + arguments,
                                cwd=d, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600, **as_nobody)
        if (result.returncode, result.stderr) != (status, message.encode()):
            faults.append("%s: status %d, standard error %r" % (" ".join(arguments), result.returncode, result.stderr))
    if sorted(os.listdir(d)) != sorted(["in.txt", "six.txt", "shut"] + (["brellum-batch"] if as_nobody else [])) \
            or os.listdir(os.path.join(d, "shut")):
        faults.append("files were made: %r" % sorted(os.listdir(d)))
    return faults


def input_read_fails(d):
    """A read of INPUT that fails (standard input a folder, whose read gives
    EISDIR) is INPUT that cannot be read: 66, its reason, and no OUTPUT."""
    os.mkdir(os.path.join(d, "folder"))
    folder = os.open(os.path.join(d, "folder"), os.O_RDONLY)
    try:
        result = subprocess.run(command(["--sigma", "1", "-", "out.txt"]), cwd=d, stdin=folder,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    finally:
        os.close(folder)
    faults = []
    if (result.returncode, result.stderr) != (66, b"brellum-batch: -: Is a directory\n"):
        faults.append("status %d, standard error %r" % (result.returncode, result.stderr))
    if os.path.exists(os.path.join(d, "out.txt")):
        faults.append("out.txt was made")
    return faults


def device(d, name, minor):
    """A character device: a node made in d when this runs as root (so that a
    fault that renamed over it harms nothing), else /dev/<name> itself,
    which an ordinary user cannot replace."""
    if os.geteuid() == 0:
        path = os.path.join(d, name)
        os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, minor))
        return path
    return "/dev/" + name


def devices_stay_devices(d):
    """/dev/null and /dev/full are written directly; a full device fails the
    write of a large output and the close (the flush) of a small one."""
    make_file("in.txt", PAIRS_300)(d)
    make_file("small.txt", SIX)(d)
    faults = []
    for name, minor, status, err, data in (("null", 3, 0, "", "in.txt"),
                                           ("full", 7, 74, "No space left on device", "in.txt"),
                                           ("full", 7, 74, "No space left on device", "small.txt")):
        path = os.path.join(d, name) if os.path.exists(os.path.join(d, name)) else device(d, name, minor)
        result = run(["--sigma", "0.05", data, path], d)
        want_err = "brellum-batch: %s: %s\n" % (path, err) if err else ""
        if result.returncode != status or result.stderr.decode() != want_err:
            faults.append("%s: status %d, %r" % (path, result.returncode, result.stderr))
        if not stat.S_ISCHR(os.stat(path).st_mode):
            faults.append("%s is no longer a device" % path)
    leftovers = [n for n in os.listdir(d) if n not in ("in.txt", "small.txt", "null", "full")]
    if leftovers:
        faults.append("files left: %r" % leftovers)
    return faults


def fifo_is_written_directly(d):
    make_file("in.txt", PAIRS_300)(d)
    fifo = os.path.join(d, "out.fifo")
    os.mkfifo(fifo)
    got = []

    def read_fifo():
        with open(fifo, "rb") as f:
            got.append(f.read())
    reader = threading.Thread(target=read_fifo, daemon=True)
    reader.start()
    result = run(["--sigma", "0.05", "in.txt", "out.fifo"], d)
    if reader.is_alive() and stat.S_ISFIFO(os.stat(fifo).st_mode):
        # Nothing opened the FIFO for writing: open it, so that the reader
        # ends with what it has (nothing) instead of waiting for ever.
        os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
    reader.join(60)
    faults = [] if result.returncode == 0 else ["status %d %r" % (result.returncode, result.stderr)]
    if not got or got[0] != model.batch_run(PAIRS_300, sigma=0.05):
        faults.append("the FIFO's reader did not get the model's bytes")
    if not stat.S_ISFIFO(os.stat(fifo).st_mode) or sorted(os.listdir(d)) != ["in.txt", "out.fifo"]:
        faults.append("the FIFO was replaced or a file was left: %r" % sorted(os.listdir(d)))
    return faults


def reader_gone(d):
    """Standard output and a FIFO whose reader reads 100 bytes and goes: 74."""
    data = b"".join(b"%d.%03d 0.5\n" % (i // 1000, i % 1000) for i in range(300000))
    make_file("in.txt", data)(d)
    faults = []
    child = subprocess.Popen(command(["--sigma", "0.05", "in.txt", "-"]), cwd=d, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    child.stdout.read(100)
    child.stdout.close()
    err = child.stderr.read()
    child.wait(120)
    if child.returncode != 74 or err != b"brellum-batch: -: Broken pipe\n":
        faults.append("standard output: status %d, %r" % (child.returncode, err))
    fifo = os.path.join(d, "out.fifo")
    os.mkfifo(fifo)
    child = subprocess.Popen(command(["--sigma", "0.05", "in.txt", "out.fifo"]), cwd=d, stderr=subprocess.PIPE)
    with open(fifo, "rb") as f:
        f.read(100)
    err = child.stderr.read()
    child.wait(120)
    if child.returncode != 74 or err != b"brellum-batch: out.fifo: Broken pipe\n":
        faults.append("FIFO: status %d, %r" % (child.returncode, err))
    return faults


def output_waits_for_the_whole_input(d):
    """INPUT through a FIFO: while half of it has arrived, OUTPUT (and any
    file beside it) does not exist yet; it appears once INPUT ends."""
    fifo = os.path.join(d, "in.fifo")
    os.mkfifo(fifo)
    child = subprocess.Popen(command(["--sigma", "0.05", "in.fifo", "out.txt"]), cwd=d, stderr=subprocess.PIPE)
    faults = []
    with open(fifo, "wb") as writer:
        writer.write(PAIRS_300[:3000])
        writer.flush()
        # The run cannot end while the writer holds the FIFO open; whatever
        # it has done so far, it must not have made a file.
        try:
            child.wait(2)
            faults.append("the run ended before its input did")
        except subprocess.TimeoutExpired:
            pass
        if sorted(os.listdir(d)) != ["in.fifo"]:
            faults.append("made before INPUT ended: %r" % sorted(os.listdir(d)))
        writer.write(PAIRS_300[3000:])
    child.wait(120)
    if child.returncode != 0:
        faults.append("status %d %r" % (child.returncode, child.stderr.read()))
    with open(os.path.join(d, "out.txt"), "rb") as f:
        if f.read() != model.batch_run(PAIRS_300, sigma=0.05):
            faults.append("out.txt is not the model's")
    return faults


def file_cases():
    return [(f.__name__, f) for f in (write_fails_existing_output_survives, replaced_output_keeps_its_permissions, link_stays_a_link,
                                       permission_denied, input_read_fails,
                                       devices_stay_devices, fifo_is_written_directly, reader_gone,
                                       output_waits_for_the_whole_input)]


# ------------------------------------------------------------- main

def help_and_version_cases():
    version = "brellum-batch (brellum) %s\nCopyright the brellum developers. MIT licence.\n" % project_version()

    def check(d):
        faults = []

        def output_of(arguments):
            result = run(arguments, d)
            if result.returncode != 0 or result.stderr:
                faults.append("%s: status %d %r" % (arguments, result.returncode, result.stderr))
            return result.stdout.decode().replace("\r\n", "\n")

        out = output_of(["--version"])
        if out != version:
            faults.append("version text %r" % out)
        out = output_of(["--sigma", "1", "--help", "x"])
        named = ["--sigma", "--relative", "--realisation", "--realization", "--skip-lines",
                 "--pairs-across-lines", "--help", "--version"]
        if not out.startswith("Usage: ") or any(n not in out for n in named):
            faults.append("help text %r" % out[:200])
        return faults

    def standard_input(d):
        result = run(["--sigma", "0.05", "-", "-"], d, stdin=PAIRS_300 + b"\x1a")
        if result.returncode != 0 or result.stderr or result.stdout != model.batch_run(PAIRS_300, sigma=0.05):
            return ["status %d, %r, %d bytes out" % (result.returncode, result.stderr, len(result.stdout))]
        result = run(["--sigma", "0.05", "-", "out.txt"], d, stdin=b"0 1\r\nx\r\n")
        want = mistake("-", 2, 1, "not a number", "x\\x0D")
        if result.returncode != 65 or result.stderr.decode() != text_stream(want) or os.listdir(d):
            return ["bad input: status %d, %r, %r" % (result.returncode, result.stderr, os.listdir(d))]
        return []
    return [("help_and_version", check), ("input_from_standard_input", standard_input)]


# ------------------------------------------------------------- blocks

BLOCK = 1 << 20  # the reader's block; a pipe gives less at a time


def where(data, offset, what):
    """The message of a mistake at offset, its line and column counted here."""
    line_start = data.rfind(b"\n", 0, offset) + 1
    shown = ""
    for c in data[offset:offset + 20]:
        if c == 0x0A:
            break
        shown += chr(c) if 0x21 <= c <= 0x7E else "\\x%02X" % c
    return mistake("in.txt", data.count(b"\n", 0, offset) + 1, offset - line_start + 1, what, shown)


def pairs_to(length):
    """Well-formed lines of about length bytes."""
    lines = b"".join(b"%d.%03d %d.25e-3\n" % (i // 1000, i % 1000, i % 23 - 11) for i in range(length // 16 + 1))
    return lines[:lines.rfind(b"\n", 0, length) + 1]


def block_cases():
    """Mistakes and ends past the reader's first block and across its edge,
    from a regular file (read again for the message) and from a pipe (whose
    bytes are kept as they are dropped)."""
    run_together = "numbers run together (no white space between them)"
    three = "a line with 3 numbers, not time and amplitude pairs"
    far = pairs_to(3 * BLOCK // 2)
    edge = pairs_to(BLOCK - 4)
    rows = [
        # arguments, input, offset of the mistake or None, what
        ([], far + b"0.5 1.5.5\n" + far, len(far) + 4, run_together),
        ([], edge + b"1 2.5.5\n", len(edge) + 2, run_together),
        ([], edge + b"7 8 9\n1 2\n", len(edge), three),
        ([], far + b"7\n8\n", len(far), "a line with 1 number, not time and amplitude pairs"),
        ([], far + b"7 8 9\n1 2\n" + far, len(far), three),
        ([], far + b"0.5 1\x00 2 3\n" + far, len(far) + 4, run_together),
        ([], edge + b"1 " + b"0" * 340 + b"1\n", None, None),
        ([], far + b"1 -" + b"0" * 350 + b"\n", len(far) + 2, "a number longer than 349 characters"),
        (["--skip-lines", "2"], b"#" * BLOCK + b"\n" + b"#" * BLOCK + b"\n" + far + b"x\n",
         2 * BLOCK + 2 + len(far), "not a number"),
        ([], far + b"\x1a", None, None),
        ([], far + b"\x1a\x1a", len(far), "not a number"),
    ]

    def check(d):
        faults = []
        for arguments, data, offset, what in rows:
            make_file("in.txt", data)(d)
            want = where(data, offset, what) if offset is not None else ""
            expected = model.batch_run(data, sigma=1.0) if offset is None else None
            status = 65 if offset is not None else 0
            for source in ("in.txt", "-"):
                result = run(arguments + ["--sigma", "1", source, "out.txt"], d, stdin=data)
                err = result.stderr.decode("utf-8", "replace").replace("brellum-batch: -:", "brellum-batch: in.txt:")
                if result.returncode != status or err != text_stream(want):
                    faults.append("%s, %d bytes from %s: status %d, %r" % (what, len(data), source,
                                                                         result.returncode, err))
                if offset is None:
                    with open(os.path.join(d, "out.txt"), "rb") as f:
                        if f.read() != expected:
                            faults.append("%d bytes from %s: output differs from the model" % (len(data), source))
                    os.remove(os.path.join(d, "out.txt"))
        return faults
    return [("mistakes_across_blocks", check)]


def main():
    global OPTIONS
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--dialogue")
    parser.add_argument("--launcher", default="")
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--group", action="append", default=[])
    parser.add_argument("--only", action="append", default=[])
    OPTIONS = parser.parse_args()
    groups = OPTIONS.group or ["table", "identity", "files"]
    cases = []
    if "table" in groups:
        cases += table_cases() + help_and_version_cases() + block_cases()
    if "identity" in groups or "big" in groups:
        if not OPTIONS.dialogue:
            parser.error("the identity groups need --dialogue")
        for g in ("identity", "big"):
            if g in groups:
                cases += identity_cases(g)
    if "files" in groups and not OPTIONS.windows:
        cases += file_cases()
    if OPTIONS.only:
        cases = [c for c in cases if c[0] in OPTIONS.only]
    return run_named_cases([(name, failing_on_errors(check)) for name, check in cases])


def failing_on_errors(check):
    """check, with a run that timed out or an OS error as its fault."""
    def run(work_dir):
        try:
            return check(work_dir)
        except (subprocess.TimeoutExpired, OSError) as e:
            return ["%s" % e]
    return run


if __name__ == "__main__":
    sys.exit(main())
