# SPDX-License-Identifier: MIT
"""brellum-batch's command line: options in their spellings and places,
the operands (names beyond ASCII, "-" for standard input and output), the
usage mistakes refused with status 64 before anything is read or written
(standard output the same file as INPUT among them), and --help and
--version.
"""

import os
import re
import subprocess

from batch_support import (ABSENT, OPTIONS, PAIRS_300, ROOT, SIX, Model, command, make_file, mistake, model, run,
                           text_stream, usage)


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(brellum VERSION ([0-9.]+)", f.read()).group(1)


UNICODE_IN = "s\u00e9isme-\u5317.txt"
UNICODE_OUT = "bruit\u00e9-\u5357.txt"

# Rows of the table (batch_table.py says what a row holds).
ROWS = [
    # Options in their spellings and places, and the operands.
    ("sigma_with_equals",         ["--sigma=0.05", "in.txt", "out.txt"],               SIX,   0,  "", Model(sigma=0.05)),
    ("options_after_operands",    ["in.txt", "out.txt", "--sigma", "0.05"],            SIX,   0,  "", Model(sigma=0.05)),
    ("double_dash_ends_options",  ["--sigma", "0.05", "--", "-in.txt", "out.txt"],     None,  0,  "", Model(sigma=0.05)),
    ("output_to_standard_output", ["--sigma", "0.05", "in.txt", "-"],                  PAIRS_300, 0, "", Model(sigma=0.05)),
    ("names_beyond_ascii",        ["--sigma", "0.05", UNICODE_IN, UNICODE_OUT],        None,  0,  "", Model(sigma=0.05)),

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
     usage("--sigma, --relative or --snr is required"), ABSENT),
    ("both_sigma_and_relative",   ["--sigma", "1", "--relative", "1", "in.txt", "out.txt"], SIX, 64,
     usage("--sigma and --relative: give one of them, not both"), ABSENT),
    ("sigma_twice",               ["--sigma", "1", "--sigma=2", "in.txt", "out.txt"],  SIX,   64,
     usage("--sigma: given twice"), ABSENT),
    ("unknown_option",            ["--sgima", "1", "in.txt", "out.txt"],               SIX,   64,
     usage("--sgima: unknown option; did you mean --sigma?"), ABSENT),
    ("unknown_option_far_from_all", ["--amplitude", "1", "in.txt", "out.txt"],         SIX,   64,
     usage("--amplitude: unknown option"), ABSENT),
    ("abbreviation_refused",      ["--sig=1", "in.txt", "out.txt"],                    SIX,   64,
     usage("--sig: unknown option; did you mean --sigma?"), ABSENT),
    ("abbreviation_of_two",       ["--re", "1", "in.txt", "out.txt"],                  SIX,   64,
     usage("--re: unknown option; did you mean --relative, --realisation or --realisations?"), ABSENT),
    ("long_name_with_one_dash",   ["-skip-lines", "1", "in.txt", "out.txt"],           SIX,   64,
     usage("-skip-lines: unknown option; did you mean --skip-lines?"), ABSENT),
    ("short_option",              ["-s", "1", "in.txt", "out.txt"],                    SIX,   64,
     usage("-s: unknown option; did you mean --sigma, --skip-lines, --series, --snr or --seed?"), ABSENT),
    ("flag_with_value",           ["--pairs-across-lines=yes", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage("--pairs-across-lines: takes no value"), ABSENT),
    ("output_missing",            ["--sigma", "1", "in.txt"],                          SIX,   64,
     usage("OUTPUT is missing"), ABSENT),
    ("operands_missing",          ["--sigma", "1"],                                    SIX,   64,
     usage("INPUT and OUTPUT are missing"), ABSENT),
    ("operand_too_many",          ["--sigma", "1", "in.txt", "out.txt", "more.txt"],   SIX,   64,
     usage("more.txt: one operand too many (INPUT and OUTPUT only)"), ABSENT),
    ("skip_lines_word",           ["--skip-lines", "one", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage('--skip-lines: "one" is not a whole number of lines'), ABSENT),
    ("output_is_input",           ["--sigma", "1", "in.txt", "./in.txt"],              SIX,   64,
     usage("./in.txt: OUTPUT is the same file as INPUT"), None),
    # The layout mode's command line.
    ("digits_without_layout",     ["--digits", "17", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage("--digits: only with --noise-columns, --series or --format at2"), ABSENT),
    ("header_without_layout",     ["--header", "--sigma", "1", "in.txt", "out.txt"],   SIX,   64,
     usage("--header: only with --noise-columns"), ABSENT),
    ("delimiter_without_layout",  ["--delimiter", ",", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage("--delimiter: only with --noise-columns, --series or --format at2"), ABSENT),
    ("digits_out_of_range",       ["--noise-columns", "2", "--digits", "18", "--sigma", "1", "in.txt", "out.txt"], SIX,
     64, usage('--digits: "18" is not a whole number from 1 to 17'), ABSENT),
    ("digits_zero",               ["--noise-columns", "2", "--digits=0", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage('--digits: "0" is not a whole number from 1 to 17'), ABSENT),
    ("delimiter_unknown",         ["--noise-columns", "2", "--delimiter", "|", "--sigma", "1", "in.txt", "out.txt"],
     SIX, 64, usage("--delimiter: \"|\" is not a delimiter (',', ';' or 'tab')"), ABSENT),
    ("noise_column_zero",         ["--noise-columns", "2,0", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage('--noise-columns: "0" is not a column number from 1 to 1000000'), ABSENT),
    ("noise_columns_empty_entry", ["--noise-columns", "2,,3", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage('--noise-columns: "2,,3" has an empty entry'), ABSENT),
    ("noise_column_twice",        ["--noise-columns", "2,3,02", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage('--noise-columns: column "02" is named twice'), ABSENT),
    ("noise_columns_seventeen",   ["--noise-columns", ",".join(str(c) for c in range(1, 18)), "--sigma", "1",
                                   "in.txt", "out.txt"], SIX, 64,
     usage('--noise-columns: "%s" names more than 16 columns' % ",".join(str(c) for c in range(1, 18))), ABSENT),
    ("noise_column_name_without_header", ["--noise-columns", "acc", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage('--noise-columns: "acc" is a name: give --header, or the column\'s number'), ABSENT),
    ("noise_columns_with_pairs_across_lines", ["--noise-columns", "2", "--pairs-across-lines", "--sigma", "1",
                                               "in.txt", "out.txt"], SIX, 64,
     usage("--pairs-across-lines: not with --noise-columns"), ABSENT),
    # --series and --format at2 are layout modes of one channel.
    ("series_with_noise_columns", ["--series", "--noise-columns", "2", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage("--series: not with --noise-columns"), ABSENT),
    ("series_with_header",        ["--series", "--header", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage("--series: not with --header"), ABSENT),
    ("series_with_format_at2",    ["--format", "at2", "--series", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage("--format at2: not with --series"), ABSENT),
    ("at2_with_skip_lines",       ["--format", "at2", "--skip-lines", "4", "--sigma", "1", "in.txt", "out.txt"], SIX,
     64, usage("--format at2: not with --skip-lines (the header is the first four lines)"), ABSENT),
    ("at2_with_header",           ["--format=at2", "--header", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage("--format at2: not with --header"), ABSENT),
    ("at2_with_noise_columns",    ["--noise-columns", "2", "--format", "at2", "--sigma", "1", "in.txt", "out.txt"], SIX,
     64, usage("--format at2: not with --noise-columns"), ABSENT),
    ("format_unknown",            ["--format", "csv", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage('--format: "csv" is not a format (at2)'), ABSENT),
    ("series_with_pairs_across_lines", ["--series", "--pairs-across-lines", "--sigma", "1", "in.txt", "out.txt"], SIX,
     64, usage("--pairs-across-lines: not with --series"), ABSENT),
    # How a record's values are read and written: one way each.
    ("decimal_comma_without_layout", ["--decimal-comma", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage("--decimal-comma: only with --noise-columns, --series or --format at2"), ABSENT),
    ("decimal_comma_with_comma_delimiter", ["--series", "--delimiter", ",", "--decimal-comma", "--sigma", "1", "in.txt",
                                            "out.txt"], SIX, 64,
     usage("--decimal-comma: not with --delimiter , (give --delimiter ; or tab)"), ABSENT),
    ("keep_notation_without_layout", ["--keep-notation", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage("--keep-notation: only with --noise-columns, --series or --format at2"), ABSENT),
    ("keep_notation_with_digits", ["--format", "at2", "--keep-notation", "--digits", "8", "--sigma", "1", "in.txt",
                                   "out.txt"], SIX, 64,
     usage("--keep-notation: not with --digits (each value keeps the digits of the text it replaces)"), ABSENT),
    ("header_lines_without_layout", ["--header-lines", "2", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage("--header-lines: only with --noise-columns"), ABSENT),
    ("header_lines_zero",         ["--noise-columns", "2", "--header-lines", "0", "--sigma", "1", "in.txt", "out.txt"],
     SIX, 64, usage('--header-lines: "0" is not a whole number of lines from 1'), ABSENT),
    ("header_lines_with_header",  ["--noise-columns", "a", "--header", "--header-lines", "2", "--sigma", "1", "in.txt",
                                   "out.txt"], SIX, 64,
     usage("--header and --header-lines: give one of them, not both (--header is --header-lines 1)"), ABSENT),
    ("series_with_header_lines",  ["--series", "--header-lines=2", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage("--series: not with --header-lines"), ABSENT),
]

# Files a row needs besides in.txt and out.txt.
EXTRA_FILES = {
    "double_dash_ends_options": {"-in.txt": SIX},
    "names_beyond_ascii": {UNICODE_IN: SIX},
}
# OUTPUT where it is not the last argument.
OUTPUT_NAMES = {"options_after_operands": "out.txt", "output_missing": "out.txt", "operands_missing": "out.txt",
                "operand_too_many": "out.txt"}


def help_and_version_cases():
    version = "brellum-batch (brellum) %s\nCopyright the brellum developers. MIT licence.\n" % project_version()

    def check(d):
        faults = []

        def output_of(arguments):
            result = run(arguments, d)
            if result.returncode != 0 or result.stderr:
                faults.append("%s: status %d %r" % (arguments, result.returncode, result.stderr))
            return result.stdout.decode().replace("\r\n", "\n")

        for spelling in ("--version", "-V"):
            out = output_of([spelling])
            if out != version:
                faults.append("%s: version text %r" % (spelling, out))
        out = output_of(["--sigma", "1", "--help", "x"])
        named = ["--sigma", "--relative", "--realisation", "--realization", "--realisations", "--realizations",
                 "--skip-lines", "--pairs-across-lines", "--allow-empty", "--noise-columns", "--series",
                 "--format at2", "--header", "--delimiter", "--digits",
                 "-h, --help", "-V, --version"]
        if not out.startswith("Usage: ") or any(n not in out for n in named):
            faults.append("help text %r" % out[:200])
        # Windows's own spelling of help, which elsewhere is a file's name.
        for spelling in ["-h"] + (["/?"] if OPTIONS.windows else []):
            if output_of([spelling]) != out:
                faults.append("%s does not show the help" % spelling)
        return faults

    def standard_input(d):
        result = run(["--sigma", "0.05", "-", "-"], d, stdin=PAIRS_300 + b"\x1a")
        if result.returncode != 0 or result.stderr or result.stdout != model.batch_run(PAIRS_300, sigma=0.05):
            return ["status %d, %r, %d bytes out" % (result.returncode, result.stderr, len(result.stdout))]
        result = run(["--sigma", "0.05", "-", "out.txt"], d, stdin=b"0 1\r\nx\r\n")
        want = mistake("-", 2, 1, "not a number", "x")
        if result.returncode != 65 or result.stderr.decode() != text_stream(want) or os.listdir(d):
            return ["bad input: status %d, %r, %r" % (result.returncode, result.stderr, os.listdir(d))]
        return []
    return [("help_and_version", check), ("input_from_standard_input", standard_input)]


def standard_output_on_input_refused(d):
    """Standard output appending to INPUT (brellum-batch ... in.txt - >>
    in.txt), or INPUT on standard input and standard output the same file:
    status 64 before anything is read, and INPUT as it was."""
    make_file("in.txt", SIX)(d)
    faults = []
    for arguments, stdin_name in ((["in.txt", "-"], None), (["-", "-"], "in.txt")):
        with open(os.path.join(d, "in.txt"), "ab") as out:
            stdin = open(os.path.join(d, stdin_name), "rb") if stdin_name else subprocess.DEVNULL
            result = subprocess.run(command(["--sigma", "0.05"] + arguments), cwd=d, stdin=stdin, stdout=out,
                                    stderr=subprocess.PIPE, timeout=600)
            if stdin_name:
                stdin.close()
        if (result.returncode, result.stderr) != (64, usage("-: standard output is the same file as INPUT").encode()):
            faults.append("%s: status %d, %r" % (arguments, result.returncode, result.stderr))
    with open(os.path.join(d, "in.txt"), "rb") as f:
        if f.read() != SIX:
            faults.append("in.txt changed")
    return faults


def file_cases():
    return [(f.__name__, f) for f in (standard_output_on_input_refused,)]
