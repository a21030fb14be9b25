# SPDX-License-Identifier: MIT
"""brellum-batch's layout modes against the model's own field splitting
and N-digit text: --noise-columns rewriting its columns in place and
copying every other byte (blanks, delimiters, quoted names in a header,
text columns, comments), up to sixteen channels; --series; --format at2
and its NPTS; --digits at its rounding boundaries; their mistakes (status
65, an existing OUTPUT as it was); and the example's record, in every
layout, given one noise.
"""

import os
import re

from batch_support import (AT2_NEW, AT2_OLD, COMMAS, NO_POINTS, OLD, PAIRS_300, ROOT, SEE, SERIES_EIGHT, SERIES_FIVE,
                           SERIES_VALUES, SIX, Gzipped, Model, gz, layout_mistake, model_output, run)

SIGMA_ZERO = "brellum-batch: --sigma: warning: a standard deviation of 0 adds no noise\n"
# Values at the rounding boundaries of 1, 8, 16 and 17 digits, and the
# specials, four to a line.
DIGITS_INPUT = (b"0 1.25 9.95 9.96 9.5\n1 0.125 0.1 1765584000.01 1.0000000000000075\n"
                b"2 1.0000000000000095 9.9999999999999982 0.500003814697265625 99999999.5\n"
                b"3 1e999 -1e999 0 -0\n4 4.9406564584124654e-324 1.7976931348623157e308 -2.5e-5 0.15\n"
                b"5 123456.7895 -0.999999995 9.999999949999999 1e-300\n")

# A European logger's file: ';' between the fields, decimal commas, a
# units row under the names, values with signs and exponents.
EUROPEAN_VALUES = [(b"0,00512", b"-0,00031"), (b"1,5e-3", b"-2,25E+1"), (b"-0,5", b"0"), (b"12,75", b"-0,000125"),
                   (b"3", b"-4,5e0"), (b"0,1", b",25")]
EUROPEAN = (b"# Logger 7, made up\r\ntime;ax;ay\r\ns;g;g\r\n" +
            b"".join(b"0,%02d;%s;%s\r\n" % (i, a, b) for i, (a, b) in enumerate(EUROPEAN_VALUES * 3)))
# The same values between tabs, padded to a width, no header.
TABBED = b"".join(b"%d\t%9s\t%10s\n" % (i, a, b.replace(b"E+1", b"E+01")) for i, (a, b) in enumerate(EUROPEAN_VALUES * 2))
# A logger's CSV file: the names, a units row, then the values.
LOGGER = (b"# logger 12, 100 Hz, made up\ntime,ax,ay,az\ns,g,g,g\n" +
          b"".join(b"%.2f,%.4f,%.4f,%.4f\n" % (i / 100, (i % 7 - 3) / 97, -0.998 + i % 3 / 500, (i % 5) / 41)
                   for i in range(40)))
# Fixed widths as Fortran writes them: PEER's 5E15.7 (AT2_NEW, AT2_OLD),
# 8F10.5, and columns of 11 characters after a blank.
EIGHT_F10_5 = b"".join(b"".join(b"%10.5f" % ((i * 8 + k) % 13 / 3 - 2) for k in range(8)) + b"\n" for i in range(4))
ELEVEN_WIDE = b"".join(b"%6.2f %11.6f %11.4E\n" % (i / 50, (i % 9 - 4) / 7, (i % 4 - 1.5) / 70) for i in range(25))
with open(os.path.join(ROOT, "examples", "elcentro_1940_ns_older.at2"), "rb") as _f:
    AT2_EXAMPLE_OLDER = _f.read()


def unchanged(label, count, values):
    """The warning of a channel whose values mostly come back unchanged in
    their own notation."""
    return ("brellum-batch: in.txt%s: warning: %d of the %d values come back unchanged in their own notation: the "
            "noise lies below the last digit it keeps (give --digits N to write N significant digits)\n"
            % (", " + label if label else "", count, values))


def misfit(line, field, column, text, width, blank=True):
    """The message of a noisy value wider than its field (--keep-notation)."""
    return ('brellum-batch: in.txt: line %d, field %d, column %d: the noisy value %s of realisation 0 does not fit '
            "the field's %d characters%s" % (line, field, column, text, width, " with a blank before it" if blank
                                             else "") + SEE)


