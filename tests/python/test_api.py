# SPDX-License-Identifier: MIT
"""The package's functions one by one: what arrays they take and give, what
they refuse and with what, the noise's relation to add_noise, the reading's
mistakes with line and column, and write's replacing of a file."""

import os
import pickle
import stat
import statistics
import warnings

import numpy
import pytest

import brellum
from conftest import ROOT

EL_CENTRO = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "elcentro_1940_ns_chopra.txt")
RECORD = b"0.0 1.5\n0.01 -2.25\n0.02 3e-3\n0.03 0.5\n0.04 -0.125\n0.05 2.0\n"


def bits(array):
    return numpy.asarray(array, dtype=numpy.float64).view(numpy.uint64).tolist()


def test_version_is_the_tools():
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "CMakeLists.txt")) as f:
        assert "project(brellum VERSION %s " % brellum.__version__ in f.read()


def test_every_function_has_its_help():
    for name in ["read", "read_bytes", "add_noise", "noise", "format", "write", "InputError", "NoSpreadWarning"]:
        assert len(getattr(brellum, name).__doc__) > 100, name
    assert "Give exactly one of sigma" in brellum.add_noise.__doc__


# Every array-like that converts to float64 gives the noise of its values.
@pytest.mark.parametrize("convert", [
    lambda a: a.tolist(),
    lambda a: a.astype(">f8"),
    lambda a: numpy.repeat(a, 2)[::2],
    lambda a: a.astype(numpy.float32).astype(numpy.float64),
    lambda a: tuple(a),
], ids=["list", "big_endian", "strided", "from_float32", "tuple"])
def test_array_likes_are_read_as_float64(convert):
    amplitudes = numpy.array([0.5, -1.0, 2.0, 0.25, 3.0])
    given = convert(amplitudes)
    want = brellum.add_noise(numpy.asarray(given, dtype=numpy.float64), sigma=0.05, realisation=3)
    got = brellum.add_noise(given, sigma=0.05, realisation=3)
    assert got.dtype == numpy.float64 and got.flags.c_contiguous
    assert bits(got) == bits(want)


def test_float32_amplitudes_are_their_float64_values():
    amplitudes = numpy.array([0.1, -0.7, 2.3], dtype=numpy.float32)
    assert bits(brellum.add_noise(amplitudes, sigma=0.5)) == \
        bits(brellum.add_noise(amplitudes.astype(numpy.float64), sigma=0.5))


def test_the_callers_array_is_left_as_it_was():
    amplitudes = numpy.array([0.5, -1.0, 2.0])
    before = amplitudes.copy()
    noisy = brellum.add_noise(amplitudes, sigma=1.0)
    assert bits(amplitudes) == bits(before) and noisy is not amplitudes


def test_add_noise_is_amplitudes_plus_noise():
    times, amplitudes = brellum.read_bytes(RECORD)
    for k in (0, 7, 428):
        for s in (0.05, -2.5):
            assert bits(brellum.add_noise(amplitudes, sigma=s, realisation=k)) == \
                bits(amplitudes + brellum.noise(len(amplitudes), sigma=s, realisation=k))


def test_noise_has_the_standard_deviation_asked():
    values = brellum.noise(1000, sigma=0.25, realisation=5)
    assert values.shape == (1000,) and values.dtype == numpy.float64
    assert abs(values.mean()) < 1e-15 and abs(values.std() - 0.25) < 1e-15


def test_relative_is_the_root_mean_square_times_the_factor():
    # A record long enough that another order of the sum (NumPy's pairwise
    # one) gives other last bits.
    _, amplitudes = brellum.read(EL_CENTRO)
    # brellum-batch's order: the squares summed from the first point on,
    # divided by n, the root taken, times the factor.
    total = 0.0
    for a in amplitudes.tolist():
        total += a * a
    sigma = 0.1 * (total / len(amplitudes)) ** 0.5
    assert bits(brellum.add_noise(amplitudes, relative=0.1, realisation=2)) == \
        bits(brellum.add_noise(amplitudes, sigma=sigma, realisation=2))


