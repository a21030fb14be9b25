#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""End-to-end tests of brellum-batch: the built binary run with command
lines, its exit status, standard error and output bytes compared exactly.

    batch_test.py --binary PATH [--dialogue PATH] [--launcher "wine"]
                  [--windows] [--preload PATH] [--group GROUP] [--only NAME]

Groups:
  table     a table of command lines: status, exact standard error, output
            bytes from the independent model (reference_model.py), which
            also knows realisations and --relative; mistakes and ends at
            the edge of the reader's block and of a pipe's read
  identity  every end-to-end input of the dialogue tool (run_e2e.py), run
            through both programs: where brellum-batch accepts it, the two
            output files are the same bytes; where it refuses it, the status
            and the message are those listed here (--dialogue is needed)
  big       the same at the point capacity (80 MB inputs)
  files     the temporary-file rule and what is not a regular file: an
            existing OUTPUT survives a failed write, devices stay devices,
            FIFOs and pipes are written directly, a reader that has gone is
            status 74, OUTPUT is not made before INPUT has been read; a
            replaced file keeps its permissions and owner, one its user
            could not write is refused, links; the new file synced before
            the rename, and interrupts at many moments (POSIX; the syncs and
            the moments around the rename need the step tracer,
            --preload). With --windows: attributes, a read-only OUTPUT and
            Ctrl+C under Wine.

