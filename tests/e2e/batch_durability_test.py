# SPDX-License-Identifier: MIT
"""How brellum-batch replaces a regular OUTPUT: the new file is written
beside it and renamed over it, so that a write that fails leaves the old
OUTPUT as it was and no file beside it; the new file is synced before the
rename and the folder after it (seen through the step tracer, --preload);
and OUTPUT is not begun before INPUT has been read whole.
"""

import os
import re
import resource
import signal
import subprocess

from batch_support import OLD, OPTIONS, PAIRS_300, SIX, command, make_file, model, run, snapshot, step_trace_environment


def ignore_file_size_signal():
    # A write past RLIMIT_FSIZE then fails with EFBIG instead of ending the
    # process, as a full disk makes a write fail.
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))


def write_fails_existing_output_survives(d):
    make_file("in.txt", PAIRS_300)(d)
    make_file("out.txt", OLD)(d)
    before = snapshot(d)
    result = run(["--sigma", "0.05", "in.txt", "out.txt"], d, preexec_fn=ignore_file_size_signal)
    faults = []
    if result.returncode != 74:
        faults.append("status %d, not 74" % result.returncode)
    if result.stderr != b"brellum-batch: out.txt: File too large\n":
        faults.append("standard error %r" % result.stderr)
    if snapshot(d) != before:
        faults.append("the folder changed: %r" % sorted(snapshot(d)))
    return faults


def output_made_durable_before_the_rename(d):
    """The new file is synced to the disk before it replaces OUTPUT, and the
    folder after it, so that a crash right after the run cannot leave an
    empty OUTPUT where the old one was."""
    if not OPTIONS.preload:
        return ["needs --preload (the step tracer)"]
    make_file("in.txt", SIX)(d)
    make_file("out.txt", OLD)(d)
    trace = os.path.join(d, "..", os.path.basename(d) + ".trace")
    result = subprocess.run(command(["--sigma", "0.05", "in.txt", "out.txt"]), cwd=d, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=600, env=step_trace_environment(BRELLUM_STEP_TRACE=trace))
    with open(trace) as f:
        steps = f.read().splitlines()
    os.remove(trace)
    faults = [] if result.returncode == 0 else ["status %d %r" % (result.returncode, result.stderr)]
    pattern = [r"fsync file (\.out\.txt\.\d+-0\.tmp)", r"rename (\.out\.txt\.\d+-0\.tmp) out\.txt", r"fsync folder"]
    matches = [re.fullmatch(p, step) for p, step in zip(pattern, steps)]
    if len(steps) != 3 or not all(matches) or matches[0].group(1) != matches[1].group(1):
        faults.append("steps %r, not the new file synced, renamed, then its folder synced" % steps)
    return faults


def output_waits_for_the_whole_input(d):
    """INPUT through a FIFO: while half of it has arrived, OUTPUT (and any
    file beside it) does not exist yet; it appears once INPUT ends."""
    fifo = os.path.join(d, "in.fifo")
    os.mkfifo(fifo)
    child = subprocess.Popen(command(["--sigma", "0.05", "in.fifo", "out.txt"]), cwd=d, stderr=subprocess.PIPE)
    faults = []
    with open(fifo, "wb") as writer:
        writer.write(PAIRS_300[:3000])
        writer.flush()
        # The run cannot end while the writer holds the FIFO open; whatever
        # it has done so far, it must not have made a file.
        try:
            child.wait(2)
            faults.append("the run ended before its input did")
        except subprocess.TimeoutExpired:
            pass
        if sorted(os.listdir(d)) != ["in.fifo"]:
            faults.append("made before INPUT ended: %r" % sorted(os.listdir(d)))
        writer.write(PAIRS_300[3000:])
    child.wait(120)
    if child.returncode != 0:
        faults.append("status %d %r" % (child.returncode, child.stderr.read()))
    with open(os.path.join(d, "out.txt"), "rb") as f:
        if f.read() != model.batch_run(PAIRS_300, sigma=0.05):
            faults.append("out.txt is not the model's")
    return faults


def file_cases():
    return [(f.__name__, f) for f in (write_fails_existing_output_survives, output_waits_for_the_whole_input,
                                       output_made_durable_before_the_rename)]