def test_snr_is_the_standard_deviation_times_the_factor():
    # 20 dB is a factor of the double nearest 0.1, which 0.1 is; an offset
    # of 1 g does not count: only the vibration about it does. The
    # deviation is the double nearest the exact one, as Python's statistics
    # gives it from 3.11 on (exact sums, a correctly rounded root).
    _, amplitudes = brellum.read(EL_CENTRO)
    on_gravity = amplitudes + 1.0
    sigma = 0.1 * statistics.pstdev(on_gravity.tolist())
    assert bits(brellum.add_noise(on_gravity, snr=20, realisation=2)) == \
        bits(brellum.add_noise(on_gravity, sigma=sigma, realisation=2))


@pytest.mark.parametrize("call,error,words", [
    (lambda: brellum.add_noise([1.0, 2.0]), TypeError, "exactly one of sigma, relative and snr"),
    (lambda: brellum.add_noise([1.0, 2.0], sigma=1.0, relative=0.1), TypeError,
     "exactly one of sigma, relative and snr"),
    (lambda: brellum.add_noise([1.0, 2.0], relative=0.1, snr=20), TypeError, "exactly one of sigma, relative and snr"),
    (lambda: brellum.add_noise([1.0, 2.0], snr=float("inf")), ValueError, "snr must be finite"),
    (lambda: brellum.add_noise([1.0, 2.0], snr=7000), ValueError, "snr: 7000.0 dB makes the noise"),
    (lambda: brellum.add_noise([], snr=20), ValueError, "snr: no amplitudes"),
    (lambda: brellum.add_noise([0.1, 0.1, 0.1], snr=20), ValueError, "snr: the amplitudes do not vary"),
    (lambda: brellum.add_noise([0.0, 5e-324], snr=20), ValueError,
     "snr: the standard deviation of the amplitudes underflows to 0: scale the amplitudes, or give sigma"),
    (lambda: brellum.add_noise([1.0, float("inf")], snr=20), ValueError, "standard deviation of the amplitudes is not"),
    (lambda: brellum.add_noise([[1.0, 2.0]], sigma=1.0), ValueError, "one-dimensional"),
    (lambda: brellum.add_noise(1.0, sigma=1.0), ValueError, "one-dimensional"),
    (lambda: brellum.add_noise(["1", "2"], sigma=1.0), TypeError, "real numbers"),
    (lambda: brellum.add_noise([1j, 2.0], sigma=1.0), TypeError, "real numbers"),
    (lambda: brellum.add_noise(numpy.zeros(5_000_001), sigma=1.0), ValueError, "at most 5000000"),
    (lambda: brellum.add_noise([1.0, 2.0], sigma=float("inf")), ValueError, "sigma must be finite"),
    (lambda: brellum.add_noise([1.0, 2.0], sigma=float("nan")), ValueError, "sigma must be finite"),
    (lambda: brellum.add_noise([1.0, 2.0], relative=float("inf")), ValueError, "relative must be finite"),
    (lambda: brellum.add_noise([1.0, 2.0], sigma="0.1"), TypeError, "sigma must be a number"),
    (lambda: brellum.add_noise([1.0, 2.0], sigma=1.0, realisation=429), ValueError, "realisation must be 0 to 428"),
    (lambda: brellum.add_noise([1.0, 2.0], sigma=1.0, realisation=-1), ValueError, "realisation must be 0 to 428"),
    (lambda: brellum.add_noise([], relative=0.1), ValueError, "no amplitudes"),
    (lambda: brellum.add_noise([0.0, 0.0], relative=0.1), ValueError, "root mean square of the amplitudes is 0"),
    (lambda: brellum.add_noise([1e-200, 0.0], relative=0.1), ValueError, "underflow"),
    (lambda: brellum.add_noise([1e200, 1e200], relative=0.1), ValueError, "overflows"),
    (lambda: brellum.add_noise([1.0, float("inf")], relative=0.1), ValueError, "not finite"),
    (lambda: brellum.add_noise([1e150, 1e150], relative=1e300), ValueError, "times relative is not finite"),
    (lambda: brellum.noise(5_000_001, sigma=1.0), ValueError, "n must be 0 to 5000000"),
    (lambda: brellum.noise(-1, sigma=1.0), ValueError, "n must be 0 to 5000000"),
    (lambda: brellum.noise(3, sigma=1.0, realisation=500), ValueError, "realisation must be 0 to 428"),
    (lambda: brellum.format([0.0, 1.0], [1.0]), ValueError, "same length"),
    (lambda: brellum.format([[0.0]], [[1.0]]), ValueError, "one-dimensional"),
], ids=lambda value: value if isinstance(value, str) else None)
def test_refusals(call, error, words):
    with pytest.raises(error, match=words.replace("(", r"\(")):
        call()


