#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Windows exe in a windowed Wine console: the key wait, and names
typed beyond ASCII.

Under a virtual X server, wineconsole gives the exe a console window and
xdotool types into it as a keyboard would. This console delivers Ctrl+C
and Escape as Windows does, which the terminal console cannot, and takes
characters beyond the keyboard's as a Windows console does. The window's
text cannot be read back: the run is followed through the output file,
which is complete before the pause and must have the name typed, and the
exit status.

    wine_console_test.py --binary build/win64/brellum.exe --group keys|names

The Wine environment (WINEPREFIX and the rest) comes from the caller;
DISPLAY is set here to the virtual server this script starts and stops.
"""

import argparse
import ctypes
import os
import signal
import subprocess
import sys
import tempfile
import time

# group, name, input name, output name, xdotool key name, expected exit status
CASES = [
    ("keys",  "ctrl_c", "in.txt",      "ctrl_c.out",         "ctrl+c", 3),
    ("keys",  "escape", "in.txt",      "escape.out",         "Escape", 27),
    ("names", "latin1", "entrée.txt",  "bruit_é.out",        "a",      97),
    ("names", "greek",  "θόρυβος.txt", "θόρυβος-έξοδος.out", "a",      97),
    ("names", "cjk",    "雑音.txt",    "雑音-出力.out",      "a",      97),
]

INPUT_TEXT = b"0 1\r\n0.01 2\r\n0.02 3\r\n"
OUTPUT_BYTES = 3 * 32  # three lines: two 14-character fields, each followed by a blank, then CR LF
WINDOW_SECONDS = 60
STEP_SECONDS = 30


def start_x_server():
    """Starts Xvfb on a free display; returns the process and DISPLAY."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as announced:
        while not number.endswith(b"\n"):
            byte = announced.read(1)
            if not byte:
                break
            number += byte
    if not number.strip():
        server.kill()
        server.wait()
        sys.exit("Xvfb did not start")
    return server, ":" + number.decode().strip()


def xdotool(*arguments):
    try:
        return subprocess.run(["xdotool", *arguments], capture_output=True, text=True,
                              timeout=STEP_SECONDS).stdout
    except subprocess.TimeoutExpired:
        return ""


def bind_characters(display, text):
    """Gives each character of text beyond ASCII a key of its own, on keys
    that have none. xdotool would otherwise type such a character by binding
    a spare key to it for the moment and unbinding it right after, and Wine,
    which reads the binding when it handles the key, now and then finds it
    gone and loses the character."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                     ctypes.POINTER(ctypes.c_int)]
    x11.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
    x11.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                        ctypes.POINTER(ctypes.c_int)]
    x11.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        sys.exit("cannot connect to the X server at %s" % display)
    low, high, per_key = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
    x11.XDisplayKeycodes(connection, ctypes.byref(low), ctypes.byref(high))
    count = high.value - low.value + 1
    symbols = x11.XGetKeyboardMapping(connection, low.value, count, ctypes.byref(per_key))
    unbound = [low.value + key for key in range(count)
               if not any(symbols[key * per_key.value + i] for i in range(per_key.value))]
    x11.XFree(symbols)
    characters = sorted({c for c in text if ord(c) > 0x7f})
    if len(characters) > len(unbound):
        sys.exit("the keyboard has %d unbound keys, %d are needed" % (len(unbound), len(characters)))
    for key, character in zip(reversed(unbound), characters):
        # X's symbol of a Latin-1 character is its code; of any other,
        # 0x1000000 plus its code.
        code = ord(character)
        symbol = (ctypes.c_ulong * 1)(code if code <= 0xff else 0x1000000 | code)
        x11.XChangeKeyboardMapping(connection, key, 1, symbol, 1)
    x11.XSync(connection, 0)
    x11.XCloseDisplay(connection)


def find_window(binary_name, process):
    deadline = time.monotonic() + WINDOW_SECONDS
    while time.monotonic() < deadline and process.poll() is None:
        # Only a mapped window takes the focus, and keys reach Wine only
        # through the focus: it ignores keys sent to a window directly.
        found = xdotool("search", "--onlyvisible", "--name", binary_name).split()
        if found:
            return found[0]
        time.sleep(0.2)
    return None


def wait_for_file_size(path, size):
    deadline = time.monotonic() + STEP_SECONDS
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) == size:
            return True
        time.sleep(0.05)
    return False


def cpu_ticks_of(binary_name):
    """The CPU ticks of each process running binary_name in this run's Wine
    prefix, by process id. Other runs on the machine (another tree's tests,
    with a prefix of their own) may run an exe of the same name, whose work
    must not be taken for this one's."""
    prefix = ("WINEPREFIX=" + os.environ.get("WINEPREFIX", "")).encode()
    ticks = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                program = f.read().split(b"\0")[0].decode(errors="replace")
            if not program.replace("\\", "/").lower().endswith("/" + binary_name.lower()):
                continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                environment = f.read().split(b"\0")
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if "WINEPREFIX" in os.environ and prefix not in environment:
            continue
        ticks[entry] = (fields[0], int(fields[11]) + int(fields[12]))
    return ticks


