# SPDX-License-Identifier: MIT
"""brellum-batch's realisations: --realisation K against the model and its
range, narrower with more noise columns; --realisations A-B, an OUTPUT of
its own for each named by {K}: byte for byte the single runs, a warning the
same for all given once, a standard deviation one of them refuses refusing
them all before the first, and a run stopped at the first OUTPUT that
cannot be made; INPUT read and checked before any OUTPUT is looked at, and
each OUTPUT held against INPUT (by name, symbolic link or hard link) as its
turn comes, before it is touched; the progress line on a terminal.
"""

import gzip
import os
import pty
import re
import signal
import subprocess
import time

from batch_support import (ABSENT, AT2_NEW, OPTIONS, PAIRS_300, SEE, SERIES_FIVE, SIX, Model, command, make_file,
                           mistake, model_output, run, step_trace_environment, text_stream, usage,
                           wait_until_stopped)

# Rows of the table (batch_table.py says what a row holds).
ROWS = [
    # One realisation, and the range of K.
    ("realisation_1",             ["--realisation", "1", "--sigma", "0.05", "in.txt", "out.txt"], PAIRS_300, 0, "",
     Model(sigma=0.05, realisation=1)),
    ("realization_428",           ["--realization=428", "--sigma", "0.05", "in.txt", "out.txt"], PAIRS_300, 0, "",
     Model(sigma=0.05, realisation=428)),
    ("realisation_0_is_the_tools", ["--realisation", "0", "--sigma", "0.05", "in.txt", "out.txt"], PAIRS_300, 0, "",
     Model(sigma=0.05)),
    ("realisation_429",           ["--realisation", "429", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage('--realisation: "429" is not a whole number from 0 to 428'), ABSENT),
    ("realisation_negative",      ["--realization", "-1", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage('--realization: "-1" is not a whole number from 0 to 428'), ABSENT),
    ("realisation_huge",          ["--realisation=99999999999999999999999", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage('--realisation: "99999999999999999999999" is not a whole number from 0 to 428'), ABSENT),
    ("realisation_past_three_channels_windows", ["--noise-columns", "2,3,4", "--realisation", "143", "--sigma", "1",
                                                "in.txt", "out.txt"], SIX, 64,
     usage("--realisation: 143 with 3 noise columns: the largest is 142 (each realisation takes 3 of the 429 noise "
           "windows)"), ABSENT),
    ("realisation_past_sixteen_channels", ["--noise-columns", ",".join(str(c) for c in range(1, 17)),
                                           "--realisation", "26", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage("--realisation: 26 with 16 noise columns: the largest is 25 (each realisation takes 16 of the 429 noise "
           "windows)"), ABSENT),
    # --realisations A-B: an OUTPUT of its own for each, named by {K}.
    ("realisations_without_mark", ["--realisations", "0-3", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage('--realisations: OUTPUT "out.txt" holds no {K} for the realisation\'s number'), ABSENT),
    ("realisations_to_standard_output", ["--realizations", "0-3", "--sigma", "1", "in.txt", "-"], SIX, 64,
     usage("--realisations: OUTPUT is standard output: each realisation needs a file of its own, named with {K}"),
     b""),
    ("realisations_and_realisation", ["--realisations", "0-3", "--realisation", "2", "--sigma", "1", "in.txt",
                                      "out{K}.txt"], SIX, 64,
     usage("--realisation and --realisations: give one of them, not both"), None),
    ("realisations_reversed",     ["--realisations", "5-4", "--sigma", "1", "in.txt", "out{K}.txt"], SIX, 64,
     usage('--realisations: "5-4": A is greater than B'), None),
    ("realisations_not_a_range",  ["--realisations", "7", "--sigma", "1", "in.txt", "out{K}.txt"], SIX, 64,
     usage('--realisations: "7" is not a range A-B of whole numbers from 0 to 428'), None),
    ("realisations_past_428",     ["--realisations", "420-429", "--sigma", "1", "in.txt", "out{K}.txt"], SIX, 64,
     usage('--realisations: "420-429" is not a range A-B of whole numbers from 0 to 428'), None),
    # --seed S: seeded noise, whose realisations run to 2^32 - 1 for any
    # count of noise columns (its bytes are held to the NumPy model in
    # tests/python/test_seeded.py; here what the command line takes).
    ("seed_realisation_past_32_bits", ["--seed", "1", "--realisation", "4294967296", "--sigma", "1", "in.txt",
                                       "out.txt"], SIX, 64,
     usage('--realisation: "4294967296" is not a whole number from 0 to 4294967295'), ABSENT),
    ("seed_after_realisations", ["--realisations", "4294967294-4294967296", "--sigma", "1", "in.txt", "o{K}",
                                 "--seed", "0"], SIX, 64,
     usage('--realisations: "4294967294-4294967296" is not a range A-B of whole numbers from 0 to 4294967295'), None),
    ("seed_past_64_bits",         ["--seed=18446744073709551616", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage('--seed: "18446744073709551616" is not a whole number from 0 to 18446744073709551615'), ABSENT),
    ("seed_not_a_number",         ["--seed", "0x10", "--sigma", "1", "in.txt", "out.txt"], SIX, 64,
     usage('--seed: "0x10" is not a whole number from 0 to 18446744073709551615'), ABSENT),
    ("seed_sixteen_columns_last_realisation", ["--noise-columns", ",".join(str(c) for c in range(1, 17)),
                                               "--realisation", "4294967295", "--seed", "18446744073709551615",
                                               "--sigma", "1", "in.txt", "out.txt"],
     b"".join(b" ".join(b"%d" % ((i + c) % 5) for c in range(16)) + b"\n" for i in range(6)), 0, "", None),
    ("seed_relative_series",      ["--series", "--relative", "0.1", "--seed", "42", "--realisation", "1", "in.txt",
                                   "out.txt"], SIX, 0, "", None),
    ("realisations_past_two_channels_windows", ["--noise-columns", "2,1", "--realisations", "200-214", "--sigma", "1",
                                                "in.txt", "out{K}.txt"], SIX, 64,
     usage("--realisations: 214 with 2 noise columns: the largest is 213 (each realisation takes 2 of the 429 noise "
           "windows)"), None),
]

THREE_COLUMNS = b"t ax ay\n" + b"".join(b"%d %d.5 -%d.25 # c\n" % (i, i % 7, i % 5) for i in range(40))
# Command lines of each mode and their Model options, for many realisations.
REALISATION_ROWS = [
    (["--sigma", "0.05"], PAIRS_300, {"sigma": 0.05}),
    (["--noise-columns", "3,2", "--skip-lines", "1", "--relative", "0.1"], THREE_COLUMNS,
     {"columns": [3, 2], "skip_lines": 1, "relative": 0.1}),
    (["--format", "at2", "--sigma", "0.01", "--digits", "10"], AT2_NEW,
     {"series": True, "at2": True, "sigma": 0.01, "digits": 10}),
    (["--series", "--skip-lines", "2", "--relative", "0.1"], SERIES_FIVE,
     {"series": True, "skip_lines": 2, "relative": 0.1}),
]


def realisations_are_single_runs(d):
    """--realisations 98-102 writes for each K the output of the single run
    with --realisation K, byte for byte, to OUTPUT with every {K} as K in
    three digits, in the plain mode and the layout modes, from a file and
    from standard input; nothing else is left in the folder."""
    faults = []
    ks = range(98, 103)
    for arguments, data, options in REALISATION_ROWS:
        make_file("in.txt", data)(d)
        singles = {}
        for k in ks:
            result = run(arguments + ["--realisation", str(k), "in.txt", "single.txt"], d)
            with open(os.path.join(d, "single.txt"), "rb") as f:
                singles[k] = f.read()
            os.remove(os.path.join(d, "single.txt"))
            if result.returncode != 0 or singles[k] != model_output(data, dict(options, realisation=k)):
                faults.append("%s: the single run of realisation %d is not the model's" % (arguments, k))
        for source in ("in.txt", "-"):
            result = run(arguments + ["--realisations", "98-102", source, "r{K}_{K}.txt"], d, stdin=data)
            if result.returncode != 0 or result.stderr:
                faults.append("%s from %s: status %d, %r" % (arguments, source, result.returncode, result.stderr))
            names = sorted(os.listdir(d))
            wanted = sorted(["in.txt"] + ["r%03d_%03d.txt" % (k, k) for k in ks])
            if names != wanted:
                faults.append("%s from %s: the folder holds %s" % (arguments, source, names))
            for k in ks:
                name = os.path.join(d, "r%03d_%03d.txt" % (k, k))
                if os.path.exists(name):
                    with open(name, "rb") as f:
                        if f.read() != singles[k]:
                            faults.append("%s from %s: realisation %d differs from its single run"
                                          % (arguments, source, k))
                    os.remove(name)
    # A warning the same for every realisation is given once; the padding
    # follows B's digits (0-9: one digit).
    make_file("in.txt", b"0 1\n")(d)
    result = run(["--realisations", "0-9", "--sigma", "1", "in.txt", "one_{K}.txt"], d)
    want = "brellum-batch: in.txt: warning: a single point has no spread; it is written without noise\n"
    if result.returncode != 0 or result.stderr.decode() != text_stream(want):
        faults.append("a single point: status %d, %r" % (result.returncode, result.stderr))
    if sorted(os.listdir(d)) != sorted(["in.txt"] + ["one_%d.txt" % k for k in range(10)]):
        faults.append("a single point: the folder holds %s" % sorted(os.listdir(d)))
    return faults


def realisations_whose_noise_overflows_write_nothing(d):
    """A standard deviation that realisation 0 takes but realisation 1 does
    not (its raw noise spreads less) refuses --realisations 0-5 before the
    first output, naming realisation 1 and what it takes."""
    make_file("in.txt", b"0 1\n1 2\n2 3\n")(d)
    result = run(["--sigma", "5e307", "--realisations", "0-5", "in.txt", "n_{K}.txt"], d)
    want = ("brellum-batch: in.txt: --sigma 5e307 makes noise or noisy values that are not finite in realisation 1; "
            "the largest standard deviation it takes is 3.7045857049000846e+307" + SEE)
    faults = []
    if result.returncode != 65 or result.stderr.decode() != text_stream(want):
        faults.append("status %d, %r" % (result.returncode, result.stderr))
    if sorted(os.listdir(d)) != ["in.txt"]:
        faults.append("the folder holds %s" % sorted(os.listdir(d)))
    return faults


def realisations_stop_at_the_first_failure(d):
    """An OUTPUT that cannot be made (a folder) stops the run with its
    status: the outputs before it are written and stay, none after it is
    begun, and the message says which failed and how many were written."""
    rows = [
        # arguments, the folder in OUTPUT's place, the outputs written, the summary
        (["--sigma", "0.05", "--realisations", "0-4"], "n_2.txt", ["n_0.txt", "n_1.txt"],
         "realisation 2 failed (n_2.txt); the 2 outputs of realisations 0 to 1 are written"),
        (["--noise-columns", "2", "--sigma", "0.05", "--realisations", "5-17"], "n_06.txt", ["n_05.txt"],
         "realisation 6 failed (n_06.txt); the output of realisation 5 is written"),
        (["--format", "at2", "--sigma", "0.05", "--realisations", "5-7"], "n_5.txt", [],
         "realisation 5 failed (n_5.txt); no output was written"),
    ]
    faults = []
    for arguments, folder, written, summary in rows:
        work = os.path.join(d, folder + ".run")
        os.mkdir(work)
        data = AT2_NEW if "at2" in arguments else PAIRS_300
        make_file("in.txt", data)(work)
        os.mkdir(os.path.join(work, folder))
        result = run(arguments + ["in.txt", "n_{K}.txt"], work)
        first, last = arguments[-1].split("-")
        want = ("brellum-batch: %s: Is a directory\nbrellum-batch: --realisations %s-%s: %s\n"
                % (folder, first, last, summary))
        if result.returncode != 73 or result.stderr.decode() != text_stream(want):
            faults.append("%s: status %d, %r" % (arguments, result.returncode, result.stderr))
        if sorted(os.listdir(work)) != sorted(["in.txt", folder] + written):
            faults.append("%s: the folder holds %s" % (arguments, sorted(os.listdir(work))))
        for name in written:
            k = int(name[2:-4])
            options = {"sigma": 0.05, "realisation": k}
            if "--noise-columns" in arguments:
                options["columns"] = [2]
            with open(os.path.join(work, name), "rb") as f:
                if f.read() != model_output(data, options):
                    faults.append("%s: %s is not realisation %d" % (arguments, name, k))
    return faults


def a_mistake_in_input_comes_before_any_output(d):
    """INPUT is read and checked before any OUTPUT of the range is looked
    at: a malformed INPUT that is also the first OUTPUT is status 65 with
    its mistake, not 64, and a range of ten million seeded realisations
    says so at once (holding every name first took a minute)."""
    faults = []
    for arguments, name, output in ((["--realisations", "0-5"], "r_0.txt", "r_{K}.txt"),
                                    (["--seed", "1", "--realisations", "0-9999999"], "badin.txt", "big/{K}.txt")):
        make_file(name, b"0 1\n1 x\n")(d)
        result = run(arguments + ["--sigma", "0.01", name, output], d)
        want = mistake(name, 2, 3, "not a number", "x")
        if (result.returncode, result.stderr.decode()) != (65, text_stream(want)):
            faults.append("%s: status %d, %r" % (arguments, result.returncode, result.stderr))
        if sorted(os.listdir(d)) != [name]:
            faults.append("%s: the folder holds %s" % (arguments, sorted(os.listdir(d))))
        os.remove(os.path.join(d, name))
    return faults


def realisation_cases():
    return [(f.__name__, f) for f in (realisations_are_single_runs, realisations_stop_at_the_first_failure,
                                       realisations_whose_noise_overflows_write_nothing,
                                       a_mistake_in_input_comes_before_any_output)]


# ------------------------------------------------------------- files

def realisation_named_as_input(d):
    """INPUT under one realisation's name (itself, a symbolic link to it, a
    hard link to it), in each way INPUT is read: that OUTPUT is refused
    with status 64 as its turn comes, before it is touched; the outputs
    before it are written and stay, none after it is begun, and INPUT is as
    it was."""
    sigma = (["--sigma", "0.05"], {"sigma": 0.05})
    column_2 = (["--noise-columns", "2", "--sigma", "0.05"], {"sigma": 0.05, "columns": [2]})
    series = (["--series", "--skip-lines", "2", "--sigma", "0.05"], {"sigma": 0.05, "series": True, "skip_lines": 2})
    rows = [
        # (the mode's arguments and Model options, INPUT's text, INPUT's name, the name made INPUT's, how)
        (sigma, PAIRS_300, "r_3.txt", None, None),
        (sigma, PAIRS_300, "in.txt", "r_2.txt", os.symlink),
        (sigma, PAIRS_300, "in.txt", "r_4.txt", os.link),
        (column_2, PAIRS_300, "in.txt", "r_1.txt", os.link),
        (sigma, PAIRS_300, "in.gz", "r_2.txt", os.symlink),
        (series, SERIES_FIVE, "in.txt", "r_0.txt", os.symlink),
    ]
    faults = []
    for number, ((arguments, options), text, name, clash, how) in enumerate(rows):
        work = os.path.join(d, "run%d" % number)
        os.mkdir(work)
        data = gzip.compress(text, mtime=0) if name.endswith(".gz") else text
        make_file(name, data)(work)
        if how is not None:
            # A symbolic link's target is relative to its folder; a hard
            # link's source to ours.
            how(name if how is os.symlink else os.path.join(work, name), os.path.join(work, clash))
        clashing = clash or name
        k = int(clashing[2])
        result = run(["--realisations", "0-5"] + arguments + [name, "r_{K}.txt"], work)
        written = ("no output was written" if k == 0 else "the output of realisation 0 is written" if k == 1 else
                   "the %d outputs of realisations 0 to %d are written" % (k, k - 1))
        want = ("brellum-batch: %s: OUTPUT is the same file as INPUT\n"
                "brellum-batch: --realisations 0-5: realisation %d failed (%s); %s\n"
                % (clashing, k, clashing, written))
        where = "%s %s as %s" % (arguments, name, clashing)
        if (result.returncode, result.stderr.decode()) != (64, want):
            faults.append("%s: status %d, %r" % (where, result.returncode, result.stderr))
        expected = sorted({name, clashing} | {"r_%d.txt" % j for j in range(k)})
        if sorted(os.listdir(work)) != expected:
            faults.append("%s: the folder holds %s" % (where, sorted(os.listdir(work))))
        with open(os.path.join(work, name), "rb") as f:
            if f.read() != data:
                faults.append("%s: INPUT changed" % where)
        for j in range(k):
            with open(os.path.join(work, "r_%d.txt" % j), "rb") as f:
                if f.read() != model_output(text, dict(options, realisation=j)):
                    faults.append("%s: r_%d.txt is not realisation %d" % (where, j, j))
    return faults


PROGRESS = re.compile(rb"\rbrellum-batch: ([0-9]+) of 5 outputs written *")


def held_up_run(d, terminal):
    """--realisations 0-4 held up for more than a second before the rename
    of its third output, standard error on a pseudo-terminal or a pipe:
    (its status, what standard error showed, whether it stopped there)."""
    controller, other_end = pty.openpty() if terminal else os.pipe()
    child = subprocess.Popen(command(["--sigma", "0.05", "--realisations", "0-4", "in.txt", "p_{K}.txt"]), cwd=d,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=other_end,
                             env=step_trace_environment(BRELLUM_STOP_AT="before rename", BRELLUM_STOP_TARGET="p_2.txt"))
    os.close(other_end)
    stopped = wait_until_stopped(child)
    time.sleep(1.2)
    child.send_signal(signal.SIGCONT)
    shown = b""
    while True:
        try:
            chunk = os.read(controller, 4096)
        except OSError:  # a pseudo-terminal's other end closed
            break
        if not chunk:
            break
        shown += chunk
    os.close(controller)
    return child.wait(timeout=120), shown, stopped


def progress_on_a_terminal(d):
    """--realisations with standard error on a terminal: a line "N of M
    outputs written" rewritten in place (a carriage return before it)
    once a second has passed since the last (here, a run held up for more
    than a second before its third output's rename), and blanks over it at
    the end; on a pipe, nothing at all."""
    if not OPTIONS.preload:
        return ["needs --preload (the step tracer)"]
    make_file("in.txt", PAIRS_300)(d)
    faults = []
    for terminal in (True, False):
        status, shown, stopped = held_up_run(d, terminal)
        where = "on a terminal" if terminal else "on a pipe"
        if not stopped or status != 0:
            faults.append("%s: status %d, stopped %s" % (where, status, stopped))
        if not terminal:
            if shown != b"":
                faults.append("on a pipe: standard error holds %r" % shown)
            continue
        lines = []
        rest = shown
        while PROGRESS.match(rest):
            lines.append(PROGRESS.match(rest))
            rest = rest[lines[-1].end():]
        counts = [int(found.group(1)) for found in lines]
        longest = max([len(found.group(0).rstrip(b" ")) - 1 for found in lines], default=0)
        if 3 not in counts or counts != sorted(set(counts)) or rest != b"\r" + b" " * longest + b"\r":
            faults.append("on a terminal: it shows %r" % shown)
        if sorted(os.listdir(d)) != sorted(["in.txt"] + ["p_%d.txt" % k for k in range(5)]):
            faults.append("the folder holds %s" % sorted(os.listdir(d)))
    return faults


def realisation_file_cases():
    return [(f.__name__, f) for f in (realisation_named_as_input, progress_on_a_terminal)]
