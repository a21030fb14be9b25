#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""brellum outside regular files: FIFOs, pipes, devices and a terminal.

Usage: stream_test.py PATH_TO_BRELLUM

  - Input through a FIFO whose writer keeps it open: reading ends as soon as
    the bytes that decide it have arrived (a text that is not a number, the
    5,000,000th pair), not when the writer closes; a number cut between two
    writes is waited for and read whole.
  - Output to a FIFO or pipe whose reader has gone: the write-failure message
    and the pause, exit status 255 without a terminal, never death by SIGPIPE.
  - The dialogue piped into a reader that has gone: the run goes on and the
    output file is written whole.
  - Devices are never refused as "the input file"; a regular file still is,
    through a link.
  - The input and the output on a terminal (/dev/stdin, /dev/stdout): the
    typed lines end reading at the first word.

Each run is in a fresh directory, in a session of its own (so that the key
wait finds no terminal and gives -1, status 255), except the terminal case,
which runs on a pseudo-terminal. Output files are compared byte for byte with
those of the same answers on a regular file. No check depends on timing: a
writer that holds a FIFO open holds it far longer than any run needs, and a
run must end before the writer lets go. The last line is "N passed,
N failed"; the status is 1 if any failed.
"""

import fcntl
import os
import select
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dialogue_texts import (  # noqa: E402
    ASK_IN, ASK_OUT, ASK_SIGMA, BANNER, NO_MORE, PRESS, RETRY_OUT,
    closing, last, opened, run_named_cases, same_file, write_failed)

# How long a writer holds its FIFO open after its last bytes, in seconds: the
# run must end before that. Generous, so that a loaded machine passes; it
# measures nothing, and a faulty reader waits out the whole time.
HOLD = 20.0
# A pause between two pieces of input, so that the first usually arrives
# alone; the result does not depend on it.
PIECE_GAP = 0.3
# The bound on any one run; only stops a run that hangs.
RUN_TIMEOUT = 120.0
MAX_POINTS = 5000000

def good_run(inp, out, count):
    return (BANNER + ASK_IN + opened(inp) + ASK_OUT + opened(out) + last(count) + ASK_SIGMA
            + closing(out) + PRESS)


def start(tool, work_dir, answers, stdout=subprocess.PIPE):
    """The tool in its own session; finish gives it the answers."""
    child = subprocess.Popen([tool], cwd=work_dir, stdin=subprocess.PIPE, stdout=stdout,
                             stderr=subprocess.PIPE, start_new_session=True)
    child.answers = answers
    return child


def finish(child):
    """(status, dialogue, error stream); status None if the run hung."""
    try:
        out, err = child.communicate(child.answers, timeout=RUN_TIMEOUT)
    except BrokenPipeError:
        # The tool died before it read all its answers.
        out, err = b"", b""
        child.wait(timeout=RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        child.kill()
        child.communicate()
        return None, "", b""
    return child.returncode, (out or b"").decode("latin-1"), err


def status_faults(status, expected=255):
    if status is None:
        return ["still running after %d s" % RUN_TIMEOUT]
    if status == -signal.SIGPIPE:
        return ["killed by SIGPIPE (a shell shows 141)"]
    if status != expected:
        return ["exit status %d, expected %d" % (status, expected)]
    return []


def dialogue_faults(dialogue, expected):
    if dialogue == expected:
        return []
    at = next((i for i, (a, b) in enumerate(zip(dialogue, expected)) if a != b),
              min(len(dialogue), len(expected)))
    return ["dialogue differs at %d: got %r, expected %r"
            % (at, dialogue[at:at + 80], expected[at:at + 80])]


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def regular_file_output(tool, data, answers_tail=b"0.05\n"):
    """The output file the same input gives from a regular file."""
    with tempfile.TemporaryDirectory() as d:
        write_file(os.path.join(d, "in.txt"), data)
        status, dialogue, _ = finish(start(tool, d, b"in.txt out.txt " + answers_tail))
        if status != 255 or "Failed" in dialogue:
            raise RuntimeError("the regular-file run failed: %r" % dialogue[-200:])
        return read_file(os.path.join(d, "out.txt"))


class FifoWriter(threading.Thread):
    """Writes pieces into a FIFO, PIECE_GAP apart, then holds it open for
    HOLD seconds or until released. closed tells whether it has let go."""

    def __init__(self, path, pieces):
        super().__init__(daemon=True)
        self.path = path
        self.pieces = pieces
        self.release = threading.Event()
        self.closed = threading.Event()
        self.last_piece_at = None
        self.start()

    def run(self):
        try:
            with open(self.path, "wb", buffering=0) as fifo:  # waits for the reader
                for i, piece in enumerate(self.pieces):
                    if i > 0:
                        time.sleep(PIECE_GAP)
                    fifo.write(piece)
                self.last_piece_at = time.monotonic()
                self.release.wait(HOLD)
        except BrokenPipeError:
            pass
        finally:
            self.closed.set()


# --------------------------------------------------------------- FIFO input

# name, the pieces written into the FIFO, the points read. The FIFO stays open
# after the last piece: every case ends on bytes that decide the last number.
MANY = b"1 2\n" * (MAX_POINTS - 1)
FIFO_INPUT_CASES = [
    ("a word after the last pair",         [b"0 1\n1 2\nEND\n"],                 2),
    ("a word where the amplitude is due",  [b"0 1\n1 x"],                        2),
    ("a number cut by the pause",          [b"0 1\n1 2", b"5 x"],                2),
    ("a sign cut from its number",         [b"0 1\n1 -", b"3 x"],                2),
    ("an exponent cut from its digits",    [b"0 1\n1 2e", b"1 x"],               2),
    ("a point cut from its digits",        [b"0 1\n1 2.", b"5\n", b"2 3 ;"],     3),
    ("white space longer than a block",    [b"0 1\n" + b" " * (3 << 20), b"1 2\nx"], 2),
    ("the 5,000,000th pair, line end",     [MANY, b"7 8\n"],                     MAX_POINTS),
    ("the 5,000,000th pair, 349 digits",   [MANY, b"7 " + b"9" * 349],           MAX_POINTS),
    ("pairs beyond the 5,000,000th",       [MANY, b"7 8\n9 10\n"],               MAX_POINTS),
]


def fifo_input_case(tool, work_dir, pieces, count):
    os.mkfifo(os.path.join(work_dir, "f"))
    # The big cases write their result to /dev/null: the count is the point.
    out = "out.txt" if count < 100 else "/dev/null"
    child = start(tool, work_dir, b"f %s 0.05\n" % out.encode())
    writer = FifoWriter(os.path.join(work_dir, "f"), pieces)
    status, dialogue, err = finish(child)
    ended_while_held = not writer.closed.is_set()
    writer.release.set()
    faults = []
    if status is None or not ended_while_held:
        faults.append("reading ended only when the writer closed the FIFO")
    elif writer.last_piece_at is not None:
        print("     ended %.2f s after the last piece" % (time.monotonic() - writer.last_piece_at))
    faults += status_faults(status)
    faults += dialogue_faults(dialogue, good_run("f", out, count))
    if err:
        faults.append("error stream: %r" % err[:200])
    if out == "out.txt" and not faults:
        expected = regular_file_output(tool, b"".join(pieces))
        if read_file(os.path.join(work_dir, "out.txt")) != expected:
            faults.append("the output file differs from the regular file's")
    return faults


# ------------------------------------------------------ readers that leave

SIGMA = b"0.05"
# 300,000 points: about 9 MB of output, far more than a pipe holds.
DATA_300000 = b"".join(b"%d.%02d 0.5\n" % (i // 100, i % 100) for i in range(300000))


class LeavingReader(threading.Thread):
    """Opens the FIFO for reading, takes a few bytes and closes it."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.path = path
        self.start()

    def run(self):
        with open(self.path, "rb", buffering=0) as fifo:
            fifo.read(100)