def wait_until_idle(binary_name):
    """Waits until the exe has used no CPU for a second while asleep: it
    waits for an answer, or, after its output file is complete, for the key.
    At most STEP_SECONDS."""
    deadline = time.monotonic() + STEP_SECONDS
    before = None
    quiet_since = time.monotonic()
    while time.monotonic() < deadline:
        now = cpu_ticks_of(binary_name)
        asleep = now and all(state == "S" for state, _ in now.values())
        if now != before or not asleep:
            quiet_since = time.monotonic()
        elif time.monotonic() - quiet_since >= 1.0:
            return
        before = now
        time.sleep(0.1)


def run_case(binary, directory, input_name, output_name, key):
    """The exit status after the dialogue and the key, or a failure text."""
    process = subprocess.Popen(["wineconsole", binary], cwd=directory,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        window = find_window(os.path.basename(binary), process)
        if window is None:
            return None, "no console window within %d s" % WINDOW_SECONDS
        # Each answer is typed once the exe waits for it: keys typed while
        # Wine is busy starting the exe or opening a file, on a loaded
        # machine, lose characters beyond ASCII. Wine also loses, now and
        # then, the first key a console window gets after it takes the focus
        # when it is one of the keys bind_characters added: a blank, which
        # the dialogue skips, comes first in every answer.
        for answer in (" " + input_name, " " + output_name, " 0.05"):
            wait_until_idle(os.path.basename(binary))
            xdotool("windowfocus", "--sync", window)
            xdotool("type", "--delay", "60", answer)
            xdotool("key", "Return")
        if not wait_for_file_size(os.path.join(directory, output_name), OUTPUT_BYTES):
            return None, "output file not written (files there: %s)" % ", ".join(sorted(os.listdir(directory)))
        # The file is closed just before the pause begins; Ctrl+C before the
        # wait has switched the console's handling off would end the process.
        wait_until_idle(os.path.basename(binary))
        xdotool("windowfocus", "--sync", window)
        xdotool("key", key)
        try:
            return process.wait(timeout=STEP_SECONDS), ""
        except subprocess.TimeoutExpired:
            return None, "still waiting %d s after the key" % STEP_SECONDS
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        # The exe is a process of its own, which outlives its console's
        # process: one left waiting for an answer would keep its window and
        # take the keys of the next run.
        for pid in cpu_ticks_of(os.path.basename(binary)):
            try:
                os.kill(int(pid), signal.SIGKILL)
            except OSError:
                pass
        # The next run's window must not be taken for this one's, whose
        # number the X server may give again.
        deadline = time.monotonic() + STEP_SECONDS
        while time.monotonic() < deadline and xdotool("search", "--name", os.path.basename(binary)):
            time.sleep(0.2)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    # One group a run, each in an X server of its own: after the keys, Wine
    # now and then loses a character of the names that follow.
    parser.add_argument("--group", choices=("keys", "names"), required=True)
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)

    server, display = start_x_server()
    os.environ["DISPLAY"] = display
    # Wine keeps names on disk in the locale's encoding: UTF-8 holds them all.
    os.environ["LC_ALL"] = "C.UTF-8"
    cases = [case for case in CASES if case[0] == args.group]
    bind_characters(display, "".join(case[2] + case[3] for case in cases))
    passed = failed = 0
    try:
        with tempfile.TemporaryDirectory(prefix="wine_console_") as directory:
            for group, name, input_name, output_name, key, expected in cases:
                # On a loaded machine Wine now and then loses a key that
                # xdotool sends (a letter in the middle of a name: the file
                # then made is named without it), and the run never ends as
                # typed. A run that did not end (no status) is tried again,
                # up to three times, each in a folder of its own, and says
                # so; a wrong status is never tried again.
                lost = ""
                for attempt in ("first", "second", "third"):
                    run_directory = os.path.join(directory, "%s-%s" % (name, attempt))
                    os.mkdir(run_directory)
                    with open(os.path.join(run_directory, input_name), "wb") as source:
                        source.write(INPUT_TEXT)
                    started = time.monotonic()
                    status, problem = run_case(binary, run_directory, input_name, output_name, key)
                    took = time.monotonic() - started
                    if status is not None:
                        break
                    lost += "; the %s try did not end: %s" % (attempt, problem)
                if status == expected:
                    passed += 1
                    print("PASS console %s %-7s status %3d  (%.1f s%s)" % (group, name, status, took, lost))
                else:
                    failed += 1
                    detail = problem or "status %d, expected %d" % (status, expected)
                    print("FAIL console %s %-7s %s  (%.1f s)" % (group, name, detail, took))
    finally:
        server.terminate()
        server.wait()
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
