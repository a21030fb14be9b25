#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""brellum.exe and pipes whose reader has gone, under Wine.

    wine_pipe_test.py --binary build-win64/brellum.exe [--launcher wine]

Windows has no broken-pipe signal: a write to a pipe whose reader has gone
fails, and must take the path of any failed write.
  - The output file is a named pipe whose server reads 100 bytes and closes
    its end (tests/windows/pipe_reader.cpp, built here with mingw-w64): the
    write-failure message, the pause, exit status 255 without a console.
  - Standard output is a pipe whose reader has gone: every dialogue text
    fails, and the output file is still written whole.
  - NUL named as input and as output is no "same file".
Every run is bounded; the last line is "N passed, N failed".
"""

import argparse
import os
import shlex
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RUN_TIMEOUT = 300

sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from dialogue_texts import (  # noqa: E402
    ASK_IN, ASK_OUT, ASK_SIGMA, BANNER, PRESS, opened, run_named_cases)

def dialogue(*texts):
    """The texts as the exe writes them: standard output in text mode."""
    return (BANNER + "".join(texts)).replace("\n", "\r\n").encode()


CLOSING = ("\n The output file has two columns:  time(sec) and amplitude."
           "\n Please call this file into your own plotting program.\n\n")

# 300,000 points: about 9 MB of output, far more than a pipe holds.
DATA = b"".join(b"%d.%02d 0.5\n" % (i // 100, i % 100) for i in range(300000))
# Failed answers enough that the dialogue fills standard output's 64 KiB
# buffer before the output file is opened.
MISSING_NAMES = b" ".join(b"missing%03d_" % i + b"m" * 240 for i in range(400))


def run_tool(command, work_dir, answers, stdout=subprocess.PIPE):
    child = subprocess.Popen(command, cwd=work_dir, stdin=subprocess.PIPE, stdout=stdout,
                             stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        out, _ = child.communicate(answers, timeout=RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        child.kill()
        child.communicate()
        return None, b""
    return child.returncode, out or b""


def status_faults(status):
    if status is None:
        return ["still running after %d s" % RUN_TIMEOUT]
    return [] if status == 255 else ["exit status %d, expected 255" % status]


def dialogue_faults(got, expected):
    if got == expected:
        return []
    at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b),
              min(len(got), len(expected)))
    return ["dialogue differs at %d: got %r, expected %r"
            % (at, got[at:at + 80], expected[at:at + 80])]


def named_pipe_case(command, launcher, helper, work_dir):
    pipe = "\\\\.\\pipe\\brellum-test-%d" % os.getpid()
    with open(os.path.join(work_dir, "data.txt"), "wb") as f:
        f.write(DATA)
    server = subprocess.Popen(launcher + [helper, pipe], cwd=work_dir, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              start_new_session=True)
    try:
        if server.stdout.readline().strip() != b"ready":
            return ["the pipe server did not start: %r" % server.stderr.read()]
        status, out = run_tool(command, work_dir, b"data.txt %s 0.05\n" % pipe.encode())
        expected = dialogue(ASK_IN, opened("data.txt"), ASK_OUT, opened(pipe),
                            "\n last=300000 \n", ASK_SIGMA,
                            "\n Failed to write file: %s \n" % pipe, PRESS)
        return status_faults(status) + dialogue_faults(out, expected)
    finally:
        # It has left after its 100 bytes, or waits for a writer that never came.
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


def gone_stdout_case(command, work_dir):
    with open(os.path.join(work_dir, "in.txt"), "wb") as f:
        f.write(DATA)
    # The same answers with standard output to a file give the whole file.
    answers = MISSING_NAMES + b" in.txt out.txt 0.05\n"
    status, _ = run_tool(command, work_dir, answers.replace(b"out.txt", b"whole.txt"))
    if status != 255:
        return ["the run with standard output read to its end failed: %r" % status]
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        status, _ = run_tool(command, work_dir, answers, stdout=write_end)
    finally:
        os.close(write_end)
    faults = status_faults(status)
    with open(os.path.join(work_dir, "whole.txt"), "rb") as f:
        whole = f.read()
    out = os.path.join(work_dir, "out.txt")
    if not os.path.exists(out):
        faults.append("no output file")
    else:
        with open(out, "rb") as f:
            if f.read() != whole:
                faults.append("the output file is not whole: %d bytes" % os.path.getsize(out))
    return faults


def nul_case(command, work_dir):
    status, out = run_tool(command, work_dir, b"NUL NUL 0.05\n")
    expected = dialogue(ASK_IN, opened("NUL"), ASK_OUT, opened("NUL"), "\n last=0 \n", ASK_SIGMA,
                        "\n\n The output file is: NUL \n", CLOSING, PRESS)
    return status_faults(status) + dialogue_faults(out, expected)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--launcher", default="wine")
    options = parser.parse_args()
    launcher = shlex.split(options.launcher)
    command = launcher + [os.path.abspath(options.binary)]

    with tempfile.TemporaryDirectory() as build_dir:
        helper = os.path.join(build_dir, "pipe_reader.exe")
        subprocess.run(["x86_64-w64-mingw32-g++", "-O2", "-static", "-o", helper,
                        os.path.join(HERE, "pipe_reader.cpp")], check=True)
        cases = [
            ("output to a named pipe whose reader leaves",
             lambda d: named_pipe_case(command, launcher, helper, d)),
            ("dialogue into a pipe whose reader has gone", lambda d: gone_stdout_case(command, d)),
            ("NUL in and out", lambda d: nul_case(command, d)),
        ]
        return run_named_cases(cases)


if __name__ == "__main__":
    sys.exit(main())