def output_fifo_case(tool, work_dir):
    """The output file is a FIFO whose reader leaves after 100 bytes."""
    write_file(os.path.join(work_dir, "data.txt"), DATA_300000)
    os.mkfifo(os.path.join(work_dir, "of"))
    child = start(tool, work_dir, b"data.txt of " + SIGMA + b"\n")
    LeavingReader(os.path.join(work_dir, "of"))
    status, dialogue, err = finish(child)
    expected = (BANNER + ASK_IN + opened("data.txt") + ASK_OUT + opened("of") + last(300000)
                + ASK_SIGMA + write_failed("of") + PRESS)
    faults = status_faults(status) + dialogue_faults(dialogue, expected)
    if err:
        faults.append("error stream: %r" % err[:200])
    return faults


def gone_pipe():
    """A pipe whose reader has gone: (write end,)."""
    read_end, write_end = os.pipe()
    os.close(read_end)
    return write_end


def run_into_gone_pipe(tool, work_dir, input_name, answers):
    """Runs the tool on 300,000 points in input_name with standard output a
    pipe whose reader has gone; the faults of its status and error stream."""
    write_file(os.path.join(work_dir, input_name), DATA_300000)
    pipe = gone_pipe()
    try:
        child = start(tool, work_dir, answers, stdout=pipe)
    finally:
        os.close(pipe)
    status, _, err = finish(child)
    faults = status_faults(status)
    if err:
        faults.append("error stream: %r" % err[:200])
    return faults