# Rows of the table (batch_table.py says what a row holds).
ROWS = [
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

    # Decimal commas (--decimal-comma), read and written, with ';', tabs and
    # blanks between the fields; the advice where they are not asked for.
    ("layout_decimal_comma_semicolons", ["--header-lines", "2", "--delimiter", ";", "--decimal-comma",
                                         "--noise-columns", "ax,ay", "--sigma", "0.01", "in.txt", "out.txt"],
     EUROPEAN, 0, "", Model(columns=[b"ax", b"ay"], header_lines=2, delimiter=b";", decimal_comma=True, sigma=0.01)),
    ("layout_decimal_comma_tabs_digits", ["--noise-columns", "3,2", "--delimiter", "tab", "--decimal-comma", "--digits",
                                          "12", "--relative", "0.1", "--realisation", "5", "in.txt", "out.txt"],
     TABBED, 0, "", Model(columns=[3, 2], delimiter=b"\t", decimal_comma=True, digits=12, relative=0.1,
                          realisation=5)),
    ("series_decimal_comma_blanks", ["--series", "--decimal-comma", "--skip-lines", "1", "--sigma", "0.5", "in.txt",
                                     "out.txt"], b"acc (g)\n" + b"  ".join(v for pair in EUROPEAN_VALUES for v in pair),
     0, "", Model(series=True, decimal_comma=True, skip_lines=1, sigma=0.5)),
    ("layout_decimal_comma_not_given", ["--header-lines", "2", "--delimiter", ";", "--noise-columns", "ax,ay", "--sigma",
                                        "1", "in.txt", "out.txt"], EUROPEAN, 65,
     layout_mistake(4, 2, 6, "not a number", "0,00512;-0,00031", "decimal commas? give --decimal-comma"), OLD),
    ("layout_decimal_comma_no_delimiter", ["--skip-lines", "3", "--noise-columns", "2", "--sigma", "1", "in.txt",
                                           "out.txt"], EUROPEAN, 65,
     'brellum-batch: in.txt: --noise-columns: column 2, but line 4 has 1 field: "0,00;0,00512;-0,0003" (decimal '
     "commas? give --delimiter ; --decimal-comma; see INPUT MISTAKES in brellum-batch(1))\n", OLD),
    ("series_decimal_comma_without_delimiter", ["--series", "--sigma", "1", "in.txt", "out.txt"], b"0,5;-1,25\n", 65,
     layout_mistake(1, 1, 1, "not a number", "0,5;-1,25", "decimal commas? give --delimiter ; --decimal-comma"), OLD),
    ("layout_decimal_point_with_decimal_comma", ["--noise-columns", "2", "--decimal-comma", "--sigma", "1", "in.txt",
                                                 "out.txt"], b"0 0,5\n1 1.25\n", 65,
     layout_mistake(2, 2, 3, "not a number", "1.25", "decimal points? leave out --decimal-comma"), OLD),

    # A header of several lines (--header-lines N): the names from the
    # first that holds anything, the others (units, descriptions) copied,
    # blank and comment lines among them not counted.
    ("layout_units_row_copied",   ["--header-lines", "2", "--delimiter", ",", "--noise-columns", "ax,az", "--relative",
                                   "0.1", "in.txt", "out.txt"], LOGGER, 0, "",
     Model(columns=[b"ax", b"az"], header_lines=2, delimiter=b",", relative=0.1)),
    ("layout_header_lines_past_blank_and_comment", ["--header-lines", "3", "--noise-columns", "ax", "--sigma", "0.1",
                                                    "in.txt", "out.txt"],
     b"time ax\n\n# then units and a note\ns g\n\"sensor 5\" in a \"box\n0 1\n1 2\n2 -3\n", 0, "",
     Model(columns=[b"ax"], header_lines=3, sigma=0.1)),
    ("layout_units_row_with_header", ["--header", "--delimiter", ",", "--noise-columns", "ax,ay,az", "--sigma", "1",
                                      "in.txt", "out.txt"], LOGGER, 65,
     layout_mistake(3, 2, 3, "not a number", "g,g,g", "a units row under the names? give --header-lines 2"), OLD),
    # A units row that holds a number in every noise column is the first
    # line of values: refused, never copied as a header; a number in some
    # of them is a unit.
    ("layout_units_row_of_numbers", ["--header-lines", "2", "--delimiter", ",", "--noise-columns", "ay,ax", "--snr",
                                     "20", "in.txt", "out.txt"], b"time,ax,ay\r\n0.00,0.5,-0.25\r\n0.01,0.75,5e-1\r\n",
     65, 'brellum-batch: in.txt: line 2: a units row of numbers (every noise column holds one): "0.00,0.5,-0.25" '
     "(values, not units? give --header-lines 1; see INPUT MISTAKES in brellum-batch(1))\n", OLD),
    ("layout_units_row_of_decimal_commas", ["--header-lines", "3", "--delimiter", ";", "--decimal-comma",
                                            "--noise-columns", "2", "--sigma", "1", "in.txt", "out.txt"],
     b"t;a\ns;g\n# then\n0;1,5\n1;2\n", 65,
     'brellum-batch: in.txt: line 4: a units row of numbers (every noise column holds one): "0;1,5" (values, not '
     "units? give --header-lines 2; see INPUT MISTAKES in brellum-batch(1))\n", OLD),
    ("layout_units_row_with_a_number_copied", ["--header-lines", "2", "--noise-columns", "2,3", "--sigma", "0.1",
                                               "in.txt", "out.txt"], b"t a b\ns 1 g\n0 1 2\n1 2 3\n", 0, "",
     Model(columns=[2, 3], header_lines=2, sigma=0.1)),
    ("layout_second_units_row",   ["--header-lines", "2", "--noise-columns", "3", "--sigma", "1", "in.txt", "out.txt"],
     b"t a b\ns g g\n- (raw) (filtered)\n0 1 2\n", 65,
     layout_mistake(3, 3, 9, "not a number", "(filtered)", "a units row under the names? give --header-lines 3"),
     OLD),

    # Each number in its own notation (--keep-notation): its width, form and
    # digits, for Fortran's fixed formats; a value that cannot fit is
    # refused, OUTPUT as it was.
    ("at2_keep_notation_5e15_7",  ["--format", "at2", "--keep-notation", "--sigma", "0.002", "in.txt", "out.txt"],
     AT2_NEW, 0, "", Model(series=True, at2=True, keep_notation=True, sigma=0.002)),
    ("at2_keep_notation_example", ["--format", "at2", "--keep-notation", "--relative", "0.1", "--realisation", "3",
                                   "in.txt", "out.txt"], AT2_EXAMPLE_OLDER, 0, "",
     Model(series=True, at2=True, keep_notation=True, relative=0.1, realisation=3)),
    ("series_keep_notation_8f10_5", ["--series", "--keep-notation", "--sigma", "0.2", "in.txt", "out.txt"],
     EIGHT_F10_5, 0, "", Model(series=True, keep_notation=True, sigma=0.2)),
    ("layout_keep_notation_eleven_wide", ["--noise-columns", "3,2", "--keep-notation", "--sigma", "0.004", "in.txt",
                                          "out.txt"], ELEVEN_WIDE, 0, "",
     Model(columns=[3, 2], keep_notation=True, sigma=0.004)),
    # Most of these values keep their text: the noise lies below the last
    # digit their notation keeps, and each column says so.
    ("layout_keep_notation_decimal_comma", ["--noise-columns", "2,3", "--delimiter", "tab", "--decimal-comma",
                                            "--keep-notation", "--sigma", "0.001", "in.txt", "out.txt"], TABBED, 0,
     unchanged("column 2", 8, 12) + unchanged("column 3", 8, 12),
     Model(columns=[2, 3], delimiter=b"\t", decimal_comma=True, keep_notation=True, sigma=0.001)),
    ("layout_keep_notation_noise_below_the_last_digit", ["--keep-notation", "--noise-columns", "2", "--sigma", "0.02",
                                                         "in.txt", "out.txt"],
     b"0.00  1.2\n0.01  1.5\n0.02 -0.3\n0.03  0.8\n", 0, unchanged("column 2", 4, 4),
     b"0.00  1.2\n0.01  1.5\n0.02 -0.3\n0.03  0.8\n"),
    # A text that needs more room takes the blanks before it, one kept
    # (tabs among them, as between a record's columns); past them it grows
    # where it touches no neighbour: in a field between delimiters, at a
    # line's start.
    ("layout_keep_notation_takes_blanks_and_tabs", ["--noise-columns", "2", "--keep-notation", "--sigma", "0.004",
                                                    "in.txt", "out.txt"],
     b"".join(b"%.6f \t %.6f \n" % (i / 50, (i % 5 - 2) / 1000) for i in range(20)), 0, "",
     Model(columns=[2], keep_notation=True, sigma=0.004)),
    ("layout_keep_notation_grows_between_delimiters", ["--noise-columns", "2,3", "--delimiter", ",",
                                                       "--keep-notation", "--sigma", "0.7", "in.txt", "out.txt"],
     b"".join(b"%d,0.5,%d.25\r\n" % (i, i % 3) for i in range(12)), 0, "",
     Model(columns=[2, 3], delimiter=b",", keep_notation=True, sigma=0.7)),
    ("series_keep_notation_grows_at_a_lines_start", ["--series", "--keep-notation", "--sigma", "0.5", "in.txt",
                                                     "out.txt"], b"0.25 0.5\n0.75\n 1.0\n", 0, "",
     Model(series=True, keep_notation=True, sigma=0.5)),
    # Padded with vertical tabs, which are no blanks: the value keeps its
    # place after them (found by fuzz_batch: it was lost).
    ("layout_keep_notation_after_vertical_tabs", ["--noise-columns", "3", "--keep-notation", "--delimiter", "tab",
                                                  "--sigma", "0.3", "in.txt", "out.txt"],
     b"0\t1\t    \x0b\x0b\x0b0\n1\t2\t    \x0b\x0b\x0b2\n2\t3\t 0\n3\t4\t 5\n", 0, unchanged("column 3", 4, 4),
     Model(columns=[3], delimiter=b"\t", keep_notation=True, sigma=0.3)),
    # Two points get -S and +S: -99.99999 - 0.5 takes ten characters, and
    # the first column is the value's neighbour.
    ("layout_keep_notation_value_does_not_fit", ["--noise-columns", "2", "--keep-notation", "--sigma", "0.5",
                                                 "in.txt", "out.txt"],
     b"0 -99.99999\n1 -99.99999\n", 65, misfit(1, 2, 3, "-100.49999", 10), OLD),
    ("layout_keep_notation_no_blank_before_it", ["--noise-columns", "2", "--keep-notation", "--sigma", "0.7",
                                                 "in.txt", "out.txt"], b"0\x0b0.5\n1\x0b0.5\n", 65,
     misfit(1, 2, 3, "-0.2", 3, blank=False), OLD),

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
     b"a NPTS\nb\nc\nNPTS= 2\n.1 .2\n", 0, unchanged(None, 2, 2), Model(series=True, at2=True, sigma=0.01)),
    # Each value keeps its notation and width without --digits, so that a
    # fixed-format reader reads the copy as the record; --digits N gives
    # the tool's own text; a value that cannot fit its fixed field is
    # refused, as with --keep-notation.
    ("at2_digits_gives_the_tools_text", ["--format", "at2", "--digits", "8", "--sigma", "0.01", "in.txt", "out.txt"],
     AT2_NEW, 0, "", Model(series=True, at2=True, digits=8, sigma=0.01)),
    ("at2_value_does_not_fit", ["--format", "at2", "--sigma", "1000", "in.txt", "out.txt"],
     b"T\nX\nG\nNPTS= 2, DT= .02\n   0.006300   0.003640\n", 65,
     misfit(5, 1, 4, "-999.993700", 11), OLD),
    ("at2_npts_without_count",    ["--format", "at2", "--sigma", "0.01", "in.txt", "out.txt"],
     AT2_NEW.replace(b"NPTS=   13,", b"NPTS= 13.0,"), 65,
     'brellum-batch: in.txt: --format at2: line 4 holds NPTS but no count of values: "NPTS= 13.0, DT=   .0" (see '
     "INPUT MISTAKES in brellum-batch(1))\n", OLD),
    ("at2_values_run_together",   ["--format", "at2", "--sigma", "0.01", "in.txt", "out.txt"],
     AT2_NEW.replace(b"  -.3640000E-02", b"-.3640000E-02"), 65,
     layout_mistake(5, 1, 4, "numbers run together (no white space between them)", ".6300000E-02-.364000",
                    "separate them with a blank"), OLD),

    # Each layout from a compressed INPUT, its mistakes placed in its text.
    ("gzip_columns_by_name",      ["--header", "--delimiter", ";", "--noise-columns", "az,ax", "--sigma", "0.05",
                                   "in.txt", "out.csv.gz"],
     gz(b"t;ax;az\r\n" + b"".join(b"%d;%d.5;-%d\r\n" % (i, i % 7, i % 3) for i in range(40))), 0, "",
     Gzipped(Model(columns=[b"az", b"ax"], header=True, delimiter=b";", sigma=0.05))),
    ("gzip_series",               ["--series", "--skip-lines", "2", "--sigma", "0.05", "in.txt", "out.txt"],
     gz(SERIES_FIVE), 0, "", Model(series=True, skip_lines=2, sigma=0.05)),
    ("gzip_at2",                  ["--format", "at2", "--snr", "20", "in.txt", "out.txt"], gz(AT2_OLD), 0, "",
     Model(series=True, at2=True, snr=20.0)),
    ("gzip_layout_mistake",       ["--noise-columns", "2", "--sigma", "1", "in.txt", "out.txt"], gz(b"0 1\n1 x 2\n"),
     65, layout_mistake(2, 2, 3, "not a number", "x 2"), OLD),
    # Where the loggers' options meet gzip and --snr: a units row over a
    # channel with an offset, decimal commas, values kept in their notation
    # (one that does not fit placed in the compressed record's text).
    ("gzip_units_row_snr",        ["--header-lines", "2", "--delimiter", ",", "--noise-columns", "ax,ay", "--snr", "20",
                                   "in.txt", "out.csv.gz"], gz(LOGGER), 0, "",
     Gzipped(Model(columns=[b"ax", b"ay"], header_lines=2, delimiter=b",", snr=20.0))),
    ("gzip_decimal_comma_snr",    ["--header-lines", "2", "--delimiter", ";", "--decimal-comma", "--noise-columns",
                                   "ay,ax", "--snr", "0", "in.txt", "out.txt"], gz(EUROPEAN), 0, "",
     Model(columns=[b"ay", b"ax"], header_lines=2, delimiter=b";", decimal_comma=True, snr=0.0)),
    ("gzip_at2_keep_notation_snr", ["--format", "at2", "--keep-notation", "--snr", "40", "in.txt", "out.at2.gz"],
     gz(AT2_NEW), 0, "", Gzipped(Model(series=True, at2=True, keep_notation=True, snr=40.0))),
    ("layout_keep_notation_decimal_comma_snr", ["--noise-columns", "3,2", "--delimiter", "tab", "--decimal-comma",
                                                "--keep-notation", "--snr", "20", "in.txt", "out.txt"], TABBED, 0, "",
     Model(columns=[3, 2], delimiter=b"\t", decimal_comma=True, keep_notation=True, snr=20.0)),
    ("gzip_keep_notation_does_not_fit", ["--noise-columns", "2", "--keep-notation", "--sigma", "0.5", "in.txt",
                                         "out.txt"], gz(b"# cut\n0 -99.99999\n1 -99.99999\n"), 65,
     misfit(2, 2, 3, "-100.49999", 10), OLD),
]


