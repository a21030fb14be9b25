# SPDX-License-Identifier: MIT
"""How brellum-batch reads INPUT in its plain mode: skipped lines, pairs
across lines, line ends, a final Ctrl+Z, inputs without points, comments,
byte-order marks, and every input mistake with its line, column and advice
(status 65, an existing OUTPUT as it was); mistakes and ends past the
reader's first block and across a pipe's reads; a regular file that changes
while it is read, a read that fails, and a record larger than memory.
"""

import array
import fcntl
import os
import subprocess
import termios
import time

from batch_support import (ABSENT, COMMAS, GZIP_PAST_THE_CAP, NO_POINTS, OLD, OPTIONS, PAIRS_300, SIX, Gzipped, Model,
                           columns, command, gz, gzip_faults, gzip_place, layout_mistake, make_file, mistake, model, run,
                           step_trace_environment, text_stream)


def gzip_mistake(stream, what, advice):
    line, column = gzip_place(stream)
    return ("brellum-batch: in.txt: line %d, column %d: the gzip stream is %s (%ssee INPUT MISTAKES in "
            "brellum-batch(1))\n" % (line, column, what, advice))


CUT_SHORT = "cut short here: its text stops before its end"
CUT_ADVICE = "compress or copy the file again; "
DAMAGED = "damaged here: its text does not inflate past this place, or fails its check"
# A gzip stream with its check changed: its text all inflates, and fails.
GZIP_BAD_CHECK = gz(SIX)[:-8] + bytes([gz(SIX)[-8] ^ 1]) + gz(SIX)[-7:]

# Rows of the table (batch_table.py says what a row holds).
ROWS = [
    # Reading options, line ends and a final Ctrl+Z.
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
    # No points: 65, unless --allow-empty.
    ("skip_lines_past_the_end",   ["--skip-lines", "5", "--sigma", "0.05", "in.txt", "out.txt"], b"time\namplitude\n",
     65, NO_POINTS, OLD),
    ("empty_input",               ["--sigma", "0.05", "in.txt", "out.txt"],            b"",   65, NO_POINTS, OLD),
    ("blank_input",               ["--sigma", "0.05", "-", "out.txt"],                 None,  65,
     NO_POINTS.replace("in.txt", "-"), ABSENT),
    ("skip_lines_past_the_end_allowed", ["--allow-empty", "--skip-lines", "5", "--sigma", "0.05", "in.txt", "out.txt"],
     b"time\namplitude\n", 0, "brellum-batch: in.txt: warning: no points; OUTPUT is empty\n", b""),
    ("empty_input_allowed",       ["--sigma", "0.05", "--allow-empty", "in.txt", "out.txt"], b"", 0,
     "brellum-batch: in.txt: warning: no points; OUTPUT is empty\n", b""),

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
    # Decimal commas in fields separated by ';' or tabs: a European logger's.
    ("decimal_commas_semicolons", ["--sigma", "1", "in.txt", "out.txt"],               b"t;a\n0,5;-1,25\n", 65,
     mistake("in.txt", 1, 1, "not a number", "t;a",
             "decimal commas? give --noise-columns N --delimiter ; --decimal-comma"), OLD),
    ("decimal_commas_tabs",       ["--sigma", "1", "in.txt", "out.txt"],               b"0,5\t-1,25\n", 65,
     mistake("in.txt", 1, 1, "numbers run together (no white space between them)", "0,5\\x09-1,25",
             "decimal commas? give --noise-columns N --decimal-comma"), OLD),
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

    # gzip: an INPUT compressed (told by its first two bytes, whatever its
    # name) is read as the text it holds, members one after the other, its
    # mistakes placed in that text; OUTPUT is compressed where its name ends
    # in .gz, in any case, and standard output never is. A stream cut short,
    # damaged, followed by other bytes or inflating past 2 GiB is 65.
    ("gzip_pairs",                ["--sigma", "0.05", "in.txt", "out.txt"],            gz(SIX), 0, "", Model(sigma=0.05)),
    ("gzip_pairs_skip_lines_crlf_bom", ["--skip-lines", "1", "--relative", "0.1", "in.txt", "out.txt"],
     gz(b"\xef\xbb\xbft a\r\n" + PAIRS_300), 0, "", Model(relative=0.1, skip_lines=1)),
    ("gzip_members_one_after_the_other", ["--sigma", "0.05", "in.txt", "-"],         gz(SIX[:9]) + gz(SIX[9:]), 0, "",
     Model(sigma=0.05)),
    ("gzip_mistake_placed_in_its_text", ["--sigma", "1", "in.txt", "out.txt"],        gz(b"0 1\r\n1 2\r\n2 3 x\n"), 65,
     mistake("in.txt", 3, 5, "not a number", "x"), OLD),
    ("gzip_output",               ["--sigma", "0.05", "in.txt", "out.txt.gz"],         SIX,   0,  "",
     Gzipped(Model(sigma=0.05))),
    ("gzip_in_and_out_any_case",  ["--sigma", "0.05", "in.txt", "out.txt.GZ"],         gz(PAIRS_300), 0, "",
     Gzipped(Model(sigma=0.05))),
    ("gzip_empty_output",         ["--allow-empty", "--sigma", "1", "in.txt", "out.gz"], gz(b""), 0,
     "brellum-batch: in.txt: warning: no points; OUTPUT is empty\n", Gzipped(b"")),
    ("gzip_only_its_magic",       ["--sigma", "1", "in.txt", "out.txt"],               b"\x1f\x8b", 65,
     gzip_mistake(b"\x1f\x8b", CUT_SHORT, CUT_ADVICE), OLD),
    ("gzip_cut_short_in_its_data", ["--sigma", "1", "in.txt", "out.txt"],              gz(PAIRS_300)[:700], 65,
     gzip_mistake(gz(PAIRS_300)[:700], CUT_SHORT, CUT_ADVICE), OLD),
    ("gzip_cut_short_in_its_check", ["--sigma", "1", "in.txt", "out.txt"],             gz(SIX)[:-3], 65,
     gzip_mistake(gz(SIX)[:-3], CUT_SHORT, CUT_ADVICE), OLD),
    ("gzip_check_fails",          ["--sigma", "1", "in.txt", "out.txt"],               GZIP_BAD_CHECK, 65,
     gzip_mistake(GZIP_BAD_CHECK, DAMAGED, ""), OLD),
    ("gzip_data_damaged",         ["--sigma", "1", "in.txt", "out.txt"],               gz(SIX)[:10] + b"\xff" * 8, 65,
     gzip_mistake(gz(SIX)[:10] + b"\xff" * 8, DAMAGED, ""), OLD),
    ("gzip_followed_by_other_bytes", ["--sigma", "1", "in.txt", "out.txt"],            gz(SIX) + b"0 1\n", 65,
     gzip_mistake(gz(SIX), DAMAGED, ""), OLD),
    ("gzip_past_the_cap",         ["--sigma", "1", "in.txt", "out.txt"],               GZIP_PAST_THE_CAP, 65,
     "brellum-batch: in.txt: the gzip stream inflates to more than 2,147,483,648 bytes (2 GiB), the most a "
     "compressed record may hold (decompress it first; see INPUT MISTAKES in brellum-batch(1))\n", OLD),
]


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
        # The first bytes, which tell a compressed INPUT, one at a time.
        (b"0", b" 1\n1 2\n", 0, ""),
        (gz(SIX)[:1], gz(SIX)[1:], 0, ""),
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


