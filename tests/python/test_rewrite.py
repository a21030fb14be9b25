# SPDX-License-Identifier: MIT
"""brellum.rewrite_bytes against brellum-batch itself, over every row of its
end-to-end table whose options the package takes (every mode: pairs,
columns by number and name, series, .AT2, delimiters, digits, --relative,
the realisations): the same bytes, or the same mistake (kind, line, field,
column; the message equal but for the advice, which names the package's
keywords), and the same warnings. Then the files: rewrite by brellum-batch's
replace rule, many realisations from one reading, read_columns, threads,
and NaN refused where it would be written."""

import concurrent.futures
import gzip
import os
import re
import subprocess
import sys
import warnings

import numpy
import pytest

import brellum
from conftest import BATCH, ROOT
from test_invariant import in_python_words

sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import batch_table  # noqa: E402
import reference_model  # noqa: E402

FLAGS = {"--pairs-across-lines": "pairs_across_lines", "--allow-empty": "allow_empty", "--header": "header",
         "--series": "series", "--decimal-comma": "decimal_comma", "--keep-notation": "keep_notation"}


def keywords_of(arguments):
    """The package's keywords for a brellum-batch command line of INPUT
    in.txt and OUTPUT out.txt, or None where it has another option."""
    if arguments[-2:] != ["in.txt", "out.txt"]:
        return None
    given = {}
    words = list(arguments[:-2])
    while words:
        word = words.pop(0)
        name, _, value = word.partition("=")
        if name in FLAGS and not value:
            given[FLAGS[name]] = True
            continue
        if not value:
            if not words:
                return None
            value = words.pop(0)
        if name == "--sigma":
            given["sigma"] = float(value)
        elif name == "--relative":
            given["relative"] = float(value)
        elif name == "--snr":
            given["snr"] = float(value)
        elif name in ("--realisation", "--realization"):
            given["realisation"] = int(value)
        elif name == "--seed":
            given["seed"] = int(value)
        elif name == "--skip-lines":
            given["skip_lines"] = int(value)
        elif name == "--digits":
            given["digits"] = int(value)
        elif name == "--header-lines":
            given["header_lines"] = int(value)
        elif name == "--format":
            given["format"] = value
        elif name == "--delimiter":
            given["delimiter"] = "\t" if value == "tab" else value
        elif name == "--noise-columns":
            given["columns"] = [int(entry) if entry.isdigit() else entry for entry in value.split(",")]
        else:
            return None
    return given


def table_rows():
    rows = []
    for name, arguments, data, status, _stderr, _want in batch_table.TABLE:
        if data is None or status not in (0, 65) or name in batch_table.EXTRA_FILES:
            continue
        given = keywords_of(arguments)
        if given is None:
            continue
        rows.append(pytest.param(arguments, data, given, id=name))
    return rows