# Each whole-number argument: an int or a NumPy integer, never a bool (a
# flag in the wrong place) nor a float, and within its range; the package's
# own words, never the binding's.
@pytest.mark.parametrize("argument,call,low,high", [
    ("n", lambda k: brellum.noise(k, sigma=1.0), 0, 5_000_000),
    ("realisation", lambda k: brellum.noise(3, sigma=1.0, realisation=k), 0, 428),
    ("realisation", lambda k: brellum.add_noise([1.0, 2.0], sigma=1.0, realisation=k), 0, 428),
    ("skip_lines", lambda k: brellum.read_bytes(RECORD, skip_lines=k, allow_empty=True), 0, 10 ** 18),
    ("digits", lambda k: brellum.format([0.0], [1.0], digits=k), 1, 17),
    ("digits", lambda k: brellum.write(os.devnull, [0.0], [1.0], digits=k), 1, 17),
], ids=["n", "realisation_of_noise", "realisation_of_add_noise", "skip_lines", "digits_of_format",
        "digits_of_write"])
def test_whole_number_arguments(argument, call, low, high):
    for wrong, kind in [(True, "bool"), (False, "bool"), (numpy.True_, "bool_"), (1.0, "float"), ("1", "str"),
                        (None, "NoneType")]:
        with pytest.raises(TypeError) as refused:
            call(wrong)
        assert str(refused.value) == "%s must be an integer, not %s" % (argument, kind)
    for wrong in [low - 1, high + 1, 2 ** 64, -2 ** 64]:
        with pytest.raises(ValueError) as refused:
            call(wrong)
        assert str(refused.value) == "%s must be %d to %d; it is %d" % (argument, low, high, wrong)
    call(numpy.int64(low))
    call(numpy.uint8(min(high, 255)))


def test_the_most_points_are_taken():
    assert len(brellum.add_noise(numpy.zeros(5_000_000), sigma=1.0, realisation=428)) == 5_000_000


# (record, kind, line, column, the message after "<bytes>: ")
@pytest.mark.parametrize("data,kind,line,column,message", [
    (b"0 1\n2 x\n", "not_a_number", 2, 3, 'line 2, column 3: not a number: "x"'),
    (b"time amp\r\n0 1\r\n", "not_a_number", 1, 1, 'line 1, column 1: not a number: "time amp" (a header? give skip_lines=1'),
    (b"0 1\r2 3x\r", "numbers_run_together", 2, 3, "line 2, column 3: "),
    (b"0 1\n0.5\n", "line_not_a_pair", 2, 1, "line 2, column 1: a line with 1 number"),
    (b"0 1 2\n", "line_not_a_pair", 1, 1, "line 1, column 1: a line with 3 numbers"),
    (b"0 1\n" + b"1" * 350 + b" 2\n", "number_too_long", 2, 1, "line 2, column 1: "),
    (b"", "no_points", None, None, "no points"),
], ids=["word", "header", "run_together_after_cr", "one_column", "three_columns", "too_long", "empty"])
def test_mistakes_have_their_place(data, kind, line, column, message):
    with pytest.raises(brellum.InputError) as refused:
        brellum.read_bytes(data)
    error = refused.value
    assert isinstance(error, ValueError)
    assert (error.kind, error.line, error.column, error.name) == (kind, line, column, "<bytes>")
    assert str(error).startswith("<bytes>: " + message) and str(error).endswith("brellum-batch(1))")