# ------------------------------------------------------------- files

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


def gzip_output_is_the_same_every_run(d):
    """Two runs give the same compressed bytes (no time stamp, no name), for
    each realisation of --realisations, from a compressed INPUT on standard
    input too."""
    make_file("in.txt", gz(PAIRS_300))(d)
    faults = []
    outputs = []
    for source in ("in.txt", "-"):
        for _ in range(2):
            result = run(["--noise-columns", "2", "--realisations", "3-4", "--sigma", "0.05", source,
                          "out_{K}.txt.gz"], d, stdin=gz(PAIRS_300))
            if result.returncode != 0 or result.stderr:
                faults.append("status %d, %r" % (result.returncode, result.stderr))
            outputs.append([open(os.path.join(d, "out_%d.txt.gz" % k), "rb").read() for k in (3, 4)])
    if any(written != outputs[0] for written in outputs):
        faults.append("the runs wrote other bytes")
    for k, written in zip((3, 4), outputs[0]):
        faults += gzip_faults(written, model.layout_run(PAIRS_300, columns=[2], sigma=0.05, realisation=k))
    return faults


def record_larger_than_memory(d):
    """A record whose values and noise need more memory than can be had
    (the address space limited to 384 MiB in the child, about 250 MiB past
    what the program holds from its start; 16 Mi values, about 26 bytes
    each) is refused with status 71 and its message, never with the C++
    runtime's abort: a series of seeded noise from a regular file, and 16
    columns of the classic noise from a pipe, whose bytes are kept too. No
    OUTPUT is made."""
    import resource
    limit = 384 << 20

    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))

    with open(os.path.join(d, "in.txt"), "wb") as f:
        f.write((b" ".join([b"1"] * 16) + b"\n") * (1 << 20))
    message = ("brellum-batch: %s: not enough memory for the record and its noise (each value of a noise column "
               "takes about 26 bytes; see EXIT STATUS in brellum-batch(1))\n")
    every_column = ",".join(str(c) for c in range(1, 17))
    faults = []
    for arguments, name in ((["--series", "--seed", "7", "--sigma", "1", "in.txt", "out.txt"], "in.txt"),
                            (["--noise-columns", every_column, "--sigma", "1", "-", "out.txt"], "-")):
        with open(os.path.join(d, "in.txt"), "rb") as given:
            result = subprocess.run(command(arguments), cwd=d, stdin=given if name == "-" else subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600,
                                    preexec_fn=limited)
        if (result.returncode, result.stderr) != (71, (message % name).encode()):
            faults.append("%s: status %d, %r" % (" ".join(arguments), result.returncode, result.stderr[:300]))
        if sorted(os.listdir(d)) != ["in.txt"]:
            faults.append("%s: files left: %r" % (" ".join(arguments), sorted(os.listdir(d))))
    return faults


def file_cases():
    # The sanitizers' runtime holds more address space than the limit of
    # record_larger_than_memory.
    larger_than_memory = () if OPTIONS.sanitized else (record_larger_than_memory,)
    return [(f.__name__, f) for f in (input_read_fails, file_changed_between_readings,
                                       file_cut_before_its_mistake_is_shown, gzip_output_is_the_same_every_run)
            + larger_than_memory]
