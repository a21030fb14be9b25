# SPDX-License-Identifier: MIT
"""brellum-batch's table of command lines, gathered from the tables of the
concerns (the ROWS of each batch_*_test.py module), and the check of one
row: its exit status, exact standard error and OUTPUT (or standard
output) against the model, and no other file changed or left.

A row is (name, arguments, input in.txt (None: none), expected status,
expected standard error, expected OUTPUT file (bytes, Model, ABSENT,
Gzipped(bytes or Model): a gzip stream of that text, or None: not checked)
or, for OUTPUT "-", standard output). A row that expects OLD finds out.txt
holding OLD before the run. Other files and folders of a
row: its module's EXTRA_FILES and DIRECTORIES; OUTPUT where it is not the
last argument: OUTPUT_NAMES.

tests/tools/compare_builds.py and tests/python/test_invariant.py read the
table too, to run its rows through two builds and the Python package.
"""

import os

import batch_command_line_test
import batch_input_test
import batch_layouts_test
import batch_noise_test
import batch_permissions_test
import batch_realisations_test
from batch_support import (ABSENT, OLD, Gzipped, Model, gzip_faults, make_file, model_output, run, snapshot,
                           text_stream)

CONCERNS = [batch_noise_test, batch_command_line_test, batch_input_test, batch_layouts_test,
            batch_realisations_test, batch_permissions_test]


def gathered(table_name):
    """The dictionaries named table_name of every concern, merged."""
    merged = {}
    for concern in CONCERNS:
        merged.update(getattr(concern, table_name, {}))
    return merged


TABLE = [row for concern in CONCERNS for row in concern.ROWS]
# Files a row needs besides in.txt and out.txt.
EXTRA_FILES = gathered("EXTRA_FILES")
# OUTPUT where it is not the last argument.
OUTPUT_NAMES = gathered("OUTPUT_NAMES")
# Folders a row needs.
DIRECTORIES = gathered("DIRECTORIES")
# A row's name says which check failed: no two rows share one.
assert len({row[0] for row in TABLE}) == len(TABLE), "a row's name is in the table twice"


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
        compressed = isinstance(want, Gzipped)
        expected = want.want if compressed else want
        if isinstance(expected, Model):
            source = data if data is not None else next(iter(EXTRA_FILES[name].values()))
            expected = model_output(source, expected.options)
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
            elif compressed:
                faults += gzip_faults(after.get(out_name), expected)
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
