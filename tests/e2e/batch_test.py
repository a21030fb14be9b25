#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""End-to-end tests of brellum-batch: the built binary run with command
lines, its exit status, standard error and output bytes compared exactly.

    batch_test.py --binary PATH [--dialogue PATH] [--launcher "wine"]
                  [--windows] [--preload PATH] [--sanitized] [--group GROUP]
                  [--only NAME]

Groups:
  table     a table of command lines: status, exact standard error, output
            bytes from the independent model (reference_model.py), which
            also knows realisations and --relative; mistakes and ends at
            the edge of the reader's block and of a pipe's read
  identity  every end-to-end input of the dialogue tool (run_e2e.py), run
            through both programs: where brellum-batch accepts it, the two
            output files are the same bytes; where it refuses it, the status
            and the message are those batch_identity_test.py lists
            (--dialogue is needed)
  big       the same at the point capacity (80 MB inputs)
  files     the temporary-file rule and what is not a regular file: an
            existing OUTPUT survives a failed write, devices stay devices,
            FIFOs and pipes are written directly, a reader that has gone is
            status 74, OUTPUT is not made before INPUT has been read, a
            record larger than the memory it may have is status 71; a
            replaced file keeps its permissions and owner, one its user
            could not write is refused, links; the new file synced before
            the rename, and interrupts at many moments (POSIX; the syncs and
            the moments around the rename need the step tracer,
            --preload). With --windows: attributes, a read-only OUTPUT and
            Ctrl+C under Wine.

--sanitized: the binary is built with the sanitizers, whose runtime holds
more address space than a test that limits it allows; that test is left
out.

--windows: messages and help end lines in CR LF (standard error and output
are text streams there), and cases that need POSIX files are skipped.
Every case runs in a fresh directory; no file other than OUTPUT may change
or appear (no temporary file is left). The last line is "N passed,
N failed".

The tests live beside this runner, by concern:
  batch_command_line_test.py  options and operands, usage mistakes
                              (status 64), --help and --version
  batch_noise_test.py         --sigma and --relative: the noise, its
                              warnings, what would not be finite
  batch_input_test.py         reading INPUT: line ends, comments,
                              byte-order marks, input mistakes (65), the
                              reader's blocks and a pipe's reads, a file
                              that changes while it is read
  batch_layouts_test.py       --noise-columns, --series, --format at2,
                              --digits
  batch_realisations_test.py  --realisation's range and --realisations
  batch_identity_test.py      the same bytes as the dialogue tool
  batch_permissions_test.py   INPUT or OUTPUT missing or a folder (66, 73),
                              permissions, owners, read-only files,
                              Windows's attributes, links
  batch_durability_test.py    the new file beside OUTPUT: synced, renamed,
                              the old OUTPUT kept when a write fails
  batch_streams_test.py       devices, FIFOs, readers that have gone
  batch_interrupts_test.py    signals at each step and during a large run,
                              Ctrl+C under Wine
with batch_table.py (the table gathered from the concerns' ROWS and the
check of a row) and batch_support.py (what they share).
"""

import argparse
import subprocess
import sys

import batch_command_line_test
import batch_durability_test
import batch_identity_test
import batch_input_test
import batch_interrupts_test
import batch_layouts_test
import batch_permissions_test
import batch_realisations_test
import batch_streams_test
import batch_table
from batch_support import OPTIONS
from dialogue_texts import run_named_cases


def table_group():
    """The table's rows and the cases that run beside them."""
    return (batch_table.table_cases() + batch_command_line_test.help_and_version_cases() +
            batch_input_test.block_cases() + batch_realisations_test.realisation_cases() +
            batch_layouts_test.layout_cases())


def files_group():
    """The files group: POSIX's files, or with --windows those of Windows."""
    if OPTIONS.windows:
        return batch_permissions_test.windows_file_cases() + batch_interrupts_test.windows_file_cases()
    return (batch_durability_test.file_cases() + batch_permissions_test.file_cases() +
            batch_command_line_test.file_cases() + batch_input_test.file_cases() +
            batch_streams_test.file_cases() + batch_interrupts_test.file_cases() +
            batch_realisations_test.realisation_file_cases())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--dialogue")
    parser.add_argument("--launcher", default="")
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--preload", default="")
    parser.add_argument("--sanitized", action="store_true")
    parser.add_argument("--group", action="append", default=[])
    parser.add_argument("--only", action="append", default=[])
    parser.parse_args(namespace=OPTIONS)
    groups = OPTIONS.group or ["table", "identity", "files"]
    cases = []
    if "table" in groups:
        cases += table_group()
    if "identity" in groups or "big" in groups:
        if not OPTIONS.dialogue:
            parser.error("the identity groups need --dialogue")
        for g in ("identity", "big"):
            if g in groups:
                cases += batch_identity_test.identity_cases(g)
    if "files" in groups:
        cases += files_group()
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
