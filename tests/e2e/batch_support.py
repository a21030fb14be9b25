# SPDX-License-Identifier: MIT
"""What brellum-batch's end-to-end tests share: the options batch_test.py
was given, running the program in a case's folder and taking a snapshot of
it, the texts of its messages, the inputs more than one concern uses, and
the model's output for a row's options.

Nothing here is a test; the batch_*_test.py modules hold them by concern
and batch_test.py runs them.
"""

import argparse
import gzip
import os
import shlex
import stat
import struct
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import reference_model as model  # noqa: E402
from run_e2e import ABSENT, make_file  # noqa: E402,F401
from run_e2e import SIX_POINTS as SIX, THREE_POINTS as THREE  # noqa: E402,F401

ROOT = os.path.join(HERE, "..", "..")
# batch_test.py's command line, filled in place by its main() so that every
# module that imported it sees the same options.
OPTIONS = argparse.Namespace()

TRY_HELP = "Try 'brellum-batch --help' for more information.\n"
SEE = " (see INPUT MISTAKES in brellum-batch(1))\n"
NO_POINTS = ("brellum-batch: in.txt: no points (give --allow-empty to accept an input without any; "
             "see INPUT MISTAKES in brellum-batch(1))\n")


def usage(text):
    return "brellum-batch: " + text + "\n" + TRY_HELP


def mistake(name, line, column, what, shown, advice=""):
    """A mistake's message; advice is what it says to do, ahead of the
    pointer to the manual page."""
    see = " (%s; see INPUT MISTAKES in brellum-batch(1))\n" % advice if advice else SEE
    return 'brellum-batch: %s: line %d, column %d: %s: "%s"%s' % (name, line, column, what, shown, see)


def columns(count):
    if count >= 4:
        return "the file seems to have %d columns; for noise in some of them, give --noise-columns LIST" % count
    return ("the file seems to have %d column%s; for pairs that run on across lines, give --pairs-across-lines"
            % (count, "" if count == 1 else "s"))


COMMAS = "values separated by commas? give --noise-columns N --delimiter ,"


def layout_mistake(line, field, column, what, shown, advice=""):
    see = " (%s; see INPUT MISTAKES in brellum-batch(1))\n" % advice if advice else SEE
    return 'brellum-batch: in.txt: line %d, field %d, column %d: %s: "%s"%s' % (line, field, column, what, shown, see)


# ------------------------------------------------------------- inputs

# Series of 13 values, five and eight to a line (the last line short),
# after two header lines and with comments, CR LF and LF.
SERIES_VALUES = [b"0.0063", b"-0.00364", b"9.9e-4", b"0.00428", b"-.00758", b"0.01087", b"6.82E-03", b"0.00277",
                 b"-0.00128", b"0.00368", b"0.00864", b"-0.0136", b"7.27e-3"]
SERIES_FIVE = (b"El Centro 1940, 0.02 s\r\nacc (g)\r\n# five a line\r\n" +
               b"".join(b"  ".join(SERIES_VALUES[i:i + 5]) + b"\r\n" for i in range(0, 13, 5)))
SERIES_EIGHT = b"".join(b" ".join(SERIES_VALUES[i:i + 8]) + (b" # c\n" if i == 0 else b"\n") for i in range(0, 13, 8))
# The values of a PEER record in its exponent form, as some have them.
AT2_VALUES = [b".6300000E-02", b"-.3640000E-02", b".9900000E-03", b".4280000E-02", b"-.7580000E-02",
              b".1087000E-01", b".6820000E-02", b".2770000E-02", b"-.1280000E-02", b".5150000E-02",
              b"-.2160000E-02", b".0000000E+00", b".7270000E-02"]
AT2_NEW = (b"MADE-UP RECORD FOR THE TESTS\nEL CENTRO 1940 NS, 13 POINTS\nACCELERATION IN G\n"
           b"NPTS=   13, DT=   .0200 SEC\n" +
           b"".join(b"".join(b"%15s" % v for v in AT2_VALUES[i:i + 5]) + b"\n" for i in range(0, 13, 5)))
AT2_OLD = (b"MADE-UP RECORD FOR THE TESTS\r\nEL CENTRO 1940 NS\r\nACCELERATION IN G\r\n"
           b"    13    .0200    NPTS, DT\r\n" +
           b"".join(b"".join(b"%15s" % v for v in AT2_VALUES[i:i + 8]) + b"\r\n" for i in range(0, 13, 8)))
