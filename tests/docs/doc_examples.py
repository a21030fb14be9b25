# SPDX-License-Identifier: MIT
"""The commands of the documentation, read from the text itself, and a
pseudo-terminal to run them on as a reader would.

A Markdown text's commands are its fenced blocks, told apart by their info
string (sh: shell commands; console: a terminal transcript, `$ ` before each
command and what the terminal shows after it; python; c: a C program,
which the next shell block builds; bat: Command Prompt; powershell; text:
no command at all), and its indented blocks (shell
commands, or a transcript where they hold `$ `). A manual page's commands
are the .EX/.EE and .nf/.fi blocks of its EXAMPLES section (and of
brellum-batch's LAYOUTS section, whose examples are commands too), a transcript
where they hold `$ `, a C program where they begin with `#include`, shell
commands otherwise.

run_session() runs a bash script on a pseudo-terminal of its own: it types
the answers it is given after each question of brellum's dialogue, as a
reader types them, and presses Enter at the final pause, once the terminal
has left line mode. Used by check-examples and check-first-command.
"""

import fcntl
import gzip
import os
import re
import select
import signal
import subprocess
import termios
import time

QUESTION = re.compile(rb"(Enter|Please enter) (the input filename|the output filename|standard deviation): ")
PAUSE = b"Press any key to exit."
ENTER = b"\r"


class Block:
    """One block of commands (or of shown text) and where it stands."""

    def __init__(self, path, line, kind, lines):
        self.path = path        # the text it was read from
        self.line = line        # its first line's number in that text
        self.kind = kind        # sh, console, python, bat, powershell, text
        self.lines = lines      # its lines, as a reader copies them

    def where(self):
        return "%s:%d" % (os.path.basename(self.path), self.line)


def read_text(path):
    """A text as a reader sees it: gzip undone, CR LF line ends as LF."""
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        return f.read().decode("utf-8").replace("\r\n", "\n")


def markdown_blocks(path):
    """The fenced and indented code blocks of a Markdown text, in order.
    A fenced block without an info string is an error: whether it holds
    commands cannot be told."""
    lines = read_text(path).split("\n")
    blocks, errors = [], []
    i = 0
    while i < len(lines):
        fence = re.match(r"^( {0,3})```(\S*)\s*$", lines[i])
        if fence:
            indent, info = len(fence.group(1)), fence.group(2)
            start = i + 1
            i += 1
            while i < len(lines) and not re.match(r"^ {0,3}```\s*$", lines[i]):
                i += 1
            body = [l[indent:] if l.startswith(" " * indent) else l for l in lines[start:i]]
            if not info:
                errors.append("%s:%d: a fenced block without an info string (sh, console, python, "
                              "bat, powershell or text): whether it holds commands cannot be told"
                              % (os.path.basename(path), start))
            else:
                blocks.append(Block(path, start + 1, info, body))
            i += 1
            continue
        # An indented block starts after an empty line, outside a list item.
        if lines[i].startswith("    ") and i > 0 and lines[i - 1] == "" and not in_list(lines, i):
            start = i
            while i < len(lines) and (lines[i].startswith("    ") or lines[i] == ""):
                i += 1
            body = [l[4:] for l in lines[start:i]]
            while body and body[-1] == "":
                body.pop()
            kind = "console" if any(l.startswith("$ ") for l in body) else "sh"
            blocks.append(Block(path, start + 1, kind, body))
            continue
        i += 1
    return blocks, errors


def in_list(lines, i):
    """Whether line i continues a list item: the last line before the empty
    lines above it belongs to one."""
    j = i - 1
    while j >= 0 and lines[j] == "":
        j -= 1
    return j >= 0 and re.match(r"^(\s*[-*] |\s*\d+\. |  \S)", lines[j]) is not None


# The roff escapes the pages' examples use, as a reader sees them.
ROFF_ESCAPES = [("\\-", "-"), ("\\(ti", "~"), ("\\(aq", "'"), ("\\(ha", "^"), ("\\(rs", "\\"),
                ("\\(dq", '"'), ("\\e", "\\"), ("\\&", "")]


def roff_text(line):
    """A line of an example as man shows it; None when it holds an escape
    this reader does not know."""
    for escape, shown in ROFF_ESCAPES:
        line = line.replace(escape, "\0" if shown == "\\" else shown)
    if "\\" in line:
        return None
    return line.replace("\0", "\\")


# The sections of a manual page whose displays are commands.
COMMAND_SECTIONS = ("EXAMPLES", "LAYOUTS")


