# SPDX-License-Identifier: MIT
"""write() when it cannot finish: Ctrl+C at every step that makes, closes,
renames or removes the new file, and as each opcode runs, leaves the old file
or the whole new one, no hidden file and no open descriptor, and raises
KeyboardInterrupt; a file that cannot be made or written is named as the
caller named it, with brellum-batch's reason and words."""

import errno
import os
import shutil
import signal
import subprocess
import sys

import pytest

import brellum
from conftest import ROOT

TIMES = [0.01 * i for i in range(1000)]
VALUES = [((i * 7919) % 1000) / 250.0 - 2.0 for i in range(1000)]
NEW = brellum.format(TIMES, VALUES)
OLD = b"0.0000000e+000 1.0000000e+000 \r\n"
RECORD = os.path.join(ROOT, "examples", "elcentro_1940_ns_chopra.txt")

# What write() asks of the system for a new file, each of which an
# interrupt may follow.
STEPS = ["open", "fstat", "fchmod", "fsync", "close", "replace", "unlink"]


def descriptors():
    return len(os.listdir("/proc/self/fd"))


def left_over(folder):
    return sorted(name for name in os.listdir(folder) if name.endswith(".tmp"))


@pytest.fixture
def python_interrupts():
    """SIGINT raises KeyboardInterrupt, by Python's own handler, as in a
    program that set none."""
    before = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield
    signal.signal(signal.SIGINT, before)


class Steps:
    """STEPS as write() makes them, counted: SIGINT right after the call
    numbered at (from 1), as Ctrl+C would land there; failing, a step that
    fails with ENOSPC (a close having let its descriptor go, as the system
    does); a descriptor closed that was not open is noted in closed_twice."""

    def __init__(self, monkeypatch, at=0, failing=None):
        self.made = []
        self.closed_twice = []
        for name in STEPS:
            monkeypatch.setattr(os, name, self._counted(name, getattr(os, name), at, failing))

    def _counted(self, name, real, at, failing):
        def step(*arguments):
            try:
                if name == failing and name != "close":
                    raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
                result = real(*arguments)
                if name == failing:
                    raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))
                return result
            except OSError as failure:
                if failure.errno == errno.EBADF:
                    self.closed_twice.append(arguments)
                raise
            finally:
                self.made.append(name)
                if len(self.made) == at:
                    signal.raise_signal(signal.SIGINT)
        return step


@pytest.mark.parametrize("failing", [None, "replace", "close"], ids=["writes", "rename_fails", "close_fails"])
def test_ctrl_c_after_each_step(tmp_path, monkeypatch, python_interrupts, failing):
    """Ctrl+C right after each step: KeyboardInterrupt, the old file while
    the new one has not its name, the new one whole once it has, and
    nothing else left; no descriptor closed twice."""
    path = tmp_path / "out.txt"
    # The steps of one write, counted first without an interrupt.
    path.write_bytes(OLD)
    with monkeypatch.context() as patched:
        steps = Steps(patched, failing=failing)
        try:
            brellum.write(path, TIMES, VALUES)
        except OSError:
            pass
    steps = steps.made
    assert "replace" in steps or failing == "close", steps
    assert (failing is None) == (path.read_bytes() == NEW), steps
    for at in range(1, len(steps) + 1):
        path.write_bytes(OLD)
        open_before = descriptors()
        with monkeypatch.context() as patched:
            made = Steps(patched, at, failing)
            with pytest.raises(KeyboardInterrupt):
                brellum.write(path, TIMES, VALUES)
        where = (steps[at - 1], at)
        renamed = failing is None and "replace" in made.made[:at]
        assert path.read_bytes() == (NEW if renamed else OLD), where
        assert left_over(tmp_path) == [], where
        assert descriptors() == open_before, where
        assert made.closed_twice == [], where


class Opcodes:
    """A trace function that counts the opcodes Python runs, in every frame,
    and raises SIGINT as the one numbered at (from 1) is about to run, as
    Ctrl+C would land there: a moment chosen, whatever the machine's load."""

    def __init__(self, at=0):
        self.at = at
        self.count = 0
        self.fired = False

    def trace(self, frame, event, argument):
        frame.f_trace_opcodes = True
        if event == "opcode":
            self.count += 1
            if self.count == self.at:
                self.fired = True
                signal.raise_signal(signal.SIGINT)
        return self.trace


def traced_write(path, opcodes):
    """write() of NEW to path under opcodes' trace: whether it raised
    KeyboardInterrupt."""
    try:
        sys.settrace(opcodes.trace)
        try:
            brellum.write(path, TIMES, VALUES)
        finally:
            sys.settrace(None)
    except KeyboardInterrupt:
        return True
    return False


def test_ctrl_c_at_every_opcode_of_a_write(tmp_path, python_interrupts):
    """SIGINT as each opcode of a write of 1,000 points is about to run
    (write's own, the library's callers' and the standard library's it
    calls): each raises KeyboardInterrupt, and leaves the old file up to
    the rename and the whole new one from it on, no hidden file and no
    descriptor open."""
    path = tmp_path / "out.txt"
    path.write_bytes(OLD)
    counted = Opcodes()
    assert not traced_write(path, counted) and path.read_bytes() == NEW
    outcomes = []
    for at in range(1, counted.count + 1):
        path.write_bytes(OLD)
        open_before = descriptors()
        opcodes = Opcodes(at)
        raised = traced_write(path, opcodes)
        assert raised and opcodes.fired, at
        written = path.read_bytes()
        assert written in (OLD, NEW), at
        assert left_over(tmp_path) == [], at
        assert descriptors() == open_before, at
        outcomes.append(written)
    # The old file for every moment before the rename, the new one for
    # every moment after it.
    kept = outcomes.count(OLD)
    assert 0 < kept < len(outcomes) and outcomes == [OLD] * kept + [NEW] * (len(outcomes) - kept), kept