def test_a_mistake_survives_pickling():
    with pytest.raises(brellum.InputError) as refused:
        brellum.read_bytes(b"0 1\n2 x\n")
    again = pickle.loads(pickle.dumps(refused.value))
    assert (str(again), again.kind, again.line, again.column, again.name) == \
        (str(refused.value), "not_a_number", 2, 3, "<bytes>")


def test_reading_options():
    assert brellum.read_bytes(b"t a\n0 1\n", skip_lines=1)[1].tolist() == [1.0]
    assert brellum.read_bytes(b"0 1 2\n3\n", pairs_across_lines=True)[0].tolist() == [0.0, 2.0]
    times, amplitudes = brellum.read_bytes(b"", allow_empty=True)
    assert times.shape == amplitudes.shape == (0,) and times.dtype == numpy.float64
    assert brellum.read_bytes(bytearray(b"0 1\n"))[1].tolist() == [1.0]


def test_read_names_the_path_as_given(tmp_path):
    path = tmp_path / "odd.txt"
    path.write_bytes(b"0 1\n0.5\n")
    with pytest.raises(brellum.InputError) as refused:
        brellum.read(path)
    assert str(refused.value).startswith(str(path) + ": line 2, column 1: ")
    with pytest.raises(FileNotFoundError):
        brellum.read(tmp_path / "missing.txt")


@pytest.mark.parametrize("call,n,realisation", [
    (lambda: brellum.add_noise([4.5], sigma=1.0), 1, 0),
    (lambda: brellum.noise(1, sigma=1.0, realisation=9), 1, 9),
])
def test_noise_without_spread_is_warned_of(call, n, realisation):
    with pytest.warns(brellum.NoSpreadWarning, match="a single point has no spread"):
        values = call()
    assert values.tolist() in ([4.5], [0.0])


def test_two_points_without_spread_are_warned_of():
    # The realisations whose two raw values are equal: found by the warning.
    silent = 0
    for k in range(brellum.LAST_REALISATION + 1):
        with warnings.catch_warnings(record=True) as warned:
            warnings.simplefilter("always")
            values = brellum.noise(2, sigma=1.0, realisation=k)
        if warned:
            assert "the raw noise of realisation %d has no spread over these 2 points" % k in str(warned[0].message)
            assert values.tolist() == [0.0, 0.0]
        else:
            silent += 1
            assert values[0] != 0.0 and abs(abs(values[0]) - 1.0) < 1e-9
    assert 0 < silent < brellum.LAST_REALISATION + 1


def test_format_gives_the_tools_lines():
    assert brellum.format([0.0, 0.02], [1.5, -2.5e-10]) == \
        b"0.0000000e+000 1.5000000e+000 \r\n2.0000000e-002 -2.5000000e-010 \r\n"
    assert brellum.format([], []) == b""


@pytest.mark.parametrize("digits", [1, 2, 8, 16, 17])
def test_format_with_digits_is_the_layout_modes_text(tmp_path, batch, digits):
    """brellum-batch --noise-columns 2 --digits N on a file of the tools'
    lines (here its own output for the El Centro record) keeps the times
    and writes each noisy value with N digits: format(..., digits=N) of the
    same noise gives the same bytes; 17 digits read back exactly."""
    record = os.path.join(ROOT, "examples", "elcentro_1940_ns_chopra.txt")
    lines = tmp_path / "lines.txt"
    lines.write_bytes(brellum.format(*brellum.read(record)))
    out = tmp_path / "out.txt"
    status, message = batch(["--noise-columns", "2", "--digits", str(digits), "--sigma", "0.05",
                             "--realisation", "3", str(lines), str(out)])
    assert (status, message) == (0, "")
    times, amplitudes = brellum.read(lines)
    noisy = brellum.add_noise(amplitudes, sigma=0.05, realisation=3)
    assert brellum.format(times, noisy, digits=digits) == out.read_bytes()
    brellum.write(tmp_path / "written.txt", times, noisy, digits=digits)
    assert (tmp_path / "written.txt").read_bytes() == out.read_bytes()
    if digits == 17:
        assert bits(brellum.read(out)[1]) == bits(noisy)


