# SPDX-License-Identifier: MIT
"""brellum-batch's OUTPUT where it is not a regular file, written directly
with no file beside it: devices stay devices (a full one fails a large
output's write and a small one's close: 74), a FIFO's reader gets the
model's bytes, and standard output or a FIFO whose reader has gone is
status 74.
"""

import os
import stat
import subprocess
import threading

from batch_support import PAIRS_300, SIX, command, make_file, model, run


def device(d, name, minor):
    """A character device: a node made in d when this runs as root (so that a
    fault that renamed over it harms nothing), else /dev/<name> itself,
    which an ordinary user cannot replace."""
    if os.geteuid() == 0:
        path = os.path.join(d, name)
        os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, minor))
        return path
    return "/dev/" + name


def devices_stay_devices(d):
    """/dev/null and /dev/full are written directly; a full device fails the
    write of a large output and the close (the flush) of a small one."""
    make_file("in.txt", PAIRS_300)(d)
    make_file("small.txt", SIX)(d)
    faults = []
    for name, minor, status, err, data in (("null", 3, 0, "", "in.txt"),
                                           ("full", 7, 74, "No space left on device", "in.txt"),
                                           ("full", 7, 74, "No space left on device", "small.txt")):
        path = os.path.join(d, name) if os.path.exists(os.path.join(d, name)) else device(d, name, minor)
        result = run(["--sigma", "0.05", data, path], d)
        want_err = "brellum-batch: %s: %s\n" % (path, err) if err else ""
        if result.returncode != status or result.stderr.decode() != want_err:
            faults.append("%s: status %d, %r" % (path, result.returncode, result.stderr))
        if not stat.S_ISCHR(os.stat(path).st_mode):
            faults.append("%s is no longer a device" % path)
    leftovers = [n for n in os.listdir(d) if n not in ("in.txt", "small.txt", "null", "full")]
    if leftovers:
        faults.append("files left: %r" % leftovers)
    return faults


def fifo_is_written_directly(d):
    make_file("in.txt", PAIRS_300)(d)
    fifo = os.path.join(d, "out.fifo")
    os.mkfifo(fifo)
    got = []

    def read_fifo():
        with open(fifo, "rb") as f:
            got.append(f.read())
    reader = threading.Thread(target=read_fifo, daemon=True)
    reader.start()
    result = run(["--sigma", "0.05", "in.txt", "out.fifo"], d)
    if reader.is_alive() and stat.S_ISFIFO(os.stat(fifo).st_mode):
        # Nothing opened the FIFO for writing: open it, so that the reader
        # ends with what it has (nothing) instead of waiting for ever.
        os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
    reader.join(60)
    faults = [] if result.returncode == 0 else ["status %d %r" % (result.returncode, result.stderr)]
    if not got or got[0] != model.batch_run(PAIRS_300, sigma=0.05):
        faults.append("the FIFO's reader did not get the model's bytes")
    if not stat.S_ISFIFO(os.stat(fifo).st_mode) or sorted(os.listdir(d)) != ["in.txt", "out.fifo"]:
        faults.append("the FIFO was replaced or a file was left: %r" % sorted(os.listdir(d)))
    return faults


def reader_gone(d):
    """Standard output and a FIFO whose reader reads 100 bytes and goes: 74."""
    data = b"".join(b"%d.%03d 0.5\n" % (i // 1000, i % 1000) for i in range(300000))
    make_file("in.txt", data)(d)
    faults = []
    child = subprocess.Popen(command(["--sigma", "0.05", "in.txt", "-"]), cwd=d, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    child.stdout.read(100)
    child.stdout.close()
    err = child.stderr.read()
    child.wait(120)
    if child.returncode != 74 or err != b"brellum-batch: -: Broken pipe\n":
        faults.append("standard output: status %d, %r" % (child.returncode, err))
    fifo = os.path.join(d, "out.fifo")
    os.mkfifo(fifo)
    child = subprocess.Popen(command(["--sigma", "0.05", "in.txt", "out.fifo"]), cwd=d, stderr=subprocess.PIPE)
    with open(fifo, "rb") as f:
        f.read(100)
    err = child.stderr.read()
    child.wait(120)
    if child.returncode != 74 or err != b"brellum-batch: out.fifo: Broken pipe\n":
        faults.append("FIFO: status %d, %r" % (child.returncode, err))
    return faults


def file_cases():
    return [(f.__name__, f) for f in (devices_stay_devices, fifo_is_written_directly, reader_gone)]