def test_a_handler_of_the_programs_own_is_called_and_the_write_goes_on(tmp_path, monkeypatch):
    """A SIGINT handler that raises nothing is called once the step is
    done, and the write finishes."""
    path = tmp_path / "out.txt"
    path.write_bytes(OLD)
    seen = []

    def handler(number, frame):
        seen.append(number)
    before = signal.signal(signal.SIGINT, handler)
    try:
        with monkeypatch.context() as patched:
            Steps(patched, at=1)
            brellum.write(path, TIMES, VALUES)
        assert seen == [signal.SIGINT] and signal.getsignal(signal.SIGINT) is handler
    finally:
        signal.signal(signal.SIGINT, before)
    assert path.read_bytes() == NEW and left_over(tmp_path) == []


# ------------------------------------------------------------------ failures

class Mounts:
    """File systems mounted for a test (root only; the test is skipped
    where the system refuses), unmounted after it, last first."""

    def __init__(self):
        self.points = []

    def run(self, *arguments):
        if os.geteuid() != 0:
            pytest.skip("mounting a file system needs root")
        if shutil.which("mount") is None:
            pytest.skip("no mount command (Debian package mount)")
        done = subprocess.run(["mount"] + list(arguments), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            pytest.skip("mount refused: " + done.stdout.decode(errors="replace").strip())

    def tmpfs(self, point, options="rw"):
        self.run("-t", "tmpfs", "-o", options, "tmpfs", str(point))
        self.points.append(point)

    def bind(self, source, point):
        self.run("--bind", str(source), str(point))
        self.points.append(point)

    def read_only(self, point):
        self.run("-o", "remount,ro", str(point))


@pytest.fixture
def mounts():
    made = Mounts()
    yield made
    for point in reversed(made.points):
        subprocess.run(["umount", str(point)], check=True)


def no_folder(folder, mounts):
    return "nofolder/out.txt", None


def read_only_file(folder, mounts):
    mounts.tmpfs(folder / "fs")
    (folder / "fs" / "out.txt").write_bytes(OLD)
    mounts.read_only(folder / "fs")
    return "fs/out.txt", OLD


def read_only_new_name(folder, mounts):
    mounts.tmpfs(folder / "fs", "ro")
    return "fs/new.txt", None


def folder_not_writable(folder, mounts):
    # A file that may be written (it is another file system's, bound over
    # its name) in a folder that may not.
    (folder / "elsewhere.txt").write_bytes(OLD)
    mounts.tmpfs(folder / "fs")
    (folder / "fs" / "out.txt").write_bytes(b"")
    mounts.bind(folder / "elsewhere.txt", folder / "fs" / "out.txt")
    mounts.read_only(folder / "fs")
    return "fs/out.txt", OLD


def no_space(folder, mounts):
    mounts.tmpfs(folder / "fs", "size=16k")
    (folder / "fs" / "out.txt").write_bytes(OLD)
    return "fs/out.txt", OLD


# (the setup, the errno, brellum-batch's reason after "NAME: ")
@pytest.mark.parametrize("setup,number,reason", [
    (no_folder, 2, "No such file or directory"),
    (read_only_file, 30, "Read-only file system"),
    (read_only_new_name, 30, "Read-only file system"),
    (folder_not_writable, 30, "cannot create a file beside it in fs: Read-only file system"),
    (no_space, 28, "No space left on device"),
], ids=lambda value: value.__name__ if callable(value) else None)
def test_a_failure_names_the_callers_path_and_brellum_batchs_reason(tmp_path, monkeypatch, batch, mounts, setup,
                                                                    number, reason):
    folder = tmp_path / "work"
    (folder / "fs").mkdir(parents=True)
    name, old = setup(folder, mounts)
    times, amplitudes = brellum.read(RECORD)

    status, message = batch(["--sigma", "0.05", RECORD, name], cwd=folder)
    assert status != 0 and message == "brellum-batch: %s: %s\n" % (name, reason)
    monkeypatch.chdir(folder)
    with pytest.raises(OSError) as failed:
        brellum.write(name, times, brellum.add_noise(amplitudes, sigma=0.05))
    error = failed.value
    assert (error.errno, error.filename, error.filename2) == (number, name, None)
    assert str(error) == "[Errno %d] %s: %r" % (number, reason, name)
    assert error.__suppress_context__ and error.__cause__ is None
    if old is not None:
        with open(name, "rb") as f:
            assert f.read() == old
    else:
        assert not os.path.lexists(name)
    if os.path.isdir(os.path.dirname(name)):
        assert left_over(os.path.dirname(name)) == []


def test_a_failure_names_the_path_as_given(tmp_path):
    # bytes and a path object: the name as the system has it, as open() gives it.
    for given, shown in [(b"nofolder/x.txt", b"nofolder/x.txt"), (tmp_path / "no" / "x.txt",
                                                                    str(tmp_path / "no" / "x.txt"))]:
        with pytest.raises(FileNotFoundError) as failed:
            brellum.write(given, [0.0], [1.0])
        assert failed.value.filename == shown