--windows: messages and help end lines in CR LF (standard error and output
are text streams there), and cases that need POSIX files are skipped.
Every case runs in a fresh directory; no file other than OUTPUT may change
or appear (no temporary file is left). The last line is "N passed,
N failed".
"""

import argparse
import array
import fcntl
import os
import re
import resource
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import termios
import threading
import time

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
NO_POINTS = ("brellum-batch: in.txt: no points (give --allow-empty to accept an input without any; "
             "see INPUT MISTAKES in brellum-batch(1))\n")


def usage(text):
    return "brellum-batch: " + text + "\n" + TRY_HELP


def mistake(name, line, column, what, shown, advice=""):
    """A mistake's message; advice is what it says to do, ahead of the
    pointer to the manual page."""
    see = " (%s; see INPUT MISTAKES in brellum-batch(1))\n" % advice if advice else SEE
    return 'brellum-batch: %s: line %d, column %d: %s: "%s"%s' % (name, line, column, what, shown, see)


def columns(count):
    if count >= 4:
        return "the file seems to have %d columns; for noise in some of them, give --noise-columns LIST" % count
    return ("the file seems to have %d column%s; for pairs that run on across lines, give --pairs-across-lines"
            % (count, "" if count == 1 else "s"))


COMMAS = "values separated by commas? give --noise-columns N --delimiter ,"


def layout_mistake(line, field, column, what, shown, advice=""):
    see = " (%s; see INPUT MISTAKES in brellum-batch(1))\n" % advice if advice else SEE
    return 'brellum-batch: in.txt: line %d, field %d, column %d: %s: "%s"%s' % (line, field, column, what, shown, see)


SIGMA_ZERO = "brellum-batch: --sigma: warning: a standard deviation of 0 adds no noise\n"
# Series of 13 values, five and eight to a line (the last line short),
# after two header lines and with comments, CR LF and LF.
SERIES_VALUES = [b"0.0063", b"-0.00364", b"9.9e-4", b"0.00428", b"-.00758", b"0.01087", b"6.82E-03", b"0.00277",
                 b"-0.00128", b"0.00368", b"0.00864", b"-0.0136", b"7.27e-3"]
SERIES_FIVE = (b"El Centro 1940, 0.02 s\r\nacc (g)\r\n# five a line\r\n" +
               b"".join(b"  ".join(SERIES_VALUES[i:i + 5]) + b"\r\n" for i in range(0, 13, 5)))
SERIES_EIGHT = b"".join(b" ".join(SERIES_VALUES[i:i + 8]) + (b" # c\n" if i == 0 else b"\n") for i in range(0, 13, 8))
# The values of a PEER record in its exponent form, as some have them.
AT2_VALUES = [b".6300000E-02", b"-.3640000E-02", b".9900000E-03", b".4280000E-02", b"-.7580000E-02",
              b".1087000E-01", b".6820000E-02", b".2770000E-02", b"-.1280000E-02", b".5150000E-02",
              b"-.2160000E-02", b".0000000E+00", b".7270000E-02"]
AT2_NEW = (b"MADE-UP RECORD FOR THE TESTS\nEL CENTRO 1940 NS, 13 POINTS\nACCELERATION IN G\n"
           b"NPTS=   13, DT=   .0200 SEC\n" +
           b"".join(b"".join(b"%15s" % v for v in AT2_VALUES[i:i + 5]) + b"\n" for i in range(0, 13, 5)))
AT2_OLD = (b"MADE-UP RECORD FOR THE TESTS\r\nEL CENTRO 1940 NS\r\nACCELERATION IN G\r\n"
           b"    13    .0200    NPTS, DT\r\n" +
           b"".join(b"".join(b"%15s" % v for v in AT2_VALUES[i:i + 8]) + b"\r\n" for i in range(0, 13, 8)))
# Values at the rounding boundaries of 1, 8, 16 and 17 digits, and the
# specials, four to a line.
DIGITS_INPUT = (b"0 1.25 9.95 9.96 9.5\n1 0.125 0.1 1765584000.01 1.0000000000000075\n"
                b"2 1.0000000000000095 9.9999999999999982 0.500003814697265625 99999999.5\n"
                b"3 1e999 -1e999 0 -0\n4 4.9406564584124654e-324 1.7976931348623157e308 -2.5e-5 0.15\n"
                b"5 123456.7895 -0.999999995 9.999999949999999 1e-300\n")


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
    ("sigma_zero_warns",          ["--sigma", "0", "in.txt", "out.txt"],               THREE, 0,
     "brellum-batch: --sigma: warning: a standard deviation of 0 adds no noise\n", Model(sigma=0.0)),
    ("relative_zero_warns",       ["--relative", "-0", "in.txt", "out.txt"],           THREE, 0,
     "brellum-batch: --relative: warning: a standard deviation of 0 adds no noise\n", Model(relative=-0.0)),
    ("relative_underflowing_to_zero_warns", ["--relative", "1e-200", "in.txt", "out.txt"], b"0 1e-150\n1 2e-150\n", 0,
     "brellum-batch: --relative: warning: F times the root mean square of the amplitudes underflows to 0: "
     "no noise is added\n", Model(relative=1e-200)),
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
    ("skip_lines_past_the_end",   ["--skip-lines", "5", "--sigma", "0.05", "in.txt", "out.txt"], b"time\namplitude\n",
     65, NO_POINTS, OLD),
    ("empty_input",               ["--sigma", "0.05", "in.txt", "out.txt"],            b"",   65, NO_POINTS, OLD),
    ("blank_input",               ["--sigma", "0.05", "-", "out.txt"],                 None,  65,
     NO_POINTS.replace("in.txt", "-"), ABSENT),
    ("skip_lines_past_the_end_allowed", ["--allow-empty", "--skip-lines", "5", "--sigma", "0.05", "in.txt", "out.txt"],
     b"time\namplitude\n", 0, "brellum-batch: in.txt: warning: no points; OUTPUT is empty\n", b""),
    ("empty_input_allowed",       ["--sigma", "0.05", "--allow-empty", "in.txt", "out.txt"], b"", 0,
     "brellum-batch: in.txt: warning: no points; OUTPUT is empty\n", b""),
    ("single_point_warns",        ["--sigma", "0.05", "in.txt", "out.txt"],            b"3.5 -1.25\n", 0,
     "brellum-batch: in.txt: warning: a single point has no spread; it is written without noise\n",
     b"3.5000000e+000 -1.2500000e+000 \r\n"),
    ("two_points_without_spread_warn", ["--realisation", "209", "--sigma", "0.05", "in.txt", "out.txt"],
     b"0 1\n1 2\n", 0, "brellum-batch: in.txt: warning: the raw noise of realisation 209 has no spread over these 2 "
     "points; they are written without noise\n", b"0.0000000e+000 1.0000000e+000 \r\n1.0000000e+000 2.0000000e+000 \r\n"),
    # A standard deviation whose noise, or noisy values from finite
    # amplitudes, would not be finite is refused with the largest taken,
    # which is taken; infinite amplitudes stay infinite.
    ("sigma_whose_noise_overflows", ["--sigma", "1e308", "in.txt", "out.txt"],         THREE, 65,
     "brellum-batch: in.txt: --sigma 1e308 makes noise or noisy values that are not finite in realisation 0; the "
     "largest standard deviation it takes is 8.0756249449751932e+307" + SEE, OLD),
    ("sigma_largest_taken",       ["--sigma", "8.0756249449751932e+307", "in.txt", "out.txt"], THREE, 0, "",
     Model(sigma=8.0756249449751932e+307)),
    ("sigma_whose_noisy_values_overflow", ["--sigma", "-6e307", "--noise-columns", "2", "in.txt", "out.txt"],
     b"0 -1e308\n1 2\n2 1e308\n", 65,
     "brellum-batch: in.txt, column 2: --sigma -6e307 makes noise or noisy values that are not finite in realisation "
     "0; the most negative standard deviation it takes is -5.7796926708579882e+307" + SEE, OLD),
    ("relative_whose_noise_overflows", ["--relative", "1e307", "--series", "in.txt", "out.txt"], b"1 2 30\n", 65,
     "brellum-batch: in.txt: --relative gives a standard deviation of 1.7368553960150703e+308, which makes noise or "
     "noisy values that are not finite in realisation 0; the largest standard deviation it takes is "
     "8.0756249449751932e+307" + SEE, OLD),
    ("infinite_amplitudes_stay",  ["--sigma", "1e300", "in.txt", "out.txt"],            b"0 1e999\n1 -1e999\n2 1\n", 0,
     "", Model(sigma=1e300)),
    ("two_points_with_spread",    ["--realisation", "208", "--sigma", "0.05", "in.txt", "out.txt"],
     b"0 1\n1 2\n", 0, "", Model(sigma=0.05, realisation=208)),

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
     usage("-s: unknown option; did you mean --sigma, --skip-lines or --series?"), ABSENT),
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
    ("realisation_past_three_channels_windows", ["--noise-columns", "2,3,4", "--realisation", "143", "--sigma", "1",
                                                "in.txt", "out.txt"], SIX, 64,
     usage("--realisation: 143 with 3 noise columns: the largest is 142 (each realisation takes 3 of the 429 noise "
           "windows)"), ABSENT),
    ("realisation_past_sixteen_channels", ["--noise-columns", ",".join(str(c) for c in range(1, 17)),
                                           "--realisation", "26", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage("--realisation: 26 with 16 noise columns: the largest is 25 (each realisation takes 16 of the 429 noise "
           "windows)"), ABSENT),
    ("output_is_input",           ["--sigma", "1", "in.txt", "./in.txt"],              SIX,   64,
     usage("./in.txt: OUTPUT is the same file as INPUT"), None),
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
    # --realisations A-B: an OUTPUT of its own for each, named by {K}.
    ("realisations_without_mark", ["--realisations", "0-3", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage('--realisations: OUTPUT "out.txt" holds no {K} for the realisation\'s number'), ABSENT),
    ("realisations_to_standard_output", ["--realizations", "0-3", "--sigma", "1", "in.txt", "-"], SIX, 64,
     usage("--realisations: OUTPUT is standard output: each realisation needs a file of its own, named with {K}"),
     b""),
    ("realisations_and_realisation", ["--realisations", "0-3", "--realisation", "2", "--sigma", "1", "in.txt",
                                      "out{K}.txt"], SIX, 64,
     usage("--realisation and --realisations: give one of them, not both"), None),
    ("realisations_reversed",     ["--realisations", "5-4", "--sigma", "1", "in.txt", "out{K}.txt"], SIX, 64,
     usage('--realisations: "5-4": A is greater than B'), None),
    ("realisations_not_a_range",  ["--realisations", "7", "--sigma", "1", "in.txt", "out{K}.txt"], SIX, 64,
     usage('--realisations: "7" is not a range A-B of whole numbers from 0 to 428'), None),
    ("realisations_past_428",     ["--realisations", "420-429", "--sigma", "1", "in.txt", "out{K}.txt"], SIX, 64,
     usage('--realisations: "420-429" is not a range A-B of whole numbers from 0 to 428'), None),
    ("realisations_past_two_channels_windows", ["--noise-columns", "2,1", "--realisations", "200-214", "--sigma", "1",
                                                "in.txt", "out{K}.txt"], SIX, 64,
     usage("--realisations: 214 with 2 noise columns: the largest is 213 (each realisation takes 2 of the 429 noise "
           "windows)"), None),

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

    # Comments: from a '#' at a line's start or after white space to the
    # line's end, passed over wherever they stand, at any block offset.
    ("comments",                  ["--sigma", "0.05", "in.txt", "out.txt"],
     b"# record 7\n#\n0 1 # first\r\n  # indented\n\t#tab\x0b#vt\n1 2\t#\r0.5 -3 #x\x1a", 0, "", Model(sigma=0.05)),
    ("comment_after_skipped_lines", ["--skip-lines", "1", "--sigma", "0.05", "in.txt", "out.txt"],
     b"t a\n# (s) (g)\n" + SIX + b"# end", 0, "", Model(sigma=0.05, skip_lines=1)),
    ("comments_between_pairs_across_lines", ["--pairs-across-lines", "--sigma", "0.05", "in.txt", "out.txt"],
     b"0 # t\n1 2 #\n3\n", 0, "", Model(sigma=0.05)),
    ("comment_with_numbers_not_counted", ["--sigma", "0.05", "in.txt", "out.txt"],
     b"0 1 # 2 3 4 5\n1 2\n", 0, "", Model(sigma=0.05)),
    ("comment_mark_after_a_number", ["--sigma", "1", "in.txt", "out.txt"],            b"0 1.0#x\n", 65,
     mistake("in.txt", 1, 3, "numbers run together (no white space between them)", "1.0#x"), OLD),
    ("comment_cuts_a_pair",       ["--sigma", "1", "in.txt", "out.txt"],               b"0 1\n2 # 3\n", 65,
     mistake("in.txt", 2, 1, "a line with 1 number, not time and amplitude pairs", "2 # 3"), OLD),
    ("comment_before_a_header",   ["--sigma", "1", "in.txt", "out.txt"],               b"# r\ntime amplitude\n0 1\n", 65,
     mistake("in.txt", 2, 1, "not a number", "time amplitude", "a header? give --skip-lines 2"), OLD),
    ("comment_after_three_numbers", ["--sigma", "1", "in.txt", "out.txt"],             b"0 1 2 # x y\n", 65,
     mistake("in.txt", 1, 1, "a line with 3 numbers, not time and amplitude pairs", "0 1 2 # x y", columns(3)), OLD),

    # The layout mode: noise columns rewritten in place, every other byte
    # copied, against the model's own field splitting and N-digit text.
    ("layout_identity_small",     ["--noise-columns", "2", "--sigma", "0.05", "in.txt", "out.txt"], SIX, 0, "",
     Model(columns=[2], sigma=0.05)),
    ("layout_blank_and_tab_runs", ["--noise-columns", "2", "--sigma", "0.05", "in.txt", "out.txt"],
     b"  0\t\t1.5  \n\n0.5 \t -2\n", 0, "", Model(columns=[2], sigma=0.05)),
    ("layout_vt_ff_between_fields", ["--noise-columns", "3,2", "--sigma", "0.05", "in.txt", "out.txt"],
     b"0\x0b1\x0c2\n1\x0c3\x0b\x0b4\x0c\n2 5 6\n", 0, "", Model(columns=[3, 2], sigma=0.05)),
    ("layout_lone_cr_and_no_last_line_end", ["--noise-columns", "2", "--sigma", "0.05", "in.txt", "out.txt"],
     b"0 1\r0.5 2\r\r1 3", 0, "", Model(columns=[2], sigma=0.05)),
    ("layout_comma_with_blanks",  ["--noise-columns", "2", "--delimiter", ",", "--sigma", "0.05", "in.txt", "out.txt"],
     b"0.0 , 1.5 ,x y\r\n0.1,\t-2,\r\n", 0, "", Model(columns=[2], sigma=0.05, delimiter=b",")),
    ("layout_semicolon",          ["--noise-columns", "3,2", "--delimiter", ";", "--sigma", "0.05", "in.txt", "out.txt"],
     b"0;1;2\n1; 3 ;4\n", 0, "", Model(columns=[3, 2], sigma=0.05, delimiter=b";")),
    ("layout_tab_delimiter",      ["--noise-columns", "2", "--delimiter", "tab", "--sigma", "0.05", "in.txt", "out.txt"],
     b"0\t 1\t\n1\t2 \t\n", 0, "", Model(columns=[2], sigma=0.05, delimiter=b"\t")),
    ("layout_comments_crlf_ctrl_z", ["--noise-columns", "2", "--sigma", "0.05", "in.txt", "out.txt"],
     b"# head\r\n0 1 # c\r\n\r\n  # x 1 2 3\r\n1 2 #3\r\n\x1a", 0, "", Model(columns=[2], sigma=0.05)),
    ("layout_header_quoted_names", ["--header", "--delimiter", ",", "--noise-columns", 'a#y,say "hi"', "--sigma",
                                    "0.05", "in.txt", "out.txt"],
     b'# made up\nt,"a, x","a#y","say ""hi"""\n0,1,2,3 # c\n1,4,5,6\n', 0, "",
     Model(columns=[b"a#y", b'say "hi"'], header=True, delimiter=b",", sigma=0.05)),
    ("layout_text_columns_copied", ["--noise-columns", "2", "--sigma", "0.05", "in.txt", "out.txt"],
     b"2026-01-01T00:00:00 1.5 ok\n2026-01-01T00:00:01 2.5 \"a b\"\n", 0, "", Model(columns=[2], sigma=0.05)),
    ("layout_skip_lines_then_header", ["--skip-lines", "2", "--header", "--noise-columns", "acc", "--sigma", "0.05",
                                       "in.txt", "out.txt"],
     b"Station X\nunits: g\n\ntime acc\n0 1\n1 2\n", 0, "",
     Model(columns=[b"acc"], header=True, skip_lines=2, sigma=0.05)),
    ("layout_three_channels_relative", ["--header", "--noise-columns", "ax,ay,4", "--relative", "0.1", "in.txt",
                                        "out.txt"],
     b"t ax ay az\n" + b"".join(b"%d %d.5 -%d 1e%d\n" % (i, i % 7, i % 5, i % 3 - 1) for i in range(50)), 0, "",
     Model(columns=[b"ax", b"ay", 4], header=True, relative=0.1)),
    ("layout_three_channels_sigma_k_142", ["--noise-columns", "2,3,4", "--realisation", "142", "--sigma", "0.5",
                                           "in.txt", "out.txt"],
     b"".join(b"%d %d 2 -%d.25\n" % (i, i % 7, i % 5) for i in range(30)), 0, "",
     Model(columns=[2, 3, 4], realisation=142, sigma=0.5)),
    ("layout_sixteen_channels_k_25", ["--noise-columns", ",".join(str(c) for c in range(17, 1, -1)), "--realisation",
                                      "25", "--sigma", "1", "in.txt", "out.txt"],
     b"".join(b" ".join(b"%d" % (i * c % 11) for c in range(17)) + b"\n" for i in range(5)), 0, "",
     Model(columns=list(range(17, 1, -1)), realisation=25, sigma=1.0)),
    ("layout_one_channel_k_428", ["--noise-columns", "2", "--realisation", "428", "--sigma", "0.05", "in.txt", "out.txt"],
     PAIRS_300, 0, "", Model(columns=[2], realisation=428, sigma=0.05)),
    ("layout_digits_specials_and_boundaries", ["--noise-columns", "2,3,4,5", "--digits", "1", "--sigma", "0", "in.txt",
                                               "out.txt"], DIGITS_INPUT, 0, SIGMA_ZERO,
     Model(columns=[2, 3, 4, 5], sigma=0.0, digits=1)),
    ("layout_digits_8",           ["--noise-columns", "2,3,4,5", "--digits", "8", "--sigma", "0", "in.txt", "out.txt"],
     DIGITS_INPUT, 0, SIGMA_ZERO, Model(columns=[2, 3, 4, 5], sigma=0.0, digits=8)),
    ("layout_digits_16",          ["--noise-columns", "2,3,4,5", "--digits", "16", "--sigma", "0", "in.txt", "out.txt"],
     DIGITS_INPUT, 0, SIGMA_ZERO, Model(columns=[2, 3, 4, 5], sigma=0.0, digits=16)),
    ("layout_digits_17",          ["--noise-columns", "2,3,4,5", "--digits", "17", "--sigma", "0", "in.txt", "out.txt"],
     DIGITS_INPUT, 0, SIGMA_ZERO, Model(columns=[2, 3, 4, 5], sigma=0.0, digits=17)),
    ("layout_digits_with_noise",  ["--noise-columns", "2", "--digits", "16", "--sigma", "1e-6", "in.txt", "out.txt"],
     b"".join(b"1765584000.%02d 1765584000.%02d\n" % (i, i) for i in range(40)), 0, "",
     Model(columns=[2], sigma=1e-6, digits=16)),
    ("layout_single_value_warns_per_channel", ["--noise-columns", "2,3", "--sigma", "1", "in.txt", "out.txt"],
     b"0 1 2\n", 0,
     "brellum-batch: in.txt, column 2: warning: a single point has no spread; it is written without noise\n"
     "brellum-batch: in.txt, column 3: warning: a single point has no spread; it is written without noise\n",
     Model(columns=[2, 3], sigma=1.0)),
    ("layout_relative_underflow_names_its_channel", ["--noise-columns", "3,2", "--relative", "1e-200", "in.txt",
                                                     "out.txt"], b"0 1 1e-150\n1 2 2e-150\n", 0,
     "brellum-batch: in.txt, column 3: warning: F times the root mean square of the amplitudes underflows to 0: "
     "no noise is added\n", Model(columns=[3, 2], relative=1e-200)),
    ("layout_allow_empty_copies", ["--noise-columns", "2", "--header", "--allow-empty", "--sigma", "1", "in.txt",
                                   "out.txt"], b"# none\nt a\n", 0,
     "brellum-batch: in.txt: warning: no points; OUTPUT is INPUT unchanged\n", b"# none\nt a\n"),
    ("layout_no_values",          ["--noise-columns", "2", "--sigma", "1", "in.txt", "out.txt"], b"# none\n\n", 65,
     NO_POINTS, OLD),
    ("layout_relative_channel_rms_zero", ["--noise-columns", "2,3", "--relative", "0.1", "in.txt", "out.txt"],
     b"0 1 0\n1 2 -0\n", 65, "brellum-batch: in.txt, column 3: the root mean square of the amplitudes is 0, so "
     "--relative would add no noise" + SEE, OLD),
    ("layout_not_a_number",       ["--noise-columns", "2", "--sigma", "1", "in.txt", "out.txt"], b"0 1\n1 x 2\n", 65,
     layout_mistake(2, 2, 3, "not a number", "x 2"), OLD),
    ("layout_number_run_on",      ["--noise-columns", "2", "--sigma", "1", "in.txt", "out.txt"], b"0 1\n1 2#x\n", 65,
     layout_mistake(2, 2, 3, "not a number", "2#x"), OLD),
    ("layout_number_too_long",    ["--noise-columns", "1", "--sigma", "1", "in.txt", "out.txt"],
     b"1\n-" + b"0" * 350 + b"\n", 65, layout_mistake(2, 1, 1, "a number longer than 349 characters", "-" + "0" * 19),
     OLD),
    ("layout_empty_field",        ["--noise-columns", "2", "--delimiter", ",", "--sigma", "1", "in.txt", "out.txt"],
     b"0,1\n1, ,x\n", 65, layout_mistake(2, 2, 4, "an empty field where a number is due", ",x"), OLD),
    ("layout_ragged_lines",       ["--noise-columns", "2", "--sigma", "1", "in.txt", "out.txt"], b"0 1 a\n\n1 2\n", 65,
     'brellum-batch: in.txt: line 3: 2 fields, where line 1 has 3: "1 2"' + SEE, OLD),
    ("layout_trailing_delimiter_is_a_field", ["--noise-columns", "2", "--delimiter", ";", "--sigma", "1", "in.txt",
                                              "out.txt"], b"0;1\n1;2;\n", 65,
     'brellum-batch: in.txt: line 2: 3 fields, where line 1 has 2: "1;2;"' + SEE, OLD),
    ("layout_quote_not_closed",   ["--noise-columns", "2", "--header", "--delimiter", ",", "--sigma", "1", "in.txt",
                                   "out.txt"], b't,"a\n0,1\n', 65,
     layout_mistake(1, 2, 3, "a quote not closed on its line", '"a'), OLD),
    ("layout_header_without_option", ["--noise-columns", "2", "--sigma", "1", "in.txt", "out.txt"], b"t a\n0 1\n", 65,
     layout_mistake(1, 2, 3, "not a number", "a", "a header? give --header, or --skip-lines 1"), OLD),
    ("layout_commas_without_delimiter", ["--noise-columns", "2", "--sigma", "1", "in.txt", "out.txt"],
     b"0 1,\n1 2,\n", 65, layout_mistake(1, 2, 3, "not a number", "1,", COMMAS), OLD),
    ("layout_csv_without_delimiter", ["--noise-columns", "2", "--sigma", "1", "in.txt", "out.txt"], b"0,1\n1,2\n", 65,
     'brellum-batch: in.txt: --noise-columns: column 2, but line 1 has 1 field: "0,1" (%s; %s' % (COMMAS, SEE[2:]),
     OLD),
    ("layout_column_out_of_range", ["--noise-columns", "4", "--sigma", "1", "in.txt", "out.txt"], b"# c\n0 1 2\n", 65,
     'brellum-batch: in.txt: --noise-columns: column 4, but line 2 has 3 fields: "0 1 2"' + SEE, OLD),
    ("layout_name_not_in_header", ["--noise-columns", "az", "--header", "--sigma", "1", "in.txt", "out.txt"],
     b"t ax\n0 1\n", 65,
     'brellum-batch: in.txt: --noise-columns: "az" is not a name in the header on line 1: "t ax"' + SEE, OLD),
    ("layout_name_twice_in_header", ["--noise-columns", "a", "--header", "--sigma", "1", "in.txt", "out.txt"],
     b"t a a\n0 1 2\n", 65,
     'brellum-batch: in.txt: --noise-columns: "a" names more than one column of the header on line 1: columns 2 and 3'
     + SEE, OLD),
    ("layout_name_thrice_in_header", ["--noise-columns", "t,g", "--header", "--delimiter", ";", "--sigma", "1",
                                      "in.txt", "out.txt"], b"# c\nt;g; g ;x;\"g\"\n0;1;2;3;4\n", 65,
     'brellum-batch: in.txt: --noise-columns: "g" names more than one column of the header on line 2: columns 2, 3 '
     'and 5' + SEE, OLD),
    ("layout_name_and_number_one_column", ["--noise-columns", "2,a", "--header", "--sigma", "1", "in.txt", "out.txt"],
     b"t a\n0 1\n", 65, 'brellum-batch: in.txt: --noise-columns: 2 and "a" are the same column, 2' + SEE, OLD),
    ("layout_no_header_line",     ["--noise-columns", "2", "--header", "--sigma", "1", "in.txt", "out.txt"], b"# c\n\n",
     65, "brellum-batch: in.txt: --header: no line holds a header" + SEE, OLD),
    ("layout_values_run_together", ["--noise-columns", "2", "--sigma", "1", "in.txt", "out.txt"], b"0 1\n1 2-3\n", 65,
     layout_mistake(2, 2, 3, "numbers run together (no white space between them)", "2-3",
                    "separate them with a blank"), OLD),

    # A series: every value of the lines read, any count to a line.
    ("series_five_a_line",        ["--series", "--skip-lines", "2", "--sigma", "0.05", "in.txt", "out.txt"],
     SERIES_FIVE, 0, "", Model(series=True, skip_lines=2, sigma=0.05)),
    ("series_eight_a_line",       ["--series", "--realisation", "7", "--relative", "0.1", "--digits", "12", "in.txt",
                                   "out.txt"], SERIES_EIGHT, 0, "",
     Model(series=True, realisation=7, relative=0.1, digits=12)),
    ("series_five_a_line_semicolons", ["--series", "--delimiter", ";", "--skip-lines", "2", "--sigma", "0.05",
                                       "in.txt", "out.txt"],
     SERIES_FIVE.replace(b"  ", b"; ").replace(b"; -", b";-"), 0, "",
     Model(series=True, skip_lines=2, delimiter=b";", sigma=0.05)),
    ("series_eight_a_line_commas", ["--series", "--delimiter", ",", "--sigma", "0.05", "in.txt", "out.txt"],
     b"# eight a line\n" + b"".join(b", ".join(SERIES_VALUES[i:i + 8]) + b"\n" for i in range(0, 13, 8)), 0, "",
     Model(series=True, delimiter=b",", sigma=0.05)),
    ("series_one_a_line_tab",     ["--series", "--delimiter", "tab", "--sigma", "0.05", "in.txt", "out.txt"],
     b"1\n 2\t\n-3 # c\n", 65, layout_mistake(2, 2, 4, "an empty field where a number is due", ""), OLD),
    ("series_header_advice",      ["--series", "--sigma", "1", "in.txt", "out.txt"], b"# rec\nacc (g)\n1\n2\n", 65,
     layout_mistake(2, 1, 1, "not a number", "acc (g)", "a header? give --skip-lines 2"), OLD),
    ("series_commas_advice",      ["--series", "--sigma", "1", "in.txt", "out.txt"], b"1, 2, 3\n", 65,
     layout_mistake(1, 1, 1, "not a number", "1, 2, 3", "values separated by commas? give --delimiter ,"), OLD),
    ("series_single_value",       ["--series", "--sigma", "1", "in.txt", "out.txt"], b"# one\n 2.5 \n", 0,
     "brellum-batch: in.txt: warning: a single point has no spread; it is written without noise\n",
     Model(series=True, sigma=1.0)),

    # A PEER record: four header lines, copied; NPTS holds the count.
    ("at2_npts_equals_five_a_line", ["--format", "at2", "--sigma", "0.01", "in.txt", "out.txt"], AT2_NEW, 0, "",
     Model(series=True, at2=True, sigma=0.01)),
    ("at2_older_header_eight_a_line", ["--format", "at2", "--relative", "0.1", "--realisation", "428", "in.txt",
                                       "out.txt"], AT2_OLD, 0, "", Model(series=True, at2=True, relative=0.1,
                                                                         realisation=428)),
    ("at2_npts_wrong",            ["--format", "at2", "--sigma", "0.01", "in.txt", "out.txt"],
     AT2_NEW.replace(b"NPTS=   13", b"NPTS=   14"), 65,
     "brellum-batch: in.txt: --format at2: NPTS on line 4 is 14, but 13 values follow" + SEE, OLD),
    ("at2_older_npts_wrong",      ["--format", "at2", "--sigma", "0.01", "in.txt", "out.txt"],
     AT2_OLD.replace(b"    13 ", b"     1 "), 65,
     "brellum-batch: in.txt: --format at2: NPTS on line 4 is 1, but 13 values follow" + SEE, OLD),
    ("at2_npts_missing",          ["--format", "at2", "--sigma", "0.01", "in.txt", "out.txt"],
     AT2_NEW.replace(b"NPTS=   13,", b"N =   13,"), 65,
     "brellum-batch: in.txt: --format at2: no line of the header (lines 1 to 4) holds NPTS, the count of values" + SEE,
     OLD),
    ("at2_npts_past_the_header",  ["--format", "at2", "--sigma", "0.01", "in.txt", "out.txt"],
     b"T\nX\nG\nDT= .02\n1 # NPTS=   1\n", 65,
     "brellum-batch: in.txt: --format at2: no line of the header (lines 1 to 4) holds NPTS, the count of values" + SEE,
     OLD),
    ("at2_npts_count_further_down", ["--format", "at2", "--sigma", "0.01", "in.txt", "out.txt"],
     b"a NPTS\nb\nc\nNPTS= 2\n.1 .2\n", 0, "", Model(series=True, at2=True, sigma=0.01)),
    ("at2_npts_without_count",    ["--format", "at2", "--sigma", "0.01", "in.txt", "out.txt"],
     AT2_NEW.replace(b"NPTS=   13,", b"NPTS= 13.0,"), 65,
     'brellum-batch: in.txt: --format at2: line 4 holds NPTS but no count of values: "NPTS= 13.0, DT=   .0" (see '
     "INPUT MISTAKES in brellum-batch(1))\n", OLD),
    ("at2_values_run_together",   ["--format", "at2", "--sigma", "0.01", "in.txt", "out.txt"],
     AT2_NEW.replace(b"  -.3640000E-02", b"-.3640000E-02"), 65,
     layout_mistake(5, 1, 4, "numbers run together (no white space between them)", ".6300000E-02-.364000",
                    "separate them with a blank"), OLD),

    # Input mistakes: 65, and an existing out.txt stays as it was.
    ("header_line",               ["--sigma", "1", "in.txt", "out.txt"],               b"time amplitude\n0 1\n", 65,
     mistake("in.txt", 1, 1, "not a number", "time amplitude", "a header? give --skip-lines 1"), OLD),
    ("header_of_two_lines",       ["--sigma", "1", "in.txt", "out.txt"],               b"time amplitude\r\n(s) (g)\r\n0 1\r\n",
     65, mistake("in.txt", 1, 1, "not a number", "time amplitude", "a header? give --skip-lines 2"), OLD),
    ("header_partly_skipped",     ["--skip-lines", "1", "--sigma", "1", "in.txt", "out.txt"], b"t a\r(s) (g)\r0 1\r",
     65, mistake("in.txt", 2, 1, "not a number", "(s) (g)", "a header? give --skip-lines 2"), OLD),
    ("header_of_numbers_above_pairs", ["--sigma", "1", "in.txt", "out.txt"],           b"1 2 3\n0 1\n",
     65, mistake("in.txt", 1, 1, "a line with 3 numbers, not time and amplitude pairs", "1 2 3",
                 "a header? give --skip-lines 1"), OLD),
    ("header_skipped_lines_count_from_top", ["--skip-lines", "1", "--sigma", "1", "in.txt", "out.txt"],
     b"t a\n0 1\n0.5 2\nend\n", 65, mistake("in.txt", 4, 1, "not a number", "end"), OLD),
    ("comma_separated",           ["--sigma", "1", "in.txt", "out.txt"],               b"0,1\n0.5,2\n", 65,
     mistake("in.txt", 1, 1, "numbers run together (no white space between them)", "0,1", COMMAS), OLD),
    ("comma_separated_with_header", ["--sigma", "1", "in.txt", "out.txt"],             b"t,a\n0,1\n", 65,
     mistake("in.txt", 1, 1, "not a number", "t,a", COMMAS), OLD),
    # UTF-8's byte-order mark at the start is passed over (its bytes still
    # count in the first line's columns); one further on is text. UTF-16
    # cannot be read, and the message says so.
    ("byte_order_mark",           ["--sigma", "1", "in.txt", "out.txt"],               b"\xef\xbb\xbf" + SIX, 0, "",
     Model(sigma=1.0)),
    ("byte_order_mark_before_a_header", ["--sigma", "1", "in.txt", "out.txt"],         b"\xef\xbb\xbft a\r\n0 1\r\n", 65,
     mistake("in.txt", 1, 4, "not a number", "t a",
             "a header? give --skip-lines 1"), OLD),
    ("byte_order_mark_before_three_numbers", ["--sigma", "1", "in.txt", "out.txt"],    b"\xef\xbb\xbf0 1 2\n0 1\n", 65,
     mistake("in.txt", 1, 4, "a line with 3 numbers, not time and amplitude pairs", "0 1 2",
             "a header? give --skip-lines 1"), OLD),
    ("byte_order_mark_twice",     ["--sigma", "1", "in.txt", "out.txt"],               b"\xef\xbb\xbf\xef\xbb\xbf0 1\n", 65,
     mistake("in.txt", 1, 4, "not a number", "\\xEF\\xBB\\xBF0 1"), OLD),
    ("byte_order_mark_kept_in_a_layout", ["--noise-columns", "2", "--sigma", "1", "in.txt", "out.txt"],
     b"\xef\xbb\xbf" + SIX, 0, "", Model(columns=[2], sigma=1.0)),
    ("byte_order_mark_before_a_header_of_names", ["--noise-columns", "b", "--header", "--delimiter", ",", "--sigma",
                                                  "1", "in.txt", "out.txt"], b"\xef\xbb\xbfa,b\n0,1\n1,2\n", 0, "",
     Model(columns=[b"b"], header=True, delimiter=b",", sigma=1.0)),
    ("byte_order_mark_before_a_series", ["--series", "--sigma", "1", "in.txt", "out.txt"],
     b"\xef\xbb\xbf1 2 3\n4 5\n", 0, "", Model(series=True, sigma=1.0)),
    ("utf_16_little_endian",      ["--sigma", "1", "in.txt", "out.txt"],               "0 1\r\n1 2\r\n".encode("utf-16"),
     65, mistake("in.txt", 1, 1, "not a number", "\\xFF\\xFE0\\x00 \\x001\\x00",
                 "UTF-16 text? save it as UTF-8 or ASCII first"), OLD),
    ("utf_16_big_endian_series",  ["--series", "--sigma", "1", "in.txt", "out.txt"],
     b"\xfe\xff" + "1 2\n".encode("utf-16-be"), 65,
     layout_mistake(1, 1, 1, "not a number", "\\xFE\\xFF\\x001\\x00 \\x002\\x00",
                    "UTF-16 text? save it as UTF-8 or ASCII first"), OLD),
    ("fortran_d_exponent",        ["--sigma", "1", "in.txt", "out.txt"],               b"0 1\n0.5 1.5D-02\n", 65,
     mistake("in.txt", 2, 5, "numbers run together (no white space between them)", "1.5D-02"), OLD),
    ("two_points",                ["--sigma", "1", "in.txt", "out.txt"],               b"0 1.5.5\n", 65,
     mistake("in.txt", 1, 3, "numbers run together (no white space between them)", "1.5.5"), OLD),
    ("minus_inside",              ["--sigma", "1", "in.txt", "out.txt"],               b"1-2 3\r\n", 65,
     mistake("in.txt", 1, 1, "numbers run together (no white space between them)", "1-2 3"), OLD),
    ("exponent_with_point",       ["--sigma", "1", "in.txt", "out.txt"],               b"0 1.0e-3.5\n", 65,
     mistake("in.txt", 1, 3, "numbers run together (no white space between them)", "1.0e-3.5"), OLD),
    ("number_of_350_characters",  ["--sigma", "1", "in.txt", "out.txt"],               b"1 -" + b"0" * 349 + b"5\n", 65,
     mistake("in.txt", 1, 3, "a number longer than 349 characters", "-" + "0" * 19), OLD),
    ("word_after_the_numbers",    ["--sigma", "1", "in.txt", "out.txt"],               SIX + b"end of record\n", 65,
     mistake("in.txt", 7, 1, "not a number", "end of record"), OLD),
    ("zero_byte",                 ["--sigma", "1", "in.txt", "out.txt"],               b"0 1\n\x00", 65,
     mistake("in.txt", 2, 1, "not a number", "\\x00"), OLD),
    ("lone_sign",                 ["--sigma", "1", "in.txt", "out.txt"],               b"0 1 - 2\n", 65,
     mistake("in.txt", 1, 5, "not a number", "- 2"), OLD),
    ("two_ctrl_z",                ["--sigma", "1", "in.txt", "out.txt"],               b"0 1\n\x1a\x1a", 65,
     mistake("in.txt", 2, 1, "not a number", "\\x1A\\x1A"), OLD),
    ("ctrl_z_inside",             ["--sigma", "1", "in.txt", "out.txt"],               b"0 1\x1a\n0.5 2\n", 65,
     mistake("in.txt", 1, 3, "numbers run together (no white space between them)", "1\\x1A"), OLD),
    ("one_column",                ["--sigma", "1", "in.txt", "out.txt"],               b"0\n1\n", 65,
     mistake("in.txt", 1, 1, "a line with 1 number, not time and amplitude pairs", "0", columns(1)), OLD),
    ("three_columns",             ["--sigma", "1", "in.txt", "out.txt"],               b"0 1 2\n0.5 3 4\n", 65,
     mistake("in.txt", 1, 1, "a line with 3 numbers, not time and amplitude pairs", "0 1 2", columns(3)), OLD),
    ("four_columns",              ["--sigma", "1", "in.txt", "out.txt"],               b"0 1 2 3\n0.5 3 4 5\n", 65,
     mistake("in.txt", 1, 1, "a line with 4 numbers, not time and amplitude pairs", "0 1 2 3", columns(4)), OLD),
    ("two_pairs_on_a_later_line", ["--sigma", "1", "in.txt", "out.txt"],               b"0 1\n0.5 2 1 3\n", 65,
     mistake("in.txt", 2, 1, "a line with 4 numbers, not time and amplitude pairs", "0.5 2 1 3"), OLD),
    ("four_columns_across_lines", ["--pairs-across-lines", "--sigma", "0.05", "in.txt", "out.txt"],
     b"0 1 0.5 2\n1 3 1.5 4\n", 0, "", Model(sigma=0.05)),
    ("a_word_on_a_third_column",  ["--sigma", "1", "in.txt", "out.txt"],               b"0 1 2 x\n", 65,
     mistake("in.txt", 1, 7, "not a number", "x"), OLD),
    ("cr_only_three_columns",     ["--sigma", "1", "in.txt", "out.txt"],               b"0 1 2\r3 4 5\r", 65,
     mistake("in.txt", 1, 1, "a line with 3 numbers, not time and amplitude pairs", "0 1 2", columns(3)), OLD),
    ("cr_only_pair_split",        ["--sigma", "1", "in.txt", "out.txt"],               b"0 1\r2\r3\r", 65,
     mistake("in.txt", 2, 1, "a line with 1 number, not time and amplitude pairs", "2"), OLD),
    ("cr_only_pairs",             ["--sigma", "0.05", "in.txt", "out.txt"],            SIX.replace(b"\n", b"\r"), 0, "",
     Model(sigma=0.05)),
    ("cr_only_skip_lines",        ["--skip-lines", "2", "--sigma", "0.05", "in.txt", "out.txt"],
     b"t a\r(s) (g)\r" + SIX.replace(b"\n", b"\r"), 0, "", Model(sigma=0.05, skip_lines=2)),
    ("line_numbers_count_every_line_end", ["--sigma", "1", "in.txt", "out.txt"],       b"0 1\r1 2\r\n2 3\n\r3 4\rx\r", 65,
     mistake("in.txt", 6, 1, "not a number", "x"), OLD),
    ("odd_last_line",             ["--sigma", "1", "in.txt", "out.txt"],               b"0 1\n  2 3 4", 65,
     mistake("in.txt", 2, 3, "a line with 3 numbers, not time and amplitude pairs", "2 3 4"), OLD),
    ("odd_count",                 ["--pairs-across-lines", "--sigma", "1", "in.txt", "out.txt"], b"0 1 2\n3 4\n", 65,
     mistake("in.txt", 2, 3, "an odd count of numbers: this time has no amplitude", "4"), OLD),
    ("long_text_shows_20_bytes",  ["--sigma", "1", "in.txt", "out.txt"],               b"0 1\n" + b"abcdefghij" * 5, 65,
     mistake("in.txt", 2, 1, "not a number", "abcdefghijabcdefghij"), OLD),
    ("relative_rms_zero",         ["--relative", "0.1", "in.txt", "out.txt"],          b"0 0\n1 -0\n", 65,
     "brellum-batch: in.txt: the root mean square of the amplitudes is 0, so --relative would add no noise" + SEE, OLD),
    ("relative_rms_infinite",     ["--relative", "0.1", "in.txt", "out.txt"],          b"0 1e999\n1 0\n", 65,
     "brellum-batch: in.txt: the root mean square of the amplitudes is not finite" + SEE, OLD),
    ("relative_square_overflows", ["--relative", "0.1", "in.txt", "out.txt"],          b"0 1e300\n1 0\n", 65,
     "brellum-batch: in.txt: the sum of the squares of the amplitudes overflows, so their root mean square is not "
     "finite (scale the record, or give --sigma; see INPUT MISTAKES in brellum-batch(1))\n", OLD),
    ("relative_sum_of_squares_overflows", ["--relative", "0.1", "in.txt", "out.txt"],  b"0 1.3e154\n1 1.3e154\n", 65,
     "brellum-batch: in.txt: the sum of the squares of the amplitudes overflows, so their root mean square is not "
     "finite (scale the record, or give --sigma; see INPUT MISTAKES in brellum-batch(1))\n", OLD),
    ("relative_squares_underflow", ["--relative", "0.1", "in.txt", "out.txt"],         b"0 1e-170\n1 -2e-171\n", 65,
     "brellum-batch: in.txt: the square of every amplitude underflows to 0, so their root mean square is 0 "
     "(scale the record, or give --sigma; see INPUT MISTAKES in brellum-batch(1))\n", OLD),
    ("relative_mean_of_squares_underflows", ["--relative", "0.1", "in.txt", "out.txt"], b"0 2.3e-162\n1 0\n2 0\n", 65,
     "brellum-batch: in.txt: the mean of the squares of the amplitudes underflows to 0, so their root mean square "
     "is 0 (scale the record, or give --sigma; see INPUT MISTAKES in brellum-batch(1))\n", OLD),
    ("relative_sigma_overflows",  ["--relative", "1e300", "in.txt", "out.txt"],        b"0 1e150\n1 0\n", 65,
     "brellum-batch: in.txt: the root mean square of the amplitudes times F is not finite" + SEE, OLD),
    ("relative_no_points",        ["--allow-empty", "--relative", "0.1", "in.txt", "out.txt"], b"\n", 65,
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
            if "columns" in want.options:
                expected = model.layout_run(source, **want.options)
            elif "series" in want.options:
                options = dict(want.options)
                del options["series"]
                expected = model.series_run(source, **options)
            else:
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


# ------------------------------------------------------------- realisations

def model_output(data, options):
    """The model's output for options as a Model row gives them."""
    options = dict(options)
    if "columns" in options:
        return model.layout_run(data, **options)
    if options.pop("series", False):
        return model.series_run(data, **options)
    return model.batch_run(data, **options)


THREE_COLUMNS = b"t ax ay\n" + b"".join(b"%d %d.5 -%d.25 # c\n" % (i, i % 7, i % 5) for i in range(40))
# Command lines of each mode and their Model options, for many realisations.
REALISATION_ROWS = [
    (["--sigma", "0.05"], PAIRS_300, {"sigma": 0.05}),
    (["--noise-columns", "3,2", "--skip-lines", "1", "--relative", "0.1"], THREE_COLUMNS,
     {"columns": [3, 2], "skip_lines": 1, "relative": 0.1}),
    (["--format", "at2", "--sigma", "0.01", "--digits", "10"], AT2_NEW,
     {"series": True, "at2": True, "sigma": 0.01, "digits": 10}),
    (["--series", "--skip-lines", "2", "--relative", "0.1"], SERIES_FIVE,
     {"series": True, "skip_lines": 2, "relative": 0.1}),
]


def realisations_are_single_runs(d):
    """--realisations 98-102 writes for each K the output of the single run
    with --realisation K, byte for byte, to OUTPUT with every {K} as K in
    three digits, in the plain mode and the layout modes, from a file and
    from standard input; nothing else is left in the folder."""
    faults = []
    ks = range(98, 103)
    for arguments, data, options in REALISATION_ROWS:
        make_file("in.txt", data)(d)
        singles = {}
        for k in ks:
            result = run(arguments + ["--realisation", str(k), "in.txt", "single.txt"], d)
            with open(os.path.join(d, "single.txt"), "rb") as f:
                singles[k] = f.read()
            os.remove(os.path.join(d, "single.txt"))
            if result.returncode != 0 or singles[k] != model_output(data, dict(options, realisation=k)):
                faults.append("%s: the single run of realisation %d is not the model's" % (arguments, k))
        for source in ("in.txt", "-"):
            result = run(arguments + ["--realisations", "98-102", source, "r{K}_{K}.txt"], d, stdin=data)
            if result.returncode != 0 or result.stderr:
                faults.append("%s from %s: status %d, %r" % (arguments, source, result.returncode, result.stderr))
            names = sorted(os.listdir(d))
            wanted = sorted(["in.txt"] + ["r%03d_%03d.txt" % (k, k) for k in ks])
            if names != wanted:
                faults.append("%s from %s: the folder holds %s" % (arguments, source, names))
            for k in ks:
                name = os.path.join(d, "r%03d_%03d.txt" % (k, k))
                if os.path.exists(name):
                    with open(name, "rb") as f:
                        if f.read() != singles[k]:
                            faults.append("%s from %s: realisation %d differs from its single run"
                                          % (arguments, source, k))
                    os.remove(name)
    # A warning the same for every realisation is given once; the padding
    # follows B's digits (0-9: one digit).
    make_file("in.txt", b"0 1\n")(d)
    result = run(["--realisations", "0-9", "--sigma", "1", "in.txt", "one_{K}.txt"], d)
    want = "brellum-batch: in.txt: warning: a single point has no spread; it is written without noise\n"
    if result.returncode != 0 or result.stderr.decode() != text_stream(want):
        faults.append("a single point: status %d, %r" % (result.returncode, result.stderr))
    if sorted(os.listdir(d)) != sorted(["in.txt"] + ["one_%d.txt" % k for k in range(10)]):
        faults.append("a single point: the folder holds %s" % sorted(os.listdir(d)))
    return faults


def realisations_whose_noise_overflows_write_nothing(d):
    """A standard deviation that realisation 0 takes but realisation 1 does
    not (its raw noise spreads less) refuses --realisations 0-5 before the
    first output, naming realisation 1 and what it takes."""
    make_file("in.txt", b"0 1\n1 2\n2 3\n")(d)
    result = run(["--sigma", "5e307", "--realisations", "0-5", "in.txt", "n_{K}.txt"], d)
    want = ("brellum-batch: in.txt: --sigma 5e307 makes noise or noisy values that are not finite in realisation 1; "
            "the largest standard deviation it takes is 3.7045857049000846e+307" + SEE)
    faults = []
    if result.returncode != 65 or result.stderr.decode() != text_stream(want):
        faults.append("status %d, %r" % (result.returncode, result.stderr))
    if sorted(os.listdir(d)) != ["in.txt"]:
        faults.append("the folder holds %s" % sorted(os.listdir(d)))
    return faults


def realisations_stop_at_the_first_failure(d):
    """An OUTPUT that cannot be made (a folder) stops the run with its
    status: the outputs before it are written and stay, none after it is
    begun, and the message says which failed and how many were written."""
    rows = [
        # arguments, the folder in OUTPUT's place, the outputs written, the summary
        (["--sigma", "0.05", "--realisations", "0-4"], "n_2.txt", ["n_0.txt", "n_1.txt"],
         "realisation 2 failed (n_2.txt); the 2 outputs of realisations 0 to 1 are written"),
        (["--noise-columns", "2", "--sigma", "0.05", "--realisations", "5-17"], "n_06.txt", ["n_05.txt"],
         "realisation 6 failed (n_06.txt); the output of realisation 5 is written"),
        (["--format", "at2", "--sigma", "0.05", "--realisations", "5-7"], "n_5.txt", [],
         "realisation 5 failed (n_5.txt); no output was written"),
    ]
    faults = []
    for arguments, folder, written, summary in rows:
        work = os.path.join(d, folder + ".run")
        os.mkdir(work)
        data = AT2_NEW if "at2" in arguments else PAIRS_300
        make_file("in.txt", data)(work)
        os.mkdir(os.path.join(work, folder))
        result = run(arguments + ["in.txt", "n_{K}.txt"], work)
        first, last = arguments[-1].split("-")
        want = ("brellum-batch: %s: Is a directory\nbrellum-batch: --realisations %s-%s: %s\n"
                % (folder, first, last, summary))
        if result.returncode != 73 or result.stderr.decode() != text_stream(want):
            faults.append("%s: status %d, %r" % (arguments, result.returncode, result.stderr))
        if sorted(os.listdir(work)) != sorted(["in.txt", folder] + written):
            faults.append("%s: the folder holds %s" % (arguments, sorted(os.listdir(work))))
        for name in written:
            k = int(name[2:-4])
            options = {"sigma": 0.05, "realisation": k}
            if "--noise-columns" in arguments:
                options["columns"] = [2]
            with open(os.path.join(work, name), "rb") as f:
                if f.read() != model_output(data, options):
                    faults.append("%s: %s is not realisation %d" % (arguments, name, k))
    return faults


def example_records_get_one_noise(d):
    """The example's record as a PEER file in both header layouts and as a
    series gives the model's output, and the same noisy values as its
    amplitudes with --noise-columns 2."""
    faults = []
    examples = os.path.join(ROOT, "examples")
    texts = {}
    for name, arguments, options in [
            ("elcentro_1940_ns.at2", ["--format", "at2"], {"series": True, "at2": True}),
            ("elcentro_1940_ns_older.at2", ["--format", "at2"], {"series": True, "at2": True}),
            ("elcentro_1940_ns_series.txt", ["--series", "--skip-lines", "1"], {"series": True, "skip_lines": 1}),
            ("elcentro_1940_ns_chopra.txt", ["--noise-columns", "2"], {"columns": [2]})]:
        with open(os.path.join(examples, name), "rb") as f:
            data = f.read()
        result = run(arguments + ["--relative", "0.1", "--realisation", "3", os.path.join(examples, name), "-"], d)
        if result.returncode != 0 or result.stderr:
            faults.append("%s: status %d, %r" % (name, result.returncode, result.stderr))
        if result.stdout != model_output(data, dict(options, relative=0.1, realisation=3)):
            faults.append("%s: not the model's output" % name)
        texts[name] = re.findall(rb"-?[0-9]\.[0-9]{7}e[+-][0-9]{3}", result.stdout)
    if len(set(map(tuple, texts.values()))) != 1 or len(texts["elcentro_1940_ns.at2"]) != 1559:
        faults.append("the noisy values differ between the layouts: %s" % {n: len(t) for n, t in texts.items()})
    return faults


def realisation_cases():
    return [(f.__name__, f) for f in (realisations_are_single_runs, realisations_stop_at_the_first_failure,
                                       realisations_whose_noise_overflows_write_nothing,
                                       example_records_get_one_noise)]


# ------------------------------------------------------------- identity

# The end-to-end inputs of the dialogue tool that brellum-batch refuses, with
# the status and standard error it gives; every other one must give the
# dialogue tool's bytes. A run's answers give INPUT, OUTPUT and --sigma.
REFUSED = {
    "name_with_a_blank": (64, usage('--sigma: "put.txt" is not a number')),
    "sigma_word": (64, usage('--sigma: "abc" is not a number')),
    "sigma_trailing_letters": (64, usage('--sigma: "0.05x" is not a number')),
    "single_time_without_amplitude": (65, mistake("in.txt", 1, 1, "a line with 1 number, not time and amplitude pairs",
                                                  "2.5", columns(1))),
    "empty_input": (65, NO_POINTS),
    # The dialogue tool writes infinities and x86's NaN for these.
    "invalid_sum_sigma_1e308": (65, "brellum-batch: in.txt: --sigma 1e308 makes noise or noisy values that are not "
                                    "finite in realisation 0; the largest standard deviation it takes is "
                                    "8.5866902443081087e+307" + SEE),
    "existing_output_is_emptied": (65, mistake("in.txt", 1, 1, "not a number", "header", "a header? give --skip-lines 1")),
    "number_349_digits": (65, mistake("in.txt", 1, 1, "a line with 4 numbers, not time and amplitude pairs",
                                      "1 " + "0" * 18, columns(4))),
    "input_single_zero_byte": (65, mistake("in.txt", 1, 1, "not a number", "\\x00")),
    "number_350_digits": (65, mistake("in.txt", 1, 3, "a number longer than 349 characters", "0" * 20)),
    "number_100000_digits": (65, mistake("in.txt", 1, 3, "a number longer than 349 characters", "0" * 20)),
    "exponents_400_digits": (65, mistake("in.txt", 1, 3, "a number longer than 349 characters", "1e" + "9" * 18)),
    "ten_megabytes_of_one_digit": (65, mistake("in.txt", 1, 1, "a number longer than 349 characters", "7" * 20)),
    "sigma_infinite": (64, usage('--sigma: "1e999" is not finite')),
    "invalid_sum_sigma_infinite": (64, usage('--sigma: "1e999" is not finite')),
    "invalid_sum_sigma_minus_infinite": (64, usage('--sigma: "-1e999" is not finite')),
    "big_5000001_pairs": (65, mistake("in.txt", 5000001, 1, "more than 5,000,000 points", "5000.000 7")),
    "big_5000000_pairs_then_garbage": (65, mistake("in.txt", 5000001, 1, "not a number", "garbage \\x00\\xFF\\x1A 1 2 3")),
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
        return layout_identity_faults(d, input_name, sigma, ours)
    return "same_bytes_as_dialogue_" + case.name, check


def layout_identity_faults(d, input_name, sigma, plain_output):
    """The layout mode on an input the plain mode accepts: --noise-columns 2
    writes in each line's second field the plain mode's text for it, and
    every other byte as it was."""
    result = run(["--noise-columns", "2", "--sigma", sigma, input_name, "layout.out"], d)
    if result.returncode != 0:
        return ["--noise-columns 2 refused with %d: %r" % (result.returncode, result.stderr)]
    with open(os.path.join(d, input_name), "rb") as f:
        data = f.read()
    amplitudes = iter(line.split(b" ")[1] for line in plain_output.split(b"\r\n")[:-1])
    body = data[:-1] if data.endswith(b"\x1a") else data
    pieces = []
    at = 0
    for start, end in model.layout_lines(body):
        fields = model.layout_fields(body[start:end], None)
        if fields:
            pieces += [data[at:start + fields[1][0]], next(amplitudes)]
            at = start + fields[1][1]
    pieces.append(data[at:])
    with open(os.path.join(d, "layout.out"), "rb") as f:
        if f.read() != b"".join(pieces):
            return ["--noise-columns 2 differs from the plain mode's second fields"]
    return []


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


NOBODY = 65534  # the user and group nobody and nogroup


def as_a_user(d):
    """The program and subprocess options for a run as an ordinary user: as
    root, which passes every permission, the program runs as nobody, from a
    copy in d (made readable) that nobody may run."""
    if os.geteuid() != 0:
        return os.path.abspath(OPTIONS.binary), {}
    os.chmod(d, 0o755)
    program = os.path.join(d, "brellum-batch")
    shutil.copy(os.path.abspath(OPTIONS.binary), program)
    os.chmod(program, 0o755)
    return program, {"user": NOBODY, "group": NOBODY, "extra_groups": []}


def run_as(program, options, arguments, d):
    return subprocess.run(shlex.split(OPTIONS.launcher) + [program, "--sigma", "0.05"] + arguments, cwd=d,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600, **options)


def permission_denied(d):
    """An INPUT that may not be read and an OUTPUT in a folder that may not be
    written give their statuses and the words "Permission denied"; where
    OUTPUT exists and may be written, the message names the folder."""
    program, as_user = as_a_user(d)
    for name, content, mode in (("in.txt", SIX, 0o000), ("six.txt", SIX, 0o644)):
        make_file(name, content)(d)
        os.chmod(os.path.join(d, name), mode)
    os.mkdir(os.path.join(d, "shut"), 0o555)
    make_file("shut/there.txt", OLD)(d)
    os.chmod(os.path.join(d, "shut", "there.txt"), 0o666)
    os.chmod(os.path.join(d, "shut"), 0o555)
    before = snapshot(d)
    faults = []
    for arguments, status, message in (
            (["in.txt", "out.txt"], 66, "brellum-batch: in.txt: Permission denied\n"),
            (["six.txt", "shut/out.txt"], 73, "brellum-batch: shut/out.txt: Permission denied\n"),
            (["six.txt", "shut/there.txt"], 73,
             "brellum-batch: shut/there.txt: cannot create a file beside it in shut: Permission denied\n")):
        result = run_as(program, as_user, arguments, d)
        if (result.returncode, result.stderr) != (status, message.encode()):
            faults.append("%s: status %d, standard error %r" % (" ".join(arguments), result.returncode, result.stderr))
    if snapshot(d) != before:
        faults.append("files were made or changed: %r" % sorted(snapshot(d)))
    return faults


def read_only_output(d):
    """An OUTPUT its user could not write in place (chmod 444) is refused
    before anything is written; root, who may write it, replaces it, and it
    stays read-only."""
    program, as_user = as_a_user(d)
    os.chmod(d, 0o777)  # a folder the user may write: only the file's mode refuses
    make_file("in.txt", SIX)(d)
    make_file("out.txt", OLD)(d)
    out = os.path.join(d, "out.txt")
    if as_user:
        os.chown(out, NOBODY, NOBODY)
    os.chmod(out, 0o444)
    faults = []
    before = snapshot(d)
    result = run_as(program, as_user, ["in.txt", "out.txt"], d)
    if (result.returncode, result.stderr) != (73, b"brellum-batch: out.txt: Permission denied\n"):
        faults.append("as a user: status %d, standard error %r" % (result.returncode, result.stderr))
    if snapshot(d) != before:
        faults.append("as a user, the folder changed: %r" % sorted(snapshot(d)))
    if os.geteuid() == 0:
        result = run(["--sigma", "0.05", "in.txt", "out.txt"], d)
        if result.returncode != 0 or stat.S_IMODE(os.stat(out).st_mode) != 0o444:
            faults.append("as root: status %d, mode %o" % (result.returncode, stat.S_IMODE(os.stat(out).st_mode)))
        with open(out, "rb") as f:
            if f.read() != model.batch_run(SIX, sigma=0.05):
                faults.append("as root, out.txt is not the model's")
    return faults


def replaced_output_keeps_its_owner(d):
    """Root replacing another user's file keeps its owner and group. A user
    who may write a file (by its group's permission, or as its owner with a
    group the user is not in) but cannot give the new file its owner or
    group is refused, and the file stays as it was."""
    if os.geteuid() != 0:
        return []  # only root can give files to other users to try this
    make_file("in.txt", SIX)(d)
    faults = []
    make_file("theirs.txt", OLD)(d)
    theirs = os.path.join(d, "theirs.txt")
    os.chown(theirs, NOBODY, NOBODY)
    result = run(["--sigma", "0.05", "in.txt", "theirs.txt"], d)
    st = os.stat(theirs)
    if result.returncode != 0 or (st.st_uid, st.st_gid) != (NOBODY, NOBODY):
        faults.append("as root: status %d, owner %d:%d" % (result.returncode, st.st_uid, st.st_gid))
    program, as_user = as_a_user(d)
    os.chmod(d, 0o777)
    for name, owner, group, mode, why in (
            ("roots.txt", 0, NOBODY, 0o664, "owner (the file belongs to another user)"),
            ("grouped.txt", NOBODY, 0, 0o644, "group (to one the file does not have)")):
        make_file(name, OLD)(d)
        os.chown(os.path.join(d, name), owner, group)
        os.chmod(os.path.join(d, name), mode)
        before = snapshot(d)
        result = run_as(program, as_user, ["in.txt", name], d)
        message = "brellum-batch: %s: cannot replace it: the new file would change %s\n" % (name, why)
        if (result.returncode, result.stderr.decode()) != (73, message):
            faults.append("%s: status %d, %r" % (name, result.returncode, result.stderr))
        if snapshot(d) != before:
            faults.append("%s: the folder changed" % name)
    return faults


def dangling_link_makes_its_file(d):
    """OUTPUT a symbolic link to a file not yet made: the file is made where
    the link points, and the link stays."""
    make_file("in.txt", SIX)(d)
    os.mkdir(os.path.join(d, "sub"))
    os.symlink("sub/new.txt", os.path.join(d, "out.txt"))
    result = run(["--sigma", "0.05", "in.txt", "out.txt"], d)
    faults = [] if result.returncode == 0 else ["status %d %r" % (result.returncode, result.stderr)]
    if not os.path.islink(os.path.join(d, "out.txt")):
        faults.append("out.txt is no longer a link")
    if sorted(os.listdir(os.path.join(d, "sub"))) != ["new.txt"]:
        faults.append("sub holds %r" % os.listdir(os.path.join(d, "sub")))
    elif open(os.path.join(d, "sub", "new.txt"), "rb").read() != model.batch_run(SIX, sigma=0.05):
        faults.append("the link's file is not the model's output")
    return faults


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


# ------------------------------------------------------------- interrupts

def step_trace_environment(**settings):
    """The environment that preloads the step tracer (tests/tools/step_trace.cpp)."""
    environment = dict(os.environ, LD_PRELOAD=os.path.abspath(OPTIONS.preload),
                       ASAN_OPTIONS="verify_asan_link_order=0")
    environment.update(settings)
    return environment


def output_made_durable_before_the_rename(d):
    """The new file is synced to the disk before it replaces OUTPUT, and the
    folder after it, so that a crash right after the run cannot leave an
    empty OUTPUT where the old one was."""
    if not OPTIONS.preload:
        return ["needs --preload (the step tracer)"]
    make_file("in.txt", SIX)(d)
    make_file("out.txt", OLD)(d)
    trace = os.path.join(d, "..", os.path.basename(d) + ".trace")
    result = subprocess.run(command(["--sigma", "0.05", "in.txt", "out.txt"]), cwd=d, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=600, env=step_trace_environment(BRELLUM_STEP_TRACE=trace))
    with open(trace) as f:
        steps = f.read().splitlines()
    os.remove(trace)
    faults = [] if result.returncode == 0 else ["status %d %r" % (result.returncode, result.stderr)]
    pattern = [r"fsync file (\.out\.txt\.\d+-0\.tmp)", r"rename (\.out\.txt\.\d+-0\.tmp) out\.txt", r"fsync folder"]
    matches = [re.fullmatch(p, step) for p, step in zip(pattern, steps)]
    if len(steps) != 3 or not all(matches) or matches[0].group(1) != matches[1].group(1):
        faults.append("steps %r, not the new file synced, renamed, then its folder synced" % steps)
    return faults


def file_changed_between_readings(d):
    """The layout mode reads a regular file twice, to check it and to copy
    it: where the second reading finds other bytes (one digit changed as the
    file is rewound for it), the run stops with status 66 and says so, and
    OUTPUT stays as it was, with no new file left beside it."""
    if not OPTIONS.preload:
        return ["needs --preload (the step tracer)"]
    make_file("in.txt", SIX)(d)
    make_file("out.txt", OLD)(d)
    result = subprocess.run(command(["--noise-columns", "2", "--sigma", "0.05", "in.txt", "out.txt"]), cwd=d,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600,
                            env=step_trace_environment(BRELLUM_CHANGE_ON_REWIND=os.path.join(d, "in.txt")))
    faults = []
    message = ("brellum-batch: in.txt: the file changed while it was read (once to check it, once to copy it); "
               "give it again once it is complete (see INPUT MISTAKES in brellum-batch(1))\n").encode()
    if result.returncode != 66 or result.stderr != message:
        faults.append("status %d, %r" % (result.returncode, result.stderr))
    with open(os.path.join(d, "out.txt"), "rb") as f:
        if f.read() != OLD:
            faults.append("out.txt changed")
    if sorted(os.listdir(d)) != ["in.txt", "out.txt"]:
        faults.append("files left: %r" % sorted(os.listdir(d)))
    return faults


def file_cut_before_its_mistake_is_shown(d):
    """The plain mode reads a regular file once, and again from its start
    only to show where its mistake lies: where the file has been cut short
    meanwhile (to 100 bytes as it is rewound), the message cannot be made
    from the bytes that were judged, and the run stops with status 66 and
    says so, never showing other bytes."""
    if not OPTIONS.preload:
        return ["needs --preload (the step tracer)"]
    make_file("in.txt", b"".join(b"%d 0.5\r\n" % i for i in range(600)) + b"1 2 x\r\n")(d)
    result = subprocess.run(command(["--sigma", "0.05", "in.txt", "out.txt"]), cwd=d, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=600,
                            env=step_trace_environment(BRELLUM_CUT_ON_REWIND=os.path.join(d, "in.txt")))
    message = ("brellum-batch: in.txt: the file changed while it was read (once to check it, once to show its "
               "mistake); give it again once it is complete (see INPUT MISTAKES in brellum-batch(1))\n").encode()
    faults = []
    if result.returncode != 66 or result.stderr != message:
        faults.append("status %d, %r" % (result.returncode, result.stderr))
    if sorted(os.listdir(d)) != ["in.txt"]:
        faults.append("files left: %r" % sorted(os.listdir(d)))
    return faults


def wait_until_stopped(child):
    """Waits until the child has stopped itself (SIGSTOP); false if it ended."""
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and child.poll() is None:
        with open("/proc/%d/stat" % child.pid) as f:
            if f.read().rsplit(")", 1)[1].split()[0] == "T":
                return True
        time.sleep(0.005)
    return False


def interrupted_at_each_step(d):
    """SIGINT, SIGTERM and SIGHUP at the moments around the rename: right
    after the new file is synced (the old OUTPUT stays and the new file
    goes), just before and after the rename (signals wait until it is done:
    the whole new OUTPUT), and at the folder's sync. The process ends as the
    signal would end it."""
    if not OPTIONS.preload:
        return ["needs --preload (the step tracer)"]
    make_file("in.txt", PAIRS_300)(d)
    new = model.batch_run(PAIRS_300, sigma=0.05)
    faults = []
    moments = (("after fsync file", OLD), ("before rename", new), ("after rename", new), ("fsync folder", new))
    for (moment, expected), signal_number in zip(moments * 3, [signal.SIGINT] * 4 + [signal.SIGTERM] * 4 +
                                                  [signal.SIGHUP] * 4):
        make_file("out.txt", OLD)(d)
        child = subprocess.Popen(command(["--sigma", "0.05", "in.txt", "out.txt"]), cwd=d, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, env=step_trace_environment(BRELLUM_STOP_AT=moment),
                                 preexec_fn=default_interrupts)
        stopped = wait_until_stopped(child)
        child.send_signal(signal_number)
        child.send_signal(signal.SIGCONT)
        child.communicate(timeout=120)
        where = "%s at %s" % (signal.Signals(signal_number).name, moment)
        if not stopped:
            faults.append("%s: the program did not stop there" % where)
        if child.returncode != -signal_number:
            faults.append("%s: status %d" % (where, child.returncode))
        if sorted(os.listdir(d)) != ["in.txt", "out.txt"]:
            faults.append("%s: the folder holds %r" % (where, sorted(os.listdir(d))))
        elif open(os.path.join(d, "out.txt"), "rb").read() != expected:
            faults.append("%s: out.txt is neither the old nor the whole new file it should be" % where)
    return faults


def default_interrupts():
    """The interrupt signals as a shell's foreground job has them, whatever
    the test was started with (nohup, a background job)."""
    for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signal_number, signal.SIG_DFL)


def interrupted_runs_leave_nothing_behind(d):
    """A large run interrupted at many moments, while reading and while
    writing: each time the process ends as the signal would, no file is
    left beside OUTPUT, and OUTPUT is the old file or the whole new one. A
    signal ignored from the start stays ignored."""
    points = 2000000
    make_file("in.txt", b"0.001 0.5\n" * points)(d)
    make_file("out.txt", OLD)(d)
    started = time.monotonic()
    result = run(["--sigma", "0.05", "in.txt", "whole.txt"], d)
    took = time.monotonic() - started
    if result.returncode != 0:
        return ["the uninterrupted run: status %d %r" % (result.returncode, result.stderr)]
    with open(os.path.join(d, "whole.txt"), "rb") as f:
        whole = f.read()
    os.remove(os.path.join(d, "whole.txt"))
    faults = []
    signals = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
    for k in range(15):
        signal_number = signals[k % 3]
        child = subprocess.Popen(command(["--sigma", "0.05", "in.txt", "out.txt"]), cwd=d, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, preexec_fn=default_interrupts)
        time.sleep(took * k / 12)
        child.send_signal(signal_number)
        child.communicate(timeout=600)
        where = "%s after %.3f s" % (signal.Signals(signal_number).name, took * k / 12)
        if child.returncode not in (0, -signal_number):
            faults.append("%s: status %d" % (where, child.returncode))
        if sorted(os.listdir(d)) != ["in.txt", "out.txt"]:
            faults.append("%s: the folder holds %r" % (where, sorted(os.listdir(d))))
            break
        with open(os.path.join(d, "out.txt"), "rb") as f:
            now = f.read()
        if now not in (OLD, whole):
            faults.append("%s: out.txt is %d bytes, neither the old nor the whole new file" % (where, len(now)))
        if now != OLD:
            make_file("out.txt", OLD)(d)

    def ignore_interrupt():
        default_interrupts()
        signal.signal(signal.SIGINT, signal.SIG_IGN)
    child = subprocess.Popen(command(["--sigma", "0.05", "in.txt", "out.txt"]), cwd=d, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, preexec_fn=ignore_interrupt)
    time.sleep(took / 2)
    child.send_signal(signal.SIGINT)
    child.communicate(timeout=600)
    if child.returncode != 0 or open(os.path.join(d, "out.txt"), "rb").read() != whole:
        faults.append("an ignored SIGINT ended the run (status %d)" % child.returncode)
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


# ------------------------------------------------------------- Windows files

def attributes_of(d, name):
    """The attribute letters cmd's attrib shows for a file in d (A, H, R, S...)."""
    result = subprocess.run(shlex.split(OPTIONS.launcher) + ["cmd", "/c", "attrib", name], cwd=d,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=600)
    line = result.stdout.decode("ascii", "replace").splitlines()[0] if result.stdout.strip() else ""
    return "".join(sorted(set(line.split(":")[0].rsplit(" ", 1)[0]) - {" "}))


def set_attributes(d, name, *letters):
    subprocess.run(shlex.split(OPTIONS.launcher) + ["cmd", "/c", "attrib"] + ["+" + l for l in letters] + [name],
                   cwd=d, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600, check=True)


def replaced_output_keeps_its_attributes(d):
    """Windows: a replaced file keeps its hidden and system attributes and
    gets the archive one, as any changed file does; a plain file stays
    plain, and the new file, hidden while it is written, is not hidden once
    it is OUTPUT."""
    make_file("in.txt", SIX)(d)
    faults = []
    for name, letters in (("hidden.txt", ("H",)), ("system.txt", ("S", "H")), ("plain.txt", ())):
        make_file(name, OLD)(d)
        if letters:
            set_attributes(d, name, *letters)
        before = attributes_of(d, name)
        result = run(["--sigma", "0.05", "in.txt", name], d)
        after = attributes_of(d, name)
        if result.returncode != 0 or after != "".join(sorted(set(before) | {"A"})):
            faults.append("%s: status %d, attributes %r before, %r after" % (name, result.returncode, before, after))
    result = run(["--sigma", "0.05", "in.txt", "new.txt"], d)
    if result.returncode != 0 or attributes_of(d, "new.txt") != "A":
        faults.append("new.txt: status %d, attributes %r" % (result.returncode, attributes_of(d, "new.txt")))
    return faults


def read_only_attribute_refused(d):
    """Windows: a read-only OUTPUT is refused before anything is written."""
    make_file("in.txt", SIX)(d)
    make_file("out.txt", OLD)(d)
    set_attributes(d, "out.txt", "R")
    before = snapshot(d)
    result = run(["--sigma", "0.05", "in.txt", "out.txt"], d)
    faults = []
    if (result.returncode, result.stderr.decode()) != (73, text_stream("brellum-batch: out.txt: Permission denied\n")):
        faults.append("status %d, standard error %r" % (result.returncode, result.stderr))
    if snapshot(d) != before:
        faults.append("the folder changed: %r" % sorted(snapshot(d)))
    return faults


def processes_running(binary):
    """The process ids of the programs running binary (under Wine, the
    Linux processes whose command line starts with its name)."""
    found = []
    name = os.path.basename(binary).lower()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    program = f.read().split(b"\0")[0].decode(errors="replace")
            except OSError:
                continue
            if program.replace("\\", "/").lower().endswith("/" + name):
                found.append(int(entry))
    return found


def interrupted_by_ctrl_c(d):
    """Windows, under Wine: Ctrl+C (which Wine makes of SIGINT to the
    process) while the new file is written removes it, leaves OUTPUT as it
    was and ends the process with the status Ctrl+C gives, 0xC000013A (its
    low byte, 58, is what Wine hands to Linux). The process is held
    (SIGSTOP) as soon as the new file appears, so that the key comes while
    it is there."""
    make_file("in.txt", b"0.001 0.5\n" * 5000000)(d)
    make_file("out.txt", OLD)(d)
    child = subprocess.Popen(command(["--sigma", "0.05", "in.txt", "out.txt"]), cwd=d, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    held = []
    deadline = time.monotonic() + 600
    while not held and child.poll() is None and time.monotonic() < deadline:
        if any(n.startswith(".out.txt.") for n in os.listdir(d)):
            for pid in processes_running(OPTIONS.binary):
                os.kill(pid, signal.SIGSTOP)
                held.append(pid)
        time.sleep(0.002)
    for pid in held:
        os.kill(pid, signal.SIGINT)
    time.sleep(0.5)
    for pid in held:
        os.kill(pid, signal.SIGCONT)
    child.communicate(timeout=600)
    faults = [] if held else ["the new file was not seen"]
    if child.returncode != 0xC000013A & 0xFF:
        faults.append("status %d" % child.returncode)
    if sorted(os.listdir(d)) != ["in.txt", "out.txt"] or open(os.path.join(d, "out.txt"), "rb").read() != OLD:
        faults.append("the folder holds %r, out.txt %d bytes" % (sorted(os.listdir(d)),
                                                                 os.path.getsize(os.path.join(d, "out.txt"))))
    return faults


def windows_file_cases():
    return [(f.__name__, f) for f in (replaced_output_keeps_its_attributes, read_only_attribute_refused,
                                       interrupted_by_ctrl_c)]


def file_cases():
    return [(f.__name__, f) for f in (write_fails_existing_output_survives, replaced_output_keeps_its_permissions,
                                       link_stays_a_link, dangling_link_makes_its_file, permission_denied,
                                       read_only_output, replaced_output_keeps_its_owner,
                                       standard_output_on_input_refused, input_read_fails,
                                       devices_stay_devices, fifo_is_written_directly, reader_gone,
                                       output_waits_for_the_whole_input, output_made_durable_before_the_rename,
                                       file_changed_between_readings, file_cut_before_its_mistake_is_shown,
                                       interrupted_at_each_step,
                                       interrupted_runs_leave_nothing_behind)]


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


# ------------------------------------------------------------- blocks

BLOCK = 1 << 20  # the reader's block; a pipe gives less at a time


def where(data, offset, what):
    """The message of a mistake at offset, its line and column counted here."""
    line_start = data.rfind(b"\n", 0, offset) + 1
    shown = ""
    for c in data[offset:offset + 20]:
        if c in (0x0A, 0x0D):
            break
        shown += chr(c) if 0x20 <= c <= 0x7E else "\\x%02X" % c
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
    too_long = "a number longer than 349 characters"
    far = pairs_to(3 * BLOCK // 2)
    edge = pairs_to(BLOCK - 4)
    # The first block ends right after a number's 349th character.
    before_edge = b"0 1\n" * 262056 + b"\n0 "
    assert len(before_edge) + 349 == BLOCK
    rows = [
        ([], before_edge + b"7" * 350 + b" 5\n", len(before_edge), too_long),
        ([], before_edge + b"7" * 350 + b"\n", len(before_edge), too_long),
        ([], before_edge[:-2] + b" -" + b"7" * 350 + b"\n", len(before_edge) - 1, too_long),
        ([], before_edge + b"7" * 348 + b"e5 5\n", len(before_edge), too_long),
        ([], before_edge + b"0." + b"7" * 348 + b" 5\n", len(before_edge), too_long),
        ([], before_edge + b"7" * 349 + b"\n", None, None),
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
        # Comments across the block's edge, longer than a block, ending in
        # the final Ctrl+Z on either side of the edge.
        ([], edge + b"1 2 # " + b"c" * 40 + b"\n3 4 #\n", None, None),
        ([], b"#" + b"x" * (BLOCK + 10) + b"\r\n" + far, None, None),
        ([], edge + b"1 #x\n2 3\n", len(edge), "a line with 1 number, not time and amplitude pairs"),
        ([], edge + b"#" + b"z" * (BLOCK - len(edge) - 2) + b"\x1a", None, None),
        ([], edge + b"#" + b"z" * (BLOCK - len(edge) - 1) + b"\x1a", None, None),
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
    return [("mistakes_across_blocks", check), ("pipe_reads_ending_at_a_number", pipe_reads_ending_at_a_number)]


def pipe_reads_ending_at_a_number(d):
    """INPUT from a pipe written in two writes, the first read whole before
    the second is made (the test waits until the pipe holds nothing): a read
    that ends right after a number's 349th character, or right after a CR,
    decides nothing before the next bytes have come."""
    rows = [
        # first write, second write, status, standard error
        (b"1 2\n0 " + b"7" * 349, b"7 5\n", 65,
         mistake("-", 2, 3, "a number longer than 349 characters", "7" * 20)),
        (b"1 2\n0 " + b"7" * 349, b"\n", 0, ""),
        (b"1 2\n0 " + b"7" * 349, b"7\n", 65,
         mistake("-", 2, 3, "a number longer than 349 characters", "7" * 20)),
        (b"t\r", b"\n0 1\n1 2\n", 0, ""),
    ]
    faults = []
    for first, second, status, err in rows:
        read_end, write_end = os.pipe()
        arguments = ["--sigma", "1", "-", "-"] + (["--skip-lines", "1"] if first.startswith(b"t") else [])
        child = subprocess.Popen(command(arguments), cwd=d, stdin=read_end, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        os.write(write_end, first)
        waiting = array.array("i", [1])
        deadline = time.monotonic() + 60
        while waiting[0] > 0 and time.monotonic() < deadline:
            fcntl.ioctl(read_end, termios.FIONREAD, waiting)
            time.sleep(0.001)
        # Time for a reader that decides too early to end first.
        time.sleep(0.05)
        try:
            os.write(write_end, second)
        except BrokenPipeError:
            pass
        os.close(write_end)
        os.close(read_end)
        out, got_err = child.communicate(timeout=600)
        expected = model.batch_run(first + second, sigma=1.0, skip_lines=1 if first.startswith(b"t") else 0) \
            if status == 0 else b""
        if (child.returncode, got_err.decode(), out) != (status, text_stream(err), expected):
            faults.append("%r then %r: status %d, %r, %d bytes out" % (first[:8], second, child.returncode,
                                                                       got_err, len(out)))
    return faults


def main():
    global OPTIONS
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--dialogue")
    parser.add_argument("--launcher", default="")
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--preload", default="")
    parser.add_argument("--group", action="append", default=[])
    parser.add_argument("--only", action="append", default=[])
    OPTIONS = parser.parse_args()
    groups = OPTIONS.group or ["table", "identity", "files"]
    cases = []
    if "table" in groups:
        cases += table_cases() + help_and_version_cases() + block_cases() + realisation_cases()
    if "identity" in groups or "big" in groups:
        if not OPTIONS.dialogue:
            parser.error("the identity groups need --dialogue")
        for g in ("identity", "big"):
            if g in groups:
                cases += identity_cases(g)
    if "files" in groups:
        cases += windows_file_cases() if OPTIONS.windows else file_cases()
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