def run_batch_on(data, arguments, folder):
    with open(os.path.join(folder, "in.txt"), "wb") as f:
        f.write(data)
    done = subprocess.run([BATCH] + arguments, cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    output = os.path.join(folder, "out.txt")
    copy = None
    if os.path.exists(output):
        with open(output, "rb") as f:
            copy = f.read()
    return done.returncode, done.stderr.decode("utf-8", "backslashreplace"), copy


@pytest.mark.parametrize("arguments,data,given", table_rows())
def test_rewrite_bytes_is_brellum_batch(arguments, data, given, tmp_path):
    status, said, copy = run_batch_on(data, arguments, str(tmp_path))
    lines = [line[len("brellum-batch: "):] for line in said.splitlines()]
    with warnings.catch_warnings(record=True) as warned:
        warnings.simplefilter("always")
        try:
            got = brellum.rewrite_bytes(data, name="in.txt", **given)
        except brellum.InputError as refused:
            assert status == 65, said
            assert str(refused) == in_python_words(lines[-1])
            place = re.search(r": line (\d+)(?:, field (\d+))?(?:, column (\d+))?", lines[-1])
            if place:
                assert refused.line == int(place.group(1))
                assert refused.field == (int(place.group(2)) if place.group(2) else None)
                if place.group(3):
                    assert refused.column == int(place.group(3))
            return
        except ValueError as refused:
            # --relative without a root mean square, noise that overflows.
            assert status == 65, said
            assert str(refused) == in_python_words(lines[-1])
            return
    assert status == 0, said
    assert got == copy
    assert [str(w.message) for w in warned if issubclass(w.category, brellum.RecordWarning)] == \
        [in_python_words(line) for line in lines]


READ_AND_WRITTEN = ("columns", "series", "format", "header", "delimiter", "digits", "relative", "snr",
                    "decimal_comma", "header_lines", "keep_notation")


def test_the_table_covers_every_mode():
    modes = [tuple(sorted(k for k in READ_AND_WRITTEN if k in p.values[2])) for p in table_rows()]
    for wanted in READ_AND_WRITTEN:
        assert any(wanted in mode for mode in modes), wanted
    assert () in modes  # the pairs mode
    assert any(p.values[1][:2] == b"\x1f\x8b" for p in table_rows())  # a record compressed by gzip


READING = ("columns", "header", "delimiter", "series", "skip_lines", "allow_empty", "decimal_comma", "header_lines")


@pytest.mark.parametrize("arguments,data,given", [p for p in table_rows()
                                                   if {"columns", "series", "format"} & set(p.values[2])])
def test_read_columns_gives_the_models_values(arguments, data, given):
    reading = {key: value for key, value in given.items() if key in READING}
    try:
        got = brellum.read_columns_bytes(data, format=given.get("format"), **reading)
    except (brellum.InputError, ValueError):
        return  # a record refused: the rows above hold its message
    columns = [c.encode("utf-8") if isinstance(c, str) else c for c in given.get("columns", [])]
    delimiter = given.get("delimiter")
    want = reference_model.column_values(data, columns, given.get("skip_lines", 0), given.get("header", False),
                                         delimiter.encode("ascii") if delimiter else None,
                                         given.get("series", False), given.get("format") == "at2",
                                         given.get("header_lines"), given.get("decimal_comma", False))
    assert len(got) == len(want)
    for values, wanted in zip(got.values(), want):
        assert [v.hex() for v in values.tolist()] == [w.hex() for w in wanted]


EXAMPLE = os.path.join(ROOT, "examples", "elcentro_1940_three_axes.csv")
THREE = dict(columns=["acc x (g)", 3, 4], header=True, delimiter=",")


def test_rewrite_writes_a_file_by_the_replace_rule_and_many_realisations_from_one_reading(tmp_path):
    target = tmp_path / "noisy.csv"
    target.write_bytes(b"old")
    assert brellum.rewrite(EXAMPLE, str(target), relative=0.1, **THREE) is None
    single = brellum.rewrite(EXAMPLE, relative=0.1, **THREE)
    assert target.read_bytes() == single
    assert sorted(os.listdir(tmp_path)) == ["noisy.csv"]
    assert brellum.rewrite(EXAMPLE, str(tmp_path / "r_{K}.csv"), relative=0.1, realisations=range(98, 101),
                           **THREE) is None
    for k in (98, 99, 100):
        assert (tmp_path / ("r_%03d.csv" % k)).read_bytes() == \
            brellum.rewrite(EXAMPLE, relative=0.1, realisation=k, **THREE)
    status = subprocess.run([BATCH, "--relative", "0.1", "--realisations", "98-100", "--header", "--delimiter", ",",
                             "--noise-columns", "acc x (g),3,4", EXAMPLE, str(tmp_path / "b_{K}.csv")]).returncode
    assert status == 0
    for k in (98, 99, 100):
        assert (tmp_path / ("b_%03d.csv" % k)).read_bytes() == (tmp_path / ("r_%03d.csv" % k)).read_bytes()
    # A record refused, and a target that cannot be made: nothing is begun
    # and the old file stays.
    bad = tmp_path / "bad.csv"
    bad.write_bytes(b"time,a\n0,1\n0.02,x\n")
    with pytest.raises(brellum.InputError):
        brellum.rewrite(str(bad), str(target), sigma=0.1, columns=[2], header=True, delimiter=",")
    with pytest.raises(IsADirectoryError):
        brellum.rewrite(EXAMPLE, str(tmp_path), relative=0.1, **THREE)
    assert target.read_bytes() == single
    assert sorted(os.listdir(tmp_path)) == sorted(["noisy.csv", "bad.csv"] + ["%s_%03d.csv" % (letter, k)
                                                                             for letter in "rb" for k in (98, 99, 100)])
    with pytest.raises(ValueError, match="target with {K}"):
        brellum.rewrite(EXAMPLE, str(tmp_path / "x.csv"), relative=0.1, realisations=range(2), **THREE)
    with pytest.raises(ValueError, match="143 with 3 noise columns: the largest is 142"):
        brellum.rewrite(EXAMPLE, str(tmp_path / "x_{K}.csv"), relative=0.1, realisations=range(140, 144), **THREE)


PAIRS = os.path.join(ROOT, "examples", "elcentro_1940_ns_chopra.txt")


@pytest.mark.parametrize("record, link, target, clash, how", [
    # (the record's name, a name made its file (how), rewrite's target, the name refused)
    ("r.txt", None, "r.txt", "r.txt", None),
    ("r.txt", "link.txt", "link.txt", "link.txt", os.symlink),
    ("r.txt", "hard.txt", "hard.txt", "hard.txt", os.link),
    ("r_3.txt", None, "r_{K}.txt", "r_3.txt", None),
    ("r.txt", "r_2.txt", "r_{K}.txt", "r_2.txt", os.symlink),
    ("r.txt", "r_4.txt", "r_{K}.txt", "r_4.txt", os.link),
    ("r.gz", "r_1.txt", "r_{K}.txt", "r_1.txt", os.symlink),
], ids=["itself", "symbolic_link", "hard_link", "one_realisation", "one_realisation_linked",
        "one_realisation_hard_linked", "compressed"])
def test_a_target_that_is_the_record_is_refused_as_brellum_batch_refuses_it(tmp_path, monkeypatch, record, link,
                                                                           target, clash, how):
    """The record's own file as target, under any name or link, is
    ValueError with brellum-batch's words, before it is touched; with
    realisations at its turn, the copies before it written (brellum-batch:
    status 64, the same outputs)."""
    monkeypatch.chdir(tmp_path)
    text = open(PAIRS, "rb").read()
    data = gzip.compress(text, mtime=0) if record.endswith(".gz") else text
    for folder in ("package", "batch"):
        os.mkdir(folder)
        with open(os.path.join(folder, record), "wb") as f:
            f.write(data)
        if how is not None:
            how(record if how is os.symlink else os.path.join(folder, record), os.path.join(folder, link))
    many = "{K}" in target
    monkeypatch.chdir(tmp_path / "package")
    with pytest.raises(ValueError) as refused:
        brellum.rewrite(record, target, sigma=0.01, realisations=range(6) if many else None)
    assert str(refused.value) == "%s: target is the same file as path" % clash
    batch = subprocess.run([BATCH, "--sigma", "0.01"] + (["--realisations", "0-5"] if many else []) + [record, target],
                           cwd=tmp_path / "batch", stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    assert batch.returncode == 64
    assert batch.stderr.decode().startswith("brellum-batch: %s: OUTPUT is the same file as INPUT\n" % clash)
    for folder in ("package", "batch"):
        with open(os.path.join(tmp_path, folder, record), "rb") as f:
            assert f.read() == data
    written = sorted(os.listdir(tmp_path / "package"))
    assert written == sorted(os.listdir(tmp_path / "batch"))
    assert written == sorted({record, link or record} | ({"r_%d.txt" % k for k in range(int(clash[2]))} if many
                                                          else set()))
    for name in written:
        if name not in (record, link):
            assert (tmp_path / "package" / name).read_bytes() == (tmp_path / "batch" / name).read_bytes()


def test_gzip_records_are_read_as_their_text_and_gz_targets_written_compressed(tmp_path):
    text = open(EXAMPLE, "rb").read()
    compressed = tmp_path / "logger.dat"  # told by its first bytes, not its name
    compressed.write_bytes(gzip.compress(text, mtime=0))
    reading = dict(THREE)
    for key, value in brellum.read_columns(str(compressed), **reading).items():
        assert numpy.array_equal(value, brellum.read_columns(EXAMPLE, **reading)[key])
    assert brellum.rewrite(str(compressed), str(tmp_path / "noisy.csv.GZ"), snr=20, **THREE) is None
    written = (tmp_path / "noisy.csv.GZ").read_bytes()
    assert written[:10] == b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff"  # no time stamp, no name
    assert gzip.decompress(written) == brellum.rewrite(EXAMPLE, snr=20, **THREE)
    # Many realisations, each written compressed as the library gives its pieces.
    brellum.rewrite(str(compressed), str(tmp_path / "noisy_{K}.csv.gz"), snr=20, realisations=range(1, 3), **THREE)
    for k in (1, 2):
        assert gzip.decompress((tmp_path / ("noisy_%d.csv.gz" % k)).read_bytes()) == \
            brellum.rewrite(EXAMPLE, snr=20, realisation=k, **THREE)
    status = subprocess.run([BATCH, "--snr", "20", "--header", "--delimiter", ",", "--noise-columns",
                             "acc x (g),3,4", str(compressed), str(tmp_path / "batch.csv.gz")]).returncode
    assert status == 0
    assert gzip.decompress((tmp_path / "batch.csv.gz").read_bytes()) == gzip.decompress(written)
    times, amplitudes = brellum.read(os.path.join(ROOT, "examples", "elcentro_1940_ns_chopra.txt"))
    brellum.write(str(tmp_path / "pairs.txt.gz"), times, amplitudes)
    assert gzip.decompress((tmp_path / "pairs.txt.gz").read_bytes()) == brellum.format(times, amplitudes)
    (tmp_path / "cut.gz").write_bytes(gzip.compress(text, mtime=0)[:-3])
    with pytest.raises(brellum.InputError) as refused:
        brellum.read_columns(str(tmp_path / "cut.gz"), **reading)
    assert (refused.value.kind, refused.value.line, refused.value.column) == \
        ("gzip_cut_short", text.count(b"\n") + 1, 1)


def test_read_columns_gives_the_values_by_name_or_number():
    by_name = brellum.read_columns(EXAMPLE, **THREE)
    assert list(by_name) == ["acc x (g)", "acc y (g)", "acc z (g)"]
    by_number = brellum.read_columns(EXAMPLE, columns=[4, 2], delimiter=",", skip_lines=2)
    assert list(by_number) == [4, 2]
    assert numpy.array_equal(by_number[2], by_name["acc x (g)"])
    assert by_name["acc x (g)"][0] == 0.0063 and len(by_name["acc z (g)"]) == 101
    at2 = brellum.read_columns(os.path.join(ROOT, "examples", "elcentro_1940_ns.at2"), format="at2")
    times, amplitudes = brellum.read(os.path.join(ROOT, "examples", "elcentro_1940_ns_chopra.txt"))
    assert numpy.array_equal(at2[1], amplitudes)
    # A name on more than one column: every column comes back, keyed as
    # pandas keys repeated names, in the header's order.
    repeated = brellum.read_columns_bytes(b"a,a,b\n1,2,3\n4,5,6\n", columns=[1, 2], header=True, delimiter=",")
    assert {key: values.tolist() for key, values in repeated.items()} == {"a": [1.0, 4.0], "a.1": [2.0, 5.0]}
    repeated = brellum.read_columns_bytes(b"a a.1 a a\n1 2 3 4\n", columns=[4, 3, 1, 2], header_lines=1)
    assert {key: values.tolist() for key, values in repeated.items()} == \
        {"a.2": [4.0], "a.1.1": [3.0], "a": [1.0], "a.1": [2.0]}
    assert list(repeated) == ["a.2", "a.1.1", "a", "a.1"]
    with pytest.raises(brellum.InputError) as refused:
        brellum.read_columns_bytes(b"t a\n0 x\n", columns=[2], header=True)
    assert (refused.value.kind, refused.value.line, refused.value.field, refused.value.column) == \
        ("not_a_number", 2, 2, 3)


def test_threads_give_what_serial_calls_give():
    data = open(EXAMPLE, "rb").read()
    jobs = [dict(sigma=0.01 * (k + 1), realisation=k, **THREE) for k in range(12)]
    serial = [brellum.rewrite_bytes(data, **job) for job in jobs]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        assert list(pool.map(lambda job: brellum.rewrite_bytes(data, **job), jobs)) == serial


def test_a_nan_is_refused_where_it_would_be_written():
    for call in (lambda: brellum.format([0.0, 1.0], [1.0, numpy.nan]),
                 lambda: brellum.write(os.devnull, [0.0, numpy.nan], [1.0, 2.0])):
        with pytest.raises(ValueError, match=r"\[1\] is not a number \(NaN\)"):
            call()


def test_times_written_as_one_text_warn_and_keep_their_bytes():
    stamps = [1765584000.00, 1765584000.01, 1765584000.02]
    with pytest.warns(brellum.TimeCollisionWarning, match="lines 1 and 2 both write the time 1.7655840e\\+009"):
        eight = brellum.format(stamps, [1.0, 2.0, 3.0])
    assert eight.count(b"1.7655840e+009") == 3
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert b"1.765584000010000e+009" in brellum.format(stamps, [1.0, 2.0, 3.0], time_digits=16)
        brellum.format([0.0, 0.01, 0.02], [1.0, 2.0, 3.0])


def test_the_keywords_of_units_commas_and_notation_refuse_what_brellum_batch_refuses():
    data = b"t a\ns g\n0 1\n1 2\n"
    with pytest.raises(TypeError, match=r"give one of header and header_lines \(header=True is header_lines=1\)"):
        brellum.rewrite_bytes(data, columns=["a"], header=True, header_lines=2, sigma=1)
    with pytest.raises(ValueError, match="header_lines must be 1 to"):
        brellum.read_columns_bytes(data, columns=[2], header_lines=0)
    with pytest.raises(ValueError, match="decimal_comma takes a delimiter other than"):
        brellum.rewrite_bytes(data, series=True, delimiter=",", decimal_comma=True, sigma=1)
    with pytest.raises(TypeError, match="give one of digits and keep_notation"):
        brellum.rewrite_bytes(data, series=True, digits=5, keep_notation=True, sigma=1)
    with pytest.raises(ValueError, match="--keep-notation: only with --noise-columns"):
        brellum.rewrite_bytes(b"0 1\n1 2\n", keep_notation=True, sigma=1)
    assert list(brellum.read_columns_bytes(data, columns=["a"], header_lines=2)) == ["a"]


def test_a_units_row_of_numbers_is_refused_with_its_kind():
    with pytest.raises(brellum.InputError) as refused:
        brellum.read_columns_bytes(b"t a\n0 1\n1 2\n", columns=["a"], header_lines=2)
    assert (refused.value.kind, refused.value.line, refused.value.field) == ("units_row_of_numbers", 2, None)
    assert "give header_lines=1;" in str(refused.value)


def test_values_that_come_back_unchanged_warn_with_their_count():
    record = b"0.00  1.2\n0.01  1.5\n0.02 -0.3\n0.03  0.8\n"
    with pytest.warns(brellum.UnchangedValuesWarning, match=r"column 2: warning: 4 of the 4 values come back "
                                                            r"unchanged .* \(give digits=N to write"):
        assert brellum.rewrite_bytes(record, columns=[2], keep_notation=True, sigma=0.02) == record
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        brellum.rewrite_bytes(record, columns=[2], keep_notation=True, sigma=1.0)
