# SPDX-License-Identifier: MIT
"""brellum-batch against the dialogue tool: every end-to-end input of the
dialogue tool (run_e2e.py) run through both programs. Where brellum-batch
accepts it, the two outputs are the same bytes, and --noise-columns 2
writes the plain mode's text in each line's second field; where it refuses
it, the status and the message are those REFUSED lists. The big group runs
the inputs at the point capacity.
"""

import os
import shlex
import subprocess

import run_e2e
from batch_support import NO_POINTS, OPTIONS, SEE, columns, make_file, mistake, model, run, text_stream, usage

# The end-to-end inputs of the dialogue tool that brellum-batch refuses, with
# the status and standard error it gives; every other one must give the
# dialogue tool's bytes. A run's answers give INPUT, OUTPUT and --sigma.
REFUSED = {
    "name_with_a_blank": (64, usage('--sigma: "put.txt" is not a number')),
    "sigma_word": (64, usage('--sigma: "abc" is not a number')),
    "sigma_trailing_letters": (64, usage('--sigma: "0.05x" is not a number')),
    "single_time_without_amplitude": (65, mistake("in.txt", 1, 1, "a line with 1 number, not time and amplitude pairs",
                                                  "2.5", columns(1))),
    "empty_input": (65, NO_POINTS),
    # The dialogue tool writes infinities and x86's NaN for these.
    "invalid_sum_sigma_1e308": (65, "brellum-batch: in.txt: --sigma 1e308 makes noise or noisy values that are not "
                                    "finite in realisation 0; the largest standard deviation it takes is "
                                    "8.5866902443081087e+307" + SEE),
    "existing_output_is_emptied": (65, mistake("in.txt", 1, 1, "not a number", "header", "a header? give --skip-lines 1")),
    "number_349_digits": (65, mistake("in.txt", 1, 1, "a line with 4 numbers, not time and amplitude pairs",
                                      "1 " + "0" * 18, columns(4))),
    "input_single_zero_byte": (65, mistake("in.txt", 1, 1, "not a number", "\\x00")),
    "number_350_digits": (65, mistake("in.txt", 1, 3, "a number longer than 349 characters", "0" * 20)),
    "number_100000_digits": (65, mistake("in.txt", 1, 3, "a number longer than 349 characters", "0" * 20)),
    "exponents_400_digits": (65, mistake("in.txt", 1, 3, "a number longer than 349 characters", "1e" + "9" * 18)),
    "ten_megabytes_of_one_digit": (65, mistake("in.txt", 1, 1, "a number longer than 349 characters", "7" * 20)),
    "sigma_infinite": (64, usage('--sigma: "1e999" is not finite')),
    "invalid_sum_sigma_infinite": (64, usage('--sigma: "1e999" is not finite')),
    "invalid_sum_sigma_minus_infinite": (64, usage('--sigma: "-1e999" is not finite')),
    "big_5000001_pairs": (65, mistake("in.txt", 5000001, 1, "more than 5,000,000 points", "5000.000 7")),
    "big_5000000_pairs_then_garbage": (65, mistake("in.txt", 5000001, 1, "not a number", "garbage \\x00\\xFF\\x1A 1 2 3")),
    "big_5000000_pairs_then_lone_number": (65, mistake("in.txt", 5000001, 1, "more than 5,000,000 points", "9")),
}


def identity_cases(group):
    cases = []
    for case in run_e2e.all_cases():
        if (case.group == "big") != (group == "big"):
            continue
        if not isinstance(case.stdin, bytes) or case.posix_only and OPTIONS.windows:
            continue
        # The dialogue skips a byte-order mark at the start of its answers.
        tokens = case.stdin.removeprefix(b"\xef\xbb\xbf").split()
        if len(tokens) != 3 or tokens[1].startswith(b"/dev/"):
            continue
        cases.append(identity_case(case, [t.decode() for t in tokens]))
    return cases


def identity_case(case, tokens):
    input_name, output_name, sigma = tokens

    def check(d):
        for name, data in case.files.items():
            make_file(name, data)(d)
        if case.setup:
            case.setup(d)
        dialogue = subprocess.run(shlex.split(OPTIONS.launcher) + [os.path.abspath(OPTIONS.dialogue)], cwd=d,
                                  input=case.stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  start_new_session=True, timeout=900)
        if dialogue.returncode != 255:
            return ["the dialogue tool ended with %d" % dialogue.returncode]
        result = run(["--sigma", sigma, input_name, "batch.out"], d)
        err = result.stderr.decode("utf-8", "replace")
        if case.name in REFUSED:
            status, message = REFUSED[case.name]
            faults = []
            if result.returncode != status:
                faults.append("status %d, not %d" % (result.returncode, status))
            if err != text_stream(message):
                faults.append("standard error %r, not %r" % (err, text_stream(message)))
            if os.path.exists(os.path.join(d, "batch.out")):
                faults.append("batch.out was made")
            return faults
        if result.returncode != 0:
            return ["refused with %d: %r (not listed in REFUSED)" % (result.returncode, err)]
        with open(os.path.join(d, output_name), "rb") as f:
            theirs = f.read()
        with open(os.path.join(d, "batch.out"), "rb") as f:
            ours = f.read()
        if ours != theirs:
            return ["output differs from the dialogue tool's (%d bytes, not %d)" % (len(ours), len(theirs))]
        return layout_identity_faults(d, input_name, sigma, ours)
    return "same_bytes_as_dialogue_" + case.name, check


def layout_identity_faults(d, input_name, sigma, plain_output):
    """The layout mode on an input the plain mode accepts: --noise-columns 2
    writes in each line's second field the plain mode's text for it, and
    every other byte as it was."""
    result = run(["--noise-columns", "2", "--sigma", sigma, input_name, "layout.out"], d)
    if result.returncode != 0:
        return ["--noise-columns 2 refused with %d: %r" % (result.returncode, result.stderr)]
    with open(os.path.join(d, input_name), "rb") as f:
        data = f.read()
    amplitudes = iter(line.split(b" ")[1] for line in plain_output.split(b"\r\n")[:-1])
    body = data[:-1] if data.endswith(b"\x1a") else data
    pieces = []
    at = 0
    for start, end in model.layout_lines(body):
        fields = model.layout_fields(body[start:end], None)
        if fields:
            pieces += [data[at:start + fields[1][0]], next(amplitudes)]
            at = start + fields[1][1]
    pieces.append(data[at:])
    with open(os.path.join(d, "layout.out"), "rb") as f:
        if f.read() != b"".join(pieces):
            return ["--noise-columns 2 differs from the plain mode's second fields"]
    return []