PAIRS_300 = b"".join(b"%d.%02d %d.5e-2\r\n" % (i // 100, i % 100, i % 17 - 8) for i in range(300))
OLD = b"old contents\r\n"


# ------------------------------------------------------------- gzip

def gz(text):
    """text compressed by gzip, as the gzip program would: with no name, at
    its default level."""
    return gzip.compress(text, compresslevel=6, mtime=0)


def text_before_the_cut(stream):
    """What zlib inflates of a gzip stream before it ends or fails."""
    inflater = zlib.decompressobj(15 + 16)
    text = b""
    try:
        text = inflater.decompress(stream)
    except zlib.error:
        # Inflate a byte at a time to keep what came before the failure.
        inflater = zlib.decompressobj(15 + 16)
        for i in range(len(stream)):
            try:
                text += inflater.decompress(stream[i:i + 1])
            except zlib.error:
                break
    return text


def gzip_place(stream):
    """The line and column of the text where a gzip stream is cut short or
    damaged: the first byte of its text that did not come."""
    text = text_before_the_cut(stream)
    line_start = max(text.rfind(b"\n"), text.rfind(b"\r")) + 1
    return text.count(b"\n") + text.count(b"\r") - text.count(b"\r\n") + 1, len(text) - line_start + 1


# A gzip stream of more than 2 GiB of zeros (the most a compressed record may
# hold): one piece of 64 MiB deflated once, brought to a byte's edge by a
# full flush (which also keeps it from reaching back into the piece before
# it), 33 times, then a last empty block; its check and length are never
# reached.
_ZEROS = 1 << 26
_deflater = zlib.compressobj(9, zlib.DEFLATED, -15)
_PIECE = _deflater.compress(bytes(_ZEROS)) + _deflater.flush(zlib.Z_FULL_FLUSH)
GZIP_PAST_THE_CAP = (b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff" + _PIECE * ((1 << 31) // _ZEROS + 1) +
                     zlib.compressobj(9, zlib.DEFLATED, -15).flush() + struct.pack("<II", 0, 0))


class Gzipped:
    """An OUTPUT compressed by gzip, whose text is want (bytes or a Model) and
    whose header holds no time stamp and no name."""

    def __init__(self, want):
        self.want = want


def gzip_faults(got, text):
    """What is wrong with got as the gzip stream of text."""
    if got is None or len(got) < 18:
        return ["no gzip stream: %r" % (got,)]
    faults = []
    if got[:3] != b"\x1f\x8b\x08" or got[3] & 0x1E != 0 or got[4:8] != b"\0\0\0\0":
        faults.append("the gzip header %r holds more than a stream's kind (a name, a time stamp)" % got[:10])
    try:
        inflated = gzip.decompress(got)
    except (OSError, EOFError, zlib.error) as failure:
        return faults + ["the gzip stream does not inflate: %s" % failure]
    if inflated != text:
        faults.append("the gzip stream's text is not the expected %d bytes (%r...)" % (len(text), inflated[:80]))
    return faults


# ------------------------------------------------------------- the model

class Model:
    """Output bytes of the model for the input file in.txt: the options are
    model.batch_run's keyword arguments."""

    def __init__(self, **options):
        self.options = options


def model_output(data, options):
    """The model's output for options as a Model row gives them."""
    options = dict(options)
    if "columns" in options:
        return model.layout_run(data, **options)
    if options.pop("series", False):
        return model.series_run(data, **options)
    return model.batch_run(data, **options)


# ------------------------------------------------------------- running

def command(arguments):
    return shlex.split(OPTIONS.launcher) + [os.path.abspath(OPTIONS.binary)] + arguments


def text_stream(text):
    """A text as brellum-batch writes it to a text stream on this platform."""
    return text.replace("\n", "\r\n") if OPTIONS.windows else text


def snapshot(d):
    state = {}
    for root, dirs, files in os.walk(d):
        for name in dirs + files:
            full = os.path.join(root, name)
            st = os.lstat(full)
            if stat.S_ISREG(st.st_mode):
                with open(full, "rb") as f:
                    state[os.path.relpath(full, d)] = f.read()
            else:
                state[os.path.relpath(full, d)] = stat.S_IFMT(st.st_mode)
    return state


def run(arguments, cwd, stdin=b"", **kwargs):
    return subprocess.run(command(arguments), cwd=cwd, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=600, **kwargs)


def wait_until_stopped(child):
    """Waits until the child has stopped itself (SIGSTOP); false if it ended."""
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and child.poll() is None:
        with open("/proc/%d/stat" % child.pid) as f:
            if f.read().rsplit(")", 1)[1].split()[0] == "T":
                return True
        time.sleep(0.005)
    return False


def step_trace_environment(**settings):
    """The environment that preloads the step tracer (tests/tools/step_trace.cpp)."""
    environment = dict(os.environ, LD_PRELOAD=os.path.abspath(OPTIONS.preload),
                       ASAN_OPTIONS="verify_asan_link_order=0")
    environment.update(settings)
    return environment