def example_records_get_one_noise(d):
    """The example's record as a PEER file in both header layouts (with
    --digits 8, the tool's text) and as a series gives the model's output,
    and the same noisy values as its amplitudes with --noise-columns 2."""
    faults = []
    examples = os.path.join(ROOT, "examples")
    texts = {}
    for name, arguments, options in [
            ("elcentro_1940_ns.at2", ["--format", "at2", "--digits", "8"], {"series": True, "at2": True, "digits": 8}),
            ("elcentro_1940_ns_older.at2", ["--format", "at2", "--digits", "8"],
             {"series": True, "at2": True, "digits": 8}),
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


def logger_examples_get_the_three_axes_noise(d):
    """The example's logger files (a units row; ';' and decimal commas)
    hold the three-channel example's values, and each gets its noise value
    for value: the same channels, the same standard deviations."""
    examples = os.path.join(ROOT, "examples")
    noisy = {}
    for name, arguments in [
            ("elcentro_1940_three_axes.csv", ["--header", "--delimiter", ",", "--noise-columns", "2,3,4"]),
            ("elcentro_1940_logger.csv", ["--header-lines", "2", "--delimiter", ",", "--noise-columns", "ax,ay,az"]),
            ("elcentro_1940_european.csv", ["--header-lines", "2", "--delimiter", ";", "--decimal-comma",
                                            "--noise-columns", "ax,ay,az"])]:
        result = run(arguments + ["--snr", "20", os.path.join(examples, name), "-"], d)
        if result.returncode != 0 or result.stderr:
            return ["%s: status %d, %r" % (name, result.returncode, result.stderr)]
        values = re.findall(rb"-?[0-9][.,][0-9]{7}e[+-][0-9]{3}", result.stdout)
        noisy[name] = [v.replace(b",", b".") for v in values]
    if len(noisy["elcentro_1940_three_axes.csv"]) != 303 or len(set(map(tuple, noisy.values()))) != 1:
        return ["the noisy values differ between the files: %s" % {n: len(v) for n, v in noisy.items()}]
    return []


def layout_cases():
    return [(f.__name__, f) for f in (example_records_get_one_noise, logger_examples_get_the_three_axes_noise)]
