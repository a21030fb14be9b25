#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""File names beyond ASCII in brellum.exe's dialogue, under Wine.

    wine_name_test.py --binary build/win64/brellum.exe [--launcher wine]

Each run answers: a missing name, the input, the input again as the output
(refused as the same file), the output, and 0.05; names in Latin-1
("entrée"), Greek ("θόρυβος") and CJK ("雑音"). It checks the dialogue byte
for byte, the output file under its exact name, and that no other file
appeared (a name read in the wrong code page creates one).
  - Redirected, without a console (standard input a file, standard output a
    pipe): the answers in UTF-8, with and without a byte-order mark, and in
    cp1252, the ANSI code page (Latin-1 only); the names are shown in UTF-8.
  - Redirected, with a console (a pseudo-terminal is Wine's console): the
    answers in UTF-8 and in the console's code page, 437; the names are
    shown in code page 437, '?' for what it lacks.
  - Typed at the console (the pseudo-terminal): the screen shows each
    message with the name as typed.
  - The name limit counts UTF-16 units: a name of 259 characters, all é but
    its two folder separators (516 bytes of UTF-8), opens and is created; one
    of 260 is refused, in UTF-8 and in cp1252.
Wine runs in the C.UTF-8 locale, so that its code pages are 1252 and 437 and
the names on disk are UTF-8. The rest of the Wine environment (WINEPREFIX)
comes from the caller, whose wineserver should already be running: the
services Wine starts with a session would hold a run's pipes open. The last
line is "N passed, N failed".
"""

import argparse
import os
import shlex
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from dialogue_texts import (  # noqa: E402
    ASK_IN, ASK_OUT, ASK_SIGMA, BANNER, PRESS, RETRY_IN, RETRY_OUT, TOO_LONG, closing,
    in_failed, last, opened, run_named_cases, same_file)
from wine_key_test import Run, plain_text  # noqa: E402

RUN_TIMEOUT = 120
BOM = b"\xef\xbb\xbf"
# Two points give the noise -0.05 and +0.05.
INPUT_TEXT = b"0 1\n0.5 2\n"
OUTPUT_BYTES = b"0.0000000e+000 9.5000000e-001 \r\n5.0000000e-001 2.0500000e+000 \r\n"

# script: missing name, input name, output name
NAMES = {
    "latin1": ("absente.txt", "entrée.txt", "bruit_é.txt"),
    "greek": ("λείπει.txt", "θόρυβος.txt", "θόρυβος-έξοδος.txt"),
    "cjk": ("無い.txt", "雑音.txt", "雑音-出力.txt"),
}

# Names of 259 and 260 characters: a folder name may take 255 bytes on Linux,
# 127 é, so the names run through two folders.
FOLDERS = "é" * 127 + "/" + "é" * 127 + "/"
NAME_259 = FOLDERS + "é" * (259 - len(FOLDERS))
NAME_260 = FOLDERS + "é" * (260 - len(FOLDERS))


def answers_of(names):
    missing, inp, out = names
    return [missing, inp, inp, out, "0.05"]


def dialogue_of(names):
    missing, inp, out = names
    return (ASK_IN + in_failed(missing) + RETRY_IN + opened(inp) + ASK_OUT + same_file(inp)
            + RETRY_OUT + opened(out) + last(2) + ASK_SIGMA + closing(out) + PRESS)


def shown(text, code_page):
    """The dialogue as the exe writes it to a file: CR LF line ends, the
    names in code_page."""
    return (BANNER + text).replace("\n", "\r\n").encode(code_page, "replace")


def run_exe(command, work_dir, answers, timeout=RUN_TIMEOUT):
    try:
        result = subprocess.run(command, cwd=work_dir, input=answers, capture_output=True,
                                timeout=timeout, start_new_session=True)
    except subprocess.TimeoutExpired:
        return None, b""
    return result.returncode, result.stdout


def difference(what, got, expected):
    if got == expected:
        return []
    at = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b),
              min(len(got), len(expected)))
    return ["%s differs at byte %d: got %r, expected %r"
            % (what, at, got[max(0, at - 20):at + 60], expected[max(0, at - 20):at + 60])]


def files_in(work_dir):
    found = set()
    for root, _, files in os.walk(work_dir):
        found.update(os.path.relpath(os.path.join(root, f), work_dir) for f in files)
    return found


def file_faults(work_dir, before, output_name):
    """The output file under its exact name, and no other new file."""
    faults = []
    path = os.path.join(work_dir, output_name)
    if not os.path.isfile(path):
        faults.append("no output file %r" % output_name)
    else:
        with open(path, "rb") as f:
            if f.read() != OUTPUT_BYTES:
                faults.append("output file %r holds other bytes" % output_name)
    stray = files_in(work_dir) - before - {output_name}
    if stray:
        faults.append("files that should not exist: %r" % sorted(stray))
    return faults


def put_input(work_dir, name):
    path = os.path.join(work_dir, name)
    os.makedirs(os.path.dirname(path) or work_dir, exist_ok=True)
    with open(path, "wb") as f:
        f.write(INPUT_TEXT)


def redirected_case(command, names, encoding, bom=False):
    """Answers from a file, the dialogue to a pipe, no console."""
    def run(work_dir):
        put_input(work_dir, names[1])
        before = files_in(work_dir)
        answers = ((BOM if bom else b"")
                   + b"\n".join(a.encode(encoding) for a in answers_of(names)) + b"\n")
        status, out = run_exe(command, work_dir, answers)
        if status is None:
            return ["still running after %d s" % RUN_TIMEOUT]
        faults = [] if status == 255 else ["exit status %d, expected 255" % status]
        return (faults + difference("the dialogue", out, shown(dialogue_of(names), "utf-8"))
                + file_faults(work_dir, before, names[2]))
    return run


def wait_for_status(run):
    deadline = time.monotonic() + RUN_TIMEOUT
    while time.monotonic() < deadline and run.poll() is None:
        run.read_some(0.05)
    return run.poll()


def wait_for_pause(run, path):
    """Waits until the dialogue in path has reached the pause, or the run has
    ended; the dialogue as it then is."""
    tail = PRESS.replace("\n", "\r\n").encode()
    deadline = time.monotonic() + RUN_TIMEOUT
    out = b""
    while time.monotonic() < deadline and not out.endswith(tail):
        ended = run.poll() is not None
        if os.path.exists(path):
            with open(path, "rb") as f:
                out = f.read()
        if ended:
            break
        run.read_some(0.1)
    return out


def console_redirected_case(command, names, encoding, code_page):
    """Answers from a file and the dialogue to a file, with the pseudo-terminal
    as the console: the answers' code page, where they are no UTF-8, and the
    one the names are shown in are the console's. Wine's console takes no
    keys while standard input is redirected: the run is stopped at its
    pause, once the dialogue has been written up to it."""
    def run(work_dir):
        put_input(work_dir, names[1])
        with open(os.path.join(work_dir, "answers.txt"), "wb") as f:
            f.write(b"\r\n".join(a.encode(encoding) for a in answers_of(names)) + b"\r\n")
        before = files_in(work_dir) | {"dialogue.txt"}
        dialogue = os.path.join(work_dir, "dialogue.txt")
        wrapped = ["sh", "-c", 'exec "$@" <answers.txt >dialogue.txt', "sh"] + command
        tool = Run(wrapped, work_dir)
        try:
            out = wait_for_pause(tool, dialogue)
        finally:
            tool.stop()
        return (difference("the dialogue", out, shown(dialogue_of(names), code_page))
                + file_faults(work_dir, before, names[2]))
    return run


def typed_case(command, names):
    """Every answer typed at the console, then the key a; the screen shows
    each message with the name as typed."""
    def run(work_dir):
        put_input(work_dir, names[1])
        before = files_in(work_dir)
        missing, inp, out = names
        steps = [(ASK_IN, missing), (in_failed(missing) + RETRY_IN, inp),
                 (opened(inp) + ASK_OUT, inp), (same_file(inp) + RETRY_OUT, out),
                 (opened(out), None), (ASK_SIGMA, "0.05"), (closing(out) + PRESS, "a")]
        tool = Run(command, work_dir)
        try:
            for text, answer in steps:
                # Wine draws a line's end as erase and CR LF, and drops the
                # blanks before it: the texts are looked for line by line.
                for line in text.split("\n"):
                    if line.strip() and not tool.wait_for_text(line.rstrip().encode()):
                        return ["the screen never showed %r" % line.rstrip()]
                if answer is not None:
                    os.write(tool.fd, answer.encode() + (b"\r" if answer != "a" else b""))
            status = wait_for_status(tool)
        finally:
            tool.stop()
        faults = [] if status == 97 else ["exit status %r, expected 97 (the key a)" % status]
        return faults + file_faults(work_dir, before, out)
    return run


def long_name_case(command, encoding, bom, refused_first_is_input):
    """260 characters refused, then 259 taken, for the input or the output."""
    def run(work_dir):
        if refused_first_is_input:
            # The refused name exists: a tool that took it would open it.
            put_input(work_dir, NAME_260)
            put_input(work_dir, NAME_259)
            tokens = [NAME_260, NAME_259, "out.txt", "0.05"]
            text = (ASK_IN + TOO_LONG + RETRY_IN + opened(NAME_259) + ASK_OUT + opened("out.txt")
                    + last(2) + ASK_SIGMA + closing("out.txt") + PRESS)
            output_name = "out.txt"
        else:
            put_input(work_dir, "in.txt")
            os.makedirs(os.path.join(work_dir, os.path.dirname(NAME_259)))
            tokens = ["in.txt", NAME_260, NAME_259, "0.05"]
            text = (ASK_IN + opened("in.txt") + ASK_OUT + TOO_LONG + RETRY_OUT + opened(NAME_259)
                    + last(2) + ASK_SIGMA + closing(NAME_259) + PRESS)
            output_name = NAME_259
        before = files_in(work_dir)
        answers = (BOM if bom else b"") + b"\n".join(t.encode(encoding) for t in tokens) + b"\n"
        status, out = run_exe(command, work_dir, answers)
        if status is None:
            return ["still running after %d s" % RUN_TIMEOUT]
        faults = [] if status == 255 else ["exit status %d, expected 255" % status]
        return (faults + difference("the dialogue", out, shown(text, "utf-8"))
                + file_faults(work_dir, before, output_name))
    return run


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--launcher", default="wine")
    options = parser.parse_args()
    command = shlex.split(options.launcher) + [os.path.abspath(options.binary)]
    os.environ["LC_ALL"] = "C.UTF-8"

    cases = []
    for script, names in NAMES.items():
        cases += [
            ("redirected %s, UTF-8" % script, redirected_case(command, names, "utf-8")),
            ("redirected %s, UTF-8 after a byte-order mark" % script,
             redirected_case(command, names, "utf-8", bom=True)),
            ("typed %s at the console" % script, typed_case(command, names)),
        ]
    latin1 = NAMES["latin1"]
    cases += [
        ("redirected latin1, cp1252 (the ANSI code page)",
         redirected_case(command, latin1, "cp1252")),
        ("redirected latin1 with a console, cp437 (its code page)",
         console_redirected_case(command, latin1, "cp437", "cp437")),
        ("redirected greek with a console, UTF-8, shown in cp437",
         console_redirected_case(command, NAMES["greek"], "utf-8", "cp437")),
    ]
    for encoding, bom in (("utf-8", False), ("utf-8", True), ("cp1252", False)):
        label = encoding + (" after a byte-order mark" if bom else "")
        cases += [
            ("input name of 260 refused, 259 opens, %s" % label,
             long_name_case(command, encoding, bom, True)),
            ("output name of 260 refused, 259 created, %s" % label,
             long_name_case(command, encoding, bom, False)),
        ]
    return run_named_cases(cases)


if __name__ == "__main__":
    sys.exit(main())