def manual_blocks(path):
    """The .EX/.EE and .nf/.fi blocks of a manual page's EXAMPLES and LAYOUTS
    sections. A
    command written there outside such a block is an error: it would not be
    run."""
    lines = read_text(path).split("\n")
    blocks, errors = [], []
    section = ""
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith(".SH "):
            section = line[4:].strip().strip('"')
        elif section in COMMAND_SECTIONS and line in (".EX", ".nf"):
            end = ".EE" if line == ".EX" else ".fi"
            start = i + 1
            i += 1
            while i < len(lines) and lines[i] != end:
                i += 1
            body = []
            for n, raw in enumerate(lines[start:i], start + 1):
                shown = roff_text(raw)
                if raw.startswith(".") or shown is None:
                    errors.append("%s:%d: cannot read this line of an example: %s"
                                  % (os.path.basename(path), n, raw))
                    shown = ""
                body.append(shown)
            if body and body[0].startswith("#include"):
                kind = "c"
            else:
                kind = "console" if any(l.startswith("$ ") for l in body) else "sh"
            blocks.append(Block(path, start + 1, kind, body))
        elif section in COMMAND_SECTIONS and re.match(r"^(\$ |brellum(-batch)? -)", roff_text(line) or ""):
            errors.append("%s:%d: a command outside .EX/.EE or .nf/.fi, which no test runs: %s"
                          % (os.path.basename(path), i + 1, line))
        i += 1
    return blocks, errors


def blocks_of(path):
    if re.search(r"\.[0-9](\.gz)?$", path):
        return manual_blocks(path)
    return markdown_blocks(path)


def shell_commands(lines):
    """The block's lines cut into whole commands, as bash reads them: a line
    that leaves a loop, a quote or a continuation open takes the next."""
    commands, pending = [], []
    for line in lines:
        pending.append(line)
        text = "\n".join(pending)
        if line.endswith("\\"):
            continue
        if subprocess.run(["bash", "-n", "-c", text], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            if text.strip():
                commands.append(text)
            pending = []
    if pending and "\n".join(pending).strip():
        commands.append("\n".join(pending))  # bash will say what is wrong with it
    return commands


def transcript(lines):
    """A transcript's commands, each with what the terminal shows after it;
    a command may follow a text without a line end on the same line. Also
    the answers typed to the dialogue's questions, in order: the lines that
    follow a question."""
    steps, answers = [], []
    for n, line in enumerate(lines):
        at = line.find("$ ")
        if at >= 0 and (at == 0 or line[:at].strip()):
            if at > 0:
                steps[-1][1].append(line[:at])
                steps[-1][2] = False
            steps.append([line[at + 2:], [], True])
            continue
        if not steps:
            steps.append(["", [], True])  # text before any command: shown by nobody
        steps[-1][1].append(line)
        if n > 0 and QUESTION.search(lines[n - 1].encode() + b" "):
            answers.append(line)
    shown = []
    for command, output, ends_line in steps:
        text = "\n".join(output) + ("\n" if ends_line and output else "")
        shown.append((command, text))
    return shown, answers


def same_screen(shown, expected):
    """Whether the terminal showed what the text shows: line by line, blanks
    at line ends aside; a line ' ...' in the text stands for any lines."""
    got = [l.rstrip() for l in shown.split("\n")]
    want = [l.rstrip() for l in expected.split("\n")]
    return lines_match(got, want)


def lines_match(got, want):
    if not want:
        return not got
    if want[0] == " ...":
        return any(lines_match(got[k:], want[1:]) for k in range(len(got) + 1))
    return bool(got) and got[0] == want[0] and lines_match(got[1:], want[1:])


def left_line_mode(fd):
    return not termios.tcgetattr(fd)[3] & termios.ICANON


# How long a question that no answer is left for may stay unanswered before
# the run is taken to wait for ever.
UNANSWERED = 3.0


def run_session(script, cwd, env, answers, timeout):
    """Runs `bash SCRIPT` on a new pseudo-terminal, its controlling terminal,
    in CWD: types each answer (and Enter) once a question of the dialogue
    is on the screen, presses Enter once the final pause is on the screen
    and the terminal has left line mode. Returns (status, the screen as
    bytes, the keys pressed, why it was stopped): where the run was stopped,
    its status is None and the why says what it waited for."""
    master, slave = os.openpty()
    os.set_blocking(master, False)
    child = subprocess.Popen(["bash", script], cwd=cwd, env=env, stdin=slave, stdout=slave,
                             stderr=slave, start_new_session=True,
                             preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    screen = bytearray()
    typed = pressed = 0
    answers = list(answers)
    deadline = time.monotonic() + timeout
    changed = time.monotonic()
    why = "it still ran after %d s" % timeout
    try:
        while time.monotonic() < deadline:
            select.select([master], [], [], 0.02)
            try:
                while True:
                    chunk = os.read(master, 65536)
                    if not chunk:
                        break
                    screen.extend(chunk)
                    changed = time.monotonic()
            except (BlockingIOError, OSError):
                pass
            if child.poll() is not None:
                break
            questions = len(QUESTION.findall(screen))
            if questions > typed and not answers and time.monotonic() - changed > UNANSWERED:
                why = "it waits for an answer to a question the text gives none for"
                break
            if answers and questions > typed and screen.endswith(b"\n"):
                os.write(master, answers.pop(0).encode() + ENTER)
                typed += 1
            elif screen.count(PAUSE) > pressed and left_line_mode(slave):
                os.write(master, ENTER)
                pressed += 1
        status = child.poll()
        if status is None:
            os.killpg(child.pid, signal.SIGKILL)
            child.wait()
        return status, bytes(screen), pressed, why if status is None else ""
    finally:
        os.close(master)
        os.close(slave)


def shown_text(screen):
    """The screen's bytes as the text would show them: CR LF as LF."""
    return screen.decode("utf-8", "replace").replace("\r\n", "\n").replace("\r", "")