def standard_output_as_output_case(tool, work_dir):
    """The output file is /dev/stdout, a pipe whose reader has gone: the
    message cannot be seen there, but the run ends with its pause."""
    return run_into_gone_pipe(tool, work_dir, "data.txt", b"data.txt /dev/stdout " + SIGMA + b"\n")


# Enough failed answers that the dialogue fills the output buffer (64 KiB)
# several times before the output file is even opened.
MISSING_NAMES = b" ".join(b"missing%03d_" % i + b"m" * 240 for i in range(400))


def dialogue_into_gone_pipe_case(tool, work_dir, answers_head):
    """Standard output is a pipe whose reader has gone: every dialogue text
    fails, and the run still writes the output file whole."""
    faults = run_into_gone_pipe(tool, work_dir, "in.txt",
                                answers_head + b" in.txt out.txt " + SIGMA + b"\n")
    out = os.path.join(work_dir, "out.txt")
    if not os.path.exists(out):
        faults.append("no output file")
    elif read_file(out) != regular_file_output(tool, DATA_300000, SIGMA + b"\n"):
        faults.append("the output file is not whole: %d bytes" % os.path.getsize(out))
    return faults


# ------------------------------------------------------------------ devices

# name, answers, files to make (name -> bytes, or a link target), dialogue.
DEVICE_CASES = [
    ("/dev/null in and out", b"/dev/null /dev/null 0.05\n", {},
     good_run("/dev/null", "/dev/null", 0)),
    ("a link to /dev/null in, /dev/null out", b"nul /dev/null 0.05\n", {"nul": "/dev/null"},
     good_run("nul", "/dev/null", 0)),
    ("a regular file, then a link to it as the output",
     b"in.txt soft.txt", {"in.txt": b"0 1\n", "soft.txt": "in.txt"},
     BANNER + ASK_IN + opened("in.txt") + ASK_OUT + same_file("soft.txt") + RETRY_OUT
     + NO_MORE),
    ("a link to a regular file, then the file as the output",
     b"soft.txt in.txt", {"in.txt": b"0 1\n", "soft.txt": "in.txt"},
     BANNER + ASK_IN + opened("soft.txt") + ASK_OUT + same_file("in.txt") + RETRY_OUT
     + NO_MORE),
]