def test_write_replaces_a_file_and_keeps_its_mode(tmp_path):
    path = tmp_path / "out.txt"
    path.write_bytes(b"old")
    os.chmod(path, 0o640)
    brellum.write(path, [0.0], [1.0])
    assert path.read_bytes() == b"0.0000000e+000 1.0000000e+000 \r\n"
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o640
    assert sorted(os.listdir(tmp_path)) == ["out.txt"]


def test_write_makes_a_dangling_links_target(tmp_path):
    (tmp_path / "link.txt").symlink_to("target.txt")
    brellum.write(str(tmp_path / "link.txt"), [0.0], [1.0])
    assert os.path.islink(tmp_path / "link.txt")
    assert (tmp_path / "target.txt").read_bytes() == b"0.0000000e+000 1.0000000e+000 \r\n"


def test_write_that_fails_leaves_the_old_file(tmp_path, monkeypatch):
    path = tmp_path / "out.txt"
    path.write_bytes(b"old")

    def no_room(*_):
        raise OSError(28, "No space left on device")
    monkeypatch.setattr(brellum.os, "replace", no_room)
    with pytest.raises(OSError, match="No space left"):
        brellum.write(path, [0.0], [1.0])
    assert path.read_bytes() == b"old"
    assert sorted(os.listdir(tmp_path)) == ["out.txt"]


def test_write_refuses_a_folder_and_a_read_only_file(tmp_path):
    with pytest.raises(IsADirectoryError):
        brellum.write(tmp_path, [0.0], [1.0])
    path = tmp_path / "read-only.txt"
    path.write_bytes(b"old")
    os.chmod(path, 0o444)
    if os.geteuid() == 0:
        pytest.skip("root replaces a read-only file, as brellum-batch does")
    with pytest.raises(PermissionError):
        brellum.write(path, [0.0], [1.0])
    assert path.read_bytes() == b"old"


def test_write_to_a_device_writes_in_place():
    brellum.write(os.devnull, [0.0], [1.0])
    assert os.path.exists(os.devnull) and not os.path.isfile(os.devnull)


# Values that could only be written as texts that read back as other
# numbers are refused: a NaN amplitude (with its index), and a standard
# deviation whose noise, or noisy value, would overflow (with the largest
# standard deviation taken, which is taken).
def test_refuses_nan_amplitudes_and_noise_that_would_overflow():
    with pytest.raises(ValueError, match=r"^amplitudes\[2\] is not a number \(NaN\)"):
        brellum.add_noise([0.0, 1.0, float("nan"), float("nan")], sigma=0.1)
    with pytest.raises(ValueError, match="^a standard deviation of 1e\\+308 makes noise or noisy values that are "
                                         "not finite in realisation 0; the largest standard deviation it takes is "
                                         "8.075624944975193e\\+307$"):
        brellum.noise(3, sigma=1e308)
    largest = 8.075624944975193e+307
    assert numpy.all(numpy.isfinite(brellum.noise(3, sigma=largest)))
    amplitudes = [0.0, 1e308, -1e308]
    with pytest.raises(ValueError, match="largest standard deviation it takes is") as refused:
        brellum.add_noise(amplitudes, sigma=6e307)
    taken = float(str(refused.value).rsplit(" ", 1)[1])
    assert numpy.all(numpy.isfinite(brellum.add_noise(amplitudes, sigma=taken)))
    with pytest.raises(ValueError):
        brellum.add_noise(amplitudes, sigma=numpy.nextafter(taken, numpy.inf))
    noisy = brellum.add_noise([1.0, float("inf"), -float("inf")], sigma=1e300)
    assert noisy[1] == numpy.inf and noisy[2] == -numpy.inf


# A UTF-8 byte-order mark at the start is passed over: no point is lost, and
# no advice proposes skipping the line that holds one.
def test_a_byte_order_mark_is_passed_over():
    times, amplitudes = brellum.read_bytes(b"\xef\xbb\xbf" + RECORD)
    assert bits(times) == bits(brellum.read_bytes(RECORD)[0]) and len(amplitudes) == 6
    with pytest.raises(brellum.InputError) as refused:
        brellum.read_bytes("0 1\r\n".encode("utf-16"))
    assert "UTF-16 text? save it as UTF-8 or ASCII first" in str(refused.value)
