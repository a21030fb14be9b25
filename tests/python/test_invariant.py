# SPDX-License-Identifier: MIT
"""brellum.write(p, t, brellum.add_noise(a, ...)) writes byte for byte what
brellum-batch writes, for every input of the end-to-end suites (the
dialogue tool's cases and brellum-batch's table, with the table's reading
options) and the records, at three sigma, three realisations and a relative
one; every input brellum-batch refuses raises InputError with its message,
line and column, and every warning of its about noise without spread is a
NoSpreadWarning."""

import atexit
import hashlib
import os
import re
import shutil
import sys
import tempfile
import warnings

import pytest

import brellum
from conftest import ROOT, run_batch

sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "tests", "tools"))
import batch_table  # noqa: E402
import compare_builds  # noqa: E402
import run_e2e  # noqa: E402

SIGMAS = ["0.05", "1e-3", "-2.5"]
REALISATIONS = ["0", "1", "428"]
RELATIVE = "0.1"
READING_OPTIONS = ("--skip-lines", "--pairs-across-lines", "--allow-empty")
BIG = 10_000_000  # bytes: inputs this large run with the label big


def reading_options(arguments):
    """The reading options of a brellum-batch command line, as it gives them."""
    options = []
    for i, argument in enumerate(arguments):
        if argument == "--skip-lines" and i + 1 < len(arguments) and arguments[i + 1].isdigit():
            options += arguments[i:i + 2]
        elif argument in ("--pairs-across-lines", "--allow-empty"):
            options.append(argument)
    return options


def collect_inputs():
    """(name, path, reading options) of every input, each once."""
    folder = tempfile.mkdtemp(prefix="brellum-python-inputs-")
    atexit.register(shutil.rmtree, folder, True)
    seen = set()
    inputs = []
    for case in run_e2e.all_cases():
        for name, path in compare_builds.e2e_case_inputs(case, folder, seen):
            inputs.append((name, path, []))
    for row in batch_table.TABLE:
        name, arguments, data = row[0], row[1], row[2]
        options = reading_options(arguments)
        key = hashlib.sha256(data or b"").hexdigest() + " ".join(options)
        if data is None or key in seen:
            continue
        seen.add(key)
        path = os.path.join(folder, "table-%d.txt" % len(seen))
        with open(path, "wb") as f:
            f.write(data)
        inputs.append(("batch table " + name, path, options))
    for record, skip in [("examples/elcentro_1940_ns_chopra.txt", []),
                         ("examples/elcentro_1940_ns_header.txt", ["--skip-lines", "1"]),
                         ("tests/data/records/chichi_1999_deepsoil.txt", []),
                         ("tests/data/records/mineral_va_2011_reston_fs25_360_usgs.txt", [])]:
        inputs.append(("record " + os.path.basename(record), os.path.join(ROOT, record), skip))
    return [pytest.param(path, options, id=name.replace(" ", "_"),
                         marks=[pytest.mark.big] if os.path.getsize(path) > BIG else [])
            for name, path, options in inputs]


def keywords(options):
    return {"skip_lines": int(options[options.index("--skip-lines") + 1]) if "--skip-lines" in options else 0,
            "pairs_across_lines": "--pairs-across-lines" in options,
            "allow_empty": "--allow-empty" in options}


# brellum-batch's advice and the package's: the message is the same but
# for the options the advice names, which are the keywords in Python.
ADVICE_IN_PYTHON = [
    (r"--noise-columns N --delimiter ; --decimal-comma", 'columns=[N], delimiter=";", decimal_comma=True'),
    (r"--noise-columns N --decimal-comma", "columns=[N], decimal_comma=True"),
    (r"--delimiter ; --decimal-comma", 'delimiter=";", decimal_comma=True'),
    (r"--decimal-comma", "decimal_comma=True"),
    (r"--header-lines (\d+)", r"header_lines=\1"),
    (r"--noise-columns N --delimiter ,", 'columns=[N], delimiter=","'),
    (r"--noise-columns LIST", "columns=[...]"),
    (r"--header, or --skip-lines (\d+)", r"header=True, or skip_lines=\1"),
    (r"--skip-lines (\d+)", r"skip_lines=\1"),
    (r"--delimiter ,", 'delimiter=","'),
    (r"--pairs-across-lines", "pairs_across_lines=True"),
    (r"--allow-empty", "allow_empty=True"),
    (r"give --sigma", "give sigma"),
]


def in_python_words(message):
    """brellum-batch's message with the options it names in the package's
    keywords: the advice (in the parentheses before "see INPUT MISTAKES"),
    the standard deviation as Python writes it, --relative, and the advice
    of the warnings of times that collide and of values that come back
    unchanged."""
    message = re.sub(r"--sigma (\S+) makes", lambda m: "sigma=%r makes" % float(m.group(1)), message)
    message = re.sub(r"^--sigma: warning", "sigma: warning", message)
    message = message.replace("--relative", "relative")
    message = message.replace("--snr", "snr")
    message = message.replace("give --noise-columns 2 to keep", "give columns=[2] to keep")
    message = message.replace("give --digits N to write", "give digits=N to write")
    advice = re.search(r"\((.*?)see INPUT MISTAKES", message)
    if advice is None:
        return message
    words = advice.group(1)
    for option, keyword in ADVICE_IN_PYTHON:
        words = re.sub(option, keyword, words)
    return message[:advice.start(1)] + words + message[advice.end(1):]


def without_spread(message):
    return "has no spread" in message


@pytest.mark.parametrize("path,options", collect_inputs())
def test_writes_brellum_batch_bytes(path, options, tmp_path):
    expected = str(tmp_path / "batch.txt")
    got = str(tmp_path / "python.txt")
    status, message = run_batch(options + ["--sigma", "1", path, expected])
    if status == 65 and "root mean square" not in message:
        with pytest.raises(brellum.InputError) as refused:
            brellum.read(path, **keywords(options))
        assert "brellum-batch: %s\n" % refused.value == in_python_words(message)
        place = re.search(r": line (\d+), column (\d+): ", message)
        assert (refused.value.line, refused.value.column) == \
            ((int(place.group(1)), int(place.group(2))) if place else (None, None))
        return
    assert status == 0, message
    times, amplitudes = brellum.read(path, **keywords(options))
    runs = [(["--sigma", s, "--realisation", k], dict(sigma=float(s), realisation=int(k)))
            for s in SIGMAS for k in REALISATIONS]
    runs += [(["--relative", RELATIVE, "--realisation", k], dict(relative=float(RELATIVE), realisation=int(k)))
             for k in REALISATIONS]
    for arguments, noise in runs:
        status, message = run_batch(options + arguments + [path, expected])
        with warnings.catch_warnings(record=True) as warned:
            warnings.simplefilter("always")
            try:
                noisy = brellum.add_noise(amplitudes, **noise)
            except ValueError as refused:
                # --relative of a record whose root mean square is 0 or not finite.
                assert status == 65 and "root mean square" in message and "root mean square" in str(refused)
                continue
        assert status == 0, message
        brellum.write(got, times, noisy)
        with open(expected, "rb") as e, open(got, "rb") as g:
            assert g.read() == e.read(), " ".join(arguments)
        assert any(w.category is brellum.NoSpreadWarning for w in warned) == without_spread(message), \
            "%s: warned %s where brellum-batch said %r" % (" ".join(arguments), [str(w.message) for w in warned],
                                                         message)