def device_case(tool, work_dir, answers, files, expected):
    for name, content in files.items():
        if isinstance(content, str):
            os.symlink(content, os.path.join(work_dir, name))
        else:
            write_file(os.path.join(work_dir, name), content)
    before = {n: read_file(os.path.join(work_dir, n)) for n, c in files.items()
              if not isinstance(c, str)}
    status, dialogue, err = finish(start(tool, work_dir, answers))
    faults = status_faults(status) + dialogue_faults(dialogue, expected)
    if err:
        faults.append("error stream: %r" % err[:200])
    for name, content in before.items():
        if read_file(os.path.join(work_dir, name)) != content:
            faults.append("%s changed" % name)
    return faults


# ----------------------------------------------------------------- terminal

def terminal_case(tool, work_dir):
    """Answers, input and output all on one terminal: /dev/stdin and
    /dev/stdout are accepted, and the typed input ends at its first word
    while the terminal stays open."""
    master, slave = os.openpty()
    os.set_blocking(master, False)
    screen = bytearray()
    child = subprocess.Popen(
        [tool], cwd=work_dir, stdin=slave, stdout=slave, stderr=slave, start_new_session=True,
        preexec_fn=lambda: fcntl.ioctl(slave, termios.TIOCSCTTY, 0), pass_fds=(slave,))

    def shows(text, timeout=RUN_TIMEOUT):
        deadline = time.monotonic() + timeout
        while text not in screen:
            if child.poll() is not None or time.monotonic() > deadline:
                return False
            select.select([master], [], [], 0.05)
            try:
                screen.extend(os.read(master, 65536))
            except (BlockingIOError, OSError):
                pass
        return True

    def in_raw_mode():
        return not termios.tcgetattr(slave)[3] & termios.ICANON

    try:
        # The terminal's output mode shows each line feed as CR LF.
        steps = [
            (b"/dev/stdin /dev/stdout\r", opened("/dev/stdout")),
            # Typed line by line: the word ends reading, nothing more is typed.
            (b"0 1\r1 2\rx\r", last(2)),
            (b"0.05\r", PRESS),
        ]
        for typed, shown in steps:
            os.write(master, typed)
            shown = shown.replace("\n", "\r\n").encode()
            if not shows(shown):
                return ["%r not shown after %r; screen ends %r"
                        % (shown, typed, bytes(screen[-160:]))]
        deadline = time.monotonic() + RUN_TIMEOUT
        while not in_raw_mode() and child.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)
        os.write(master, b"a")
        try:
            status = child.wait(timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            return ["still waiting after the key"]
        faults = status_faults(status, 97)
        # The two points as written to the terminal.
        if b"0.0000000e+000 " not in screen or b"\n1.0000000e+000 " not in screen:
            faults.append("the points are not on the terminal: %r" % bytes(screen[-400:]))
        if closing("/dev/stdout").replace("\n", "\r\n").encode() not in screen:
            faults.append("no closing texts on the terminal")
        return faults
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
        os.close(master)
        os.close(slave)


def main():
    if len(sys.argv) != 2:
        print("usage: stream_test.py PATH_TO_BRELLUM")
        return 2
    tool = os.path.abspath(sys.argv[1])
    cases = []
    for name, pieces, count in FIFO_INPUT_CASES:
        cases.append(("FIFO input held open: " + name,
                      lambda d, p=pieces, c=count: fifo_input_case(tool, d, p, c)))
    cases.append(("output FIFO whose reader leaves", lambda d: output_fifo_case(tool, d)))
    cases.append(("output /dev/stdout, a pipe whose reader has gone",
                  lambda d: standard_output_as_output_case(tool, d)))
    cases.append(("dialogue into a pipe whose reader has gone",
                  lambda d: dialogue_into_gone_pipe_case(tool, d, b"")))
    cases.append(("dialogue of 100 KiB into a pipe whose reader has gone",
                  lambda d: dialogue_into_gone_pipe_case(tool, d, MISSING_NAMES)))
    for name, answers, files, expected in DEVICE_CASES:
        cases.append((name, lambda d, a=answers, f=files, e=expected:
                      device_case(tool, d, a, f, e)))
    cases.append(("input and output on the terminal", lambda d: terminal_case(tool, d)))

    return run_named_cases(cases)


if __name__ == "__main__":
    sys.exit(main())
