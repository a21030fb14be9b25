# SPDX-License-Identifier: MIT
"""python3 -m brellum.study: a study from the command line, with
brellum-batch's option names.

    python3 -m brellum.study RECORD... --realisations A-B --sigma S -o PATTERN

Exit status: 0 every task done (with --verify: every output matches the
manifest); 1 tasks failed (each listed with its reason; the others are
written), or with --verify outputs that do not match; 64 a wrong command
line, or a study refused before it began (names that clash, an output that
is a record's file under any name, a folder that holds a study with other
options or one that runs); 73 the study's folder
or manifest cannot be made or written; 130 Ctrl+C."""

import argparse
import inspect
import sys

import brellum

from . import StudyFailed, StudyRefused, study
from .progress import PREFIX, complain
from .task import os_failure_text

USAGE_STATUS = 64
FAILED_STATUS = 1
CANNOT_CREATE_STATUS = 73
INTERRUPTED_STATUS = 130


def _realisations(text: str) -> range:
    first, dash, last = text.partition("-")
    try:
        if not dash:
            return range(int(first), int(first) + 1)
        if int(first) > int(last):
            raise ValueError
        return range(int(first), int(last) + 1)
    except ValueError:
        raise argparse.ArgumentTypeError("%r is not a realisation K or a range A-B of them" % text) from None


def _columns(text: str) -> list:
    return [int(entry) if entry.isdigit() else entry for entry in text.split(",")]


def _delimiter(text: str) -> str:
    return "\t" if text == "tab" else text


# brellum-batch's options for a record and its noise, as the keywords of
# brellum.rewrite: (option, keyword, what it takes, metavar, help). Each is
# offered where brellum.rewrite takes its keyword.
_RECORD_OPTIONS = [
    ("--sigma", "sigma", float, "S", "the noise's standard deviation, in the units of the amplitudes"),
    ("--relative", "relative", float, "F", "the standard deviation F times the amplitudes' root mean square"),
    ("--snr", "snr", float, "DB", "the standard deviation for a signal-to-noise ratio of DB decibels"),
    ("--seed", "seed", int, "S", "seeded noise of seed S"),
    ("--noise-columns", "columns", _columns, "LIST", "the layout mode: the columns (numbers, or names with "
                                                      "--header) that get noise"),
    ("--header", "header", None, None, "the first line read names the columns"),
    ("--header-lines", "header_lines", int, "N", "a header of N lines: the names, then lines copied as they "
                                                 "stand (units)"),
    ("--delimiter", "delimiter", _delimiter, "D", "fields separated by D: , ; or tab"),
    ("--series", "series", None, None, "a record of one series"),
    ("--format", "format", str, "at2", "a PEER .AT2 record"),
    ("--decimal-comma", "decimal_comma", None, None, "the noise columns written with a decimal comma, 0,5"),
    ("--keep-notation", "keep_notation", None, None, "each noisy value in the notation and width of the "
                                                      "number it replaces"),
    ("--digits", "digits", int, "N", "the noisy values with N significant digits (1 to 17)"),
    ("--skip-lines", "skip_lines", int, "N", "the first N lines passed over"),
    ("--pairs-across-lines", "pairs_across_lines", None, None, "pairs spread over lines on purpose"),
    ("--allow-empty", "allow_empty", None, None, "a record without points is written, not refused"),
]


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        sys.stderr.write("%s%s\nTry 'python3 -m brellum.study --help'.\n" % (PREFIX, message))
        sys.exit(USAGE_STATUS)


def _parser() -> _Parser:
    parser = _Parser(
        prog="python3 -m brellum.study", allow_abbrev=False,
        description="Writes every RECORD in every realisation, each output byte for byte what brellum-batch "
                    "writes with the same options and --realisation K, on this machine's cores or a Dask "
                    "cluster, and a manifest of what was done (brellum-study.jsonl in the output's folder). Run "
                    "again, it does only what is missing or changed.",
        epilog="Exit status: 0 done (or, with --verify, every output matches); 1 tasks failed (listed), or "
               "outputs that do not match; 64 a wrong command line or a study refused before it began; "
               "73 the study's folder or manifest cannot be written; 130 interrupted.")
    parser.add_argument("records", nargs="+", metavar="RECORD", help="a record's path or a glob pattern")
    parser.add_argument("-o", "--output", required=True, metavar="PATTERN",
                        help="the outputs' names: {stem}, {suffix}, {name} and {folder} of the record, {K} the "
                             "realisation (as many digits as the last of the first study into the folder)")
    given = parser.add_mutually_exclusive_group()
    given.add_argument("--realisations", "--realizations", type=_realisations, metavar="A-B",
                       help="realisations A to B (default 0)")
    given.add_argument("--realisation", "--realization", type=_realisations, dest="realisations", metavar="K",
                       help="realisation K alone")
    taken = inspect.signature(brellum.rewrite).parameters
    for option, keyword, kind, metavar, text in _RECORD_OPTIONS:
        if keyword not in taken:
            continue
        if kind is None:
            parser.add_argument(option, dest=keyword, action="store_true", default=None, help=text)
        else:
            parser.add_argument(option, dest=keyword, type=kind, metavar=metavar, help=text)
    parser.add_argument("--processes", type=int, metavar="N",
                        help="N worker processes of this machine (default: one per core)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="run on the Dask scheduler at ADDRESS (tcp://HOST:8786) in place of this machine")
    parser.add_argument("--verify", action="store_true",
                        help="write nothing: check every output against the manifest and list what a run would do")
    parser.add_argument("--version", action="version", version="brellum.study " + brellum.__version__)
    return parser


def main(arguments=None) -> int:
    parsed = vars(_parser().parse_args(arguments))
    records = parsed.pop("records")
    output = parsed.pop("output")
    realisations = parsed.pop("realisations") or range(1)
    where = {name: parsed.pop(name) for name in ("processes", "scheduler")}
    verify = parsed.pop("verify")
    options = {name: value for name, value in parsed.items() if value is not None}
    try:
        report = study(records, output, realisations=realisations, verify=verify, **where, **options)
    except (StudyRefused, TypeError, ValueError) as refusal:
        complain(str(refusal))
        return USAGE_STATUS
    except OSError as failure:
        complain(os_failure_text(failure))
        return CANNOT_CREATE_STATUS
    except StudyFailed:
        return FAILED_STATUS
    except KeyboardInterrupt:
        return INTERRUPTED_STATUS
    return FAILED_STATUS if verify and report.to_do else 0


if __name__ == "__main__":
    sys.exit(main())
