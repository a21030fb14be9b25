# SPDX-License-Identifier: MIT
"""The dialogue's texts as the tool prints them, byte for byte, and the
small runner the end-to-end scripts share: each case in a fresh directory,
one line per case, a closing count.

Imported by run_e2e.py, stream_test.py, key_wait_test.py and the Wine
tests; nothing here runs the tool.
"""

import sys
import tempfile

BANNER = (
    "\n "
    "\n brellum   ver 1.3   April 18, 2007\n"
    "\n by the brellum developers"
    "\n Email: brellum@example.org "
    "\n "
    "\n This program adds white noise to a time history. \n"
)
ASK_IN = "\n Enter the input filename: \n"
RETRY_IN = "\n Please enter the input filename: \n"
ASK_OUT = "\n Enter the output filename: \n"
RETRY_OUT = "\n Please enter the output filename: \n"
ASK_SIGMA = "\n Enter standard deviation: \n"
TOO_LONG = "\n File name longer than 259 characters. \n"
NO_MORE = "\n No more input: the run ends. \n"
PRESS = "\n Press any key to exit."


def opened(name):
    return " File: %s opened. \n" % name


def in_failed(name):
    return "\n Failed to open file: %s \n" % name


def out_failed(name):
    return " Failed to open file: %s \n" % name


def same_file(name):
    return " The output file is the input file: %s \n" % name


def last(count):
    return "\n last=%d \n" % count


def closing(name):
    return (
        "\n\n The output file is: %s \n" % name
        + "\n The output file has two columns:  time(sec) and amplitude."
        + "\n Please call this file into your own plotting program.\n\n"
    )


def write_failed(name):
    return "\n Failed to write file: %s \n" % name


def run_named_cases(cases, prepare=None):
    """Runs each (name, run) pair, run(work_dir) returning a list of faults,
    in a fresh temporary directory (prepare(work_dir) first, if given).
    Prints one line per case and the count; returns the exit status."""
    passed = failed = 0
    for name, run_case in cases:
        with tempfile.TemporaryDirectory() as work_dir:
            if prepare is not None:
                prepare(work_dir)
            faults = run_case(work_dir)
        if faults:
            failed += 1
            print("FAIL %s: %s" % (name, "; ".join(faults)))
        else:
            passed += 1
            print("ok   %s" % name)
        sys.stdout.flush()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0
