# SPDX-License-Identifier: MIT
"""brellum-batch interrupted: SIGINT, SIGTERM and SIGHUP at each moment
around the rename (where the step tracer, --preload, stops the program) and
at many moments of a large run, while it reads and while it writes. The
process ends as the signal would, OUTPUT is the old file or the whole new
one, and nothing is left beside it; a signal ignored from the start stays
ignored. Under Wine, Ctrl+C while the new file is written.
"""

import os
import signal
import subprocess
import time

from batch_support import (OLD, OPTIONS, PAIRS_300, command, make_file, model, run, step_trace_environment,
                           wait_until_stopped)


def interrupted_at_each_step(d):
    """SIGINT, SIGTERM and SIGHUP at the moments around the rename: right
    after the new file is synced (the old OUTPUT stays and the new file
    goes), just before and after the rename (signals wait until it is done:
    the whole new OUTPUT), and at the folder's sync. The process ends as the
    signal would end it."""
    if not OPTIONS.preload:
        return ["needs --preload (the step tracer)"]
    make_file("in.txt", PAIRS_300)(d)
    new = model.batch_run(PAIRS_300, sigma=0.05)
    faults = []
    moments = (("after fsync file", OLD), ("before rename", new), ("after rename", new), ("fsync folder", new))
    for (moment, expected), signal_number in zip(moments * 3, [signal.SIGINT] * 4 + [signal.SIGTERM] * 4 +
                                                  [signal.SIGHUP] * 4):
        make_file("out.txt", OLD)(d)
        child = subprocess.Popen(command(["--sigma", "0.05", "in.txt", "out.txt"]), cwd=d, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, env=step_trace_environment(BRELLUM_STOP_AT=moment),
                                 preexec_fn=default_interrupts)
        stopped = wait_until_stopped(child)
        child.send_signal(signal_number)
        child.send_signal(signal.SIGCONT)
        child.communicate(timeout=120)
        where = "%s at %s" % (signal.Signals(signal_number).name, moment)
        if not stopped:
            faults.append("%s: the program did not stop there" % where)
        if child.returncode != -signal_number:
            faults.append("%s: status %d" % (where, child.returncode))
        if sorted(os.listdir(d)) != ["in.txt", "out.txt"]:
            faults.append("%s: the folder holds %r" % (where, sorted(os.listdir(d))))
        elif open(os.path.join(d, "out.txt"), "rb").read() != expected:
            faults.append("%s: out.txt is neither the old nor the whole new file it should be" % where)
    return faults


def default_interrupts():
    """The interrupt signals as a shell's foreground job has them, whatever
    the test was started with (nohup, a background job)."""
    for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signal_number, signal.SIG_DFL)


def interrupted_runs_leave_nothing_behind(d):
    """A large run interrupted at many moments, while reading and while
    writing: each time the process ends as the signal would, no file is
    left beside OUTPUT, and OUTPUT is the old file or the whole new one. A
    signal ignored from the start stays ignored."""
    points = 2000000
    make_file("in.txt", b"0.001 0.5\n" * points)(d)
    make_file("out.txt", OLD)(d)
    started = time.monotonic()
    result = run(["--sigma", "0.05", "in.txt", "whole.txt"], d)
    took = time.monotonic() - started
    if result.returncode != 0:
        return ["the uninterrupted run: status %d %r" % (result.returncode, result.stderr)]
    with open(os.path.join(d, "whole.txt"), "rb") as f:
        whole = f.read()
    os.remove(os.path.join(d, "whole.txt"))
    faults = []
    signals = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
    for k in range(15):
        signal_number = signals[k % 3]
        child = subprocess.Popen(command(["--sigma", "0.05", "in.txt", "out.txt"]), cwd=d, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, preexec_fn=default_interrupts)
        time.sleep(took * k / 12)
        child.send_signal(signal_number)
        child.communicate(timeout=600)
        where = "%s after %.3f s" % (signal.Signals(signal_number).name, took * k / 12)
        if child.returncode not in (0, -signal_number):
            faults.append("%s: status %d" % (where, child.returncode))
        if sorted(os.listdir(d)) != ["in.txt", "out.txt"]:
            faults.append("%s: the folder holds %r" % (where, sorted(os.listdir(d))))
            break
        with open(os.path.join(d, "out.txt"), "rb") as f:
            now = f.read()
        if now not in (OLD, whole):
            faults.append("%s: out.txt is %d bytes, neither the old nor the whole new file" % (where, len(now)))
        if now != OLD:
            make_file("out.txt", OLD)(d)

    def ignore_interrupt():
        default_interrupts()
        signal.signal(signal.SIGINT, signal.SIG_IGN)
    child = subprocess.Popen(command(["--sigma", "0.05", "in.txt", "out.txt"]), cwd=d, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, preexec_fn=ignore_interrupt)
    time.sleep(took / 2)
    child.send_signal(signal.SIGINT)
    child.communicate(timeout=600)
    if child.returncode != 0 or open(os.path.join(d, "out.txt"), "rb").read() != whole:
        faults.append("an ignored SIGINT ended the run (status %d)" % child.returncode)
    return faults


# ------------------------------------------------------------- Windows

def processes_running(binary):
    """The process ids of the programs running binary (under Wine, the
    Linux processes whose command line starts with its name)."""
    found = []
    name = os.path.basename(binary).lower()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    program = f.read().split(b"\0")[0].decode(errors="replace")
            except OSError:
                continue
            if program.replace("\\", "/").lower().endswith("/" + name):
                found.append(int(entry))
    return found


def interrupted_by_ctrl_c(d):
    """Windows, under Wine: Ctrl+C (which Wine makes of SIGINT to the
    process) while the new file is written removes it, leaves OUTPUT as it
    was and ends the process with the status Ctrl+C gives, 0xC000013A (its
    low byte, 58, is what Wine hands to Linux). The process is held
    (SIGSTOP) as soon as the new file appears, so that the key comes while
    it is there."""
    make_file("in.txt", b"0.001 0.5\n" * 5000000)(d)
    make_file("out.txt", OLD)(d)
    child = subprocess.Popen(command(["--sigma", "0.05", "in.txt", "out.txt"]), cwd=d, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    held = []
    deadline = time.monotonic() + 600
    while not held and child.poll() is None and time.monotonic() < deadline:
        if any(n.startswith(".out.txt.") for n in os.listdir(d)):
            for pid in processes_running(OPTIONS.binary):
                os.kill(pid, signal.SIGSTOP)
                held.append(pid)
        time.sleep(0.002)
    for pid in held:
        os.kill(pid, signal.SIGINT)
    time.sleep(0.5)
    for pid in held:
        os.kill(pid, signal.SIGCONT)
    child.communicate(timeout=600)
    faults = [] if held else ["the new file was not seen"]
    if child.returncode != 0xC000013A & 0xFF:
        faults.append("status %d" % child.returncode)
    if sorted(os.listdir(d)) != ["in.txt", "out.txt"] or open(os.path.join(d, "out.txt"), "rb").read() != OLD:
        faults.append("the folder holds %r, out.txt %d bytes" % (sorted(os.listdir(d)),
                                                                 os.path.getsize(os.path.join(d, "out.txt"))))
    return faults


def file_cases():
    return [(f.__name__, f) for f in (interrupted_at_each_step, interrupted_runs_leave_nothing_behind)]


def windows_file_cases():
    return [(f.__name__, f) for f in (interrupted_by_ctrl_c,)]
