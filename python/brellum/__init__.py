# SPDX-License-Identifier: MIT
"""brellum: reproducible Gaussian white noise for time histories, on NumPy arrays.

The same noise and the same bytes as brellum-batch, to the last bit:

    times, amplitudes = brellum.read("record.txt")
    noisy = brellum.add_noise(amplitudes, sigma=0.05, realisation=3)
    brellum.write("noisy.txt", times, noisy)

writes byte for byte what ``brellum-batch --sigma 0.05 --realisation 3
record.txt noisy.txt`` writes. Realisation K of the noise for n points at
standard deviation sigma is the same array on every machine: its mean is 0
and its population standard deviation exactly sigma, to the last bits.

Records in any of brellum-batch's layouts (noise columns of a CSV file by
number or name, a series, a PEER .AT2 record) are rewritten as it writes
them, its options as keywords:

    brellum.rewrite("logger.csv", "noisy_{K}.csv", header=True, delimiter=",",
                    columns=["ax", "ay", "az"], snr=20, realisations=range(10))

and read_columns gives their columns as arrays. snr=20 makes each
channel's noise a tenth of the channel's own standard deviation (a
signal-to-noise ratio of 20 dB), its mean (gravity on az) not counted.
Records compressed by gzip are read as the text they hold, and a target
named *.gz is written compressed, as brellum-batch does.

Arrays in: any one-dimensional array-like of real numbers (a list, a NumPy
array of any real type or byte order, strided or not); it is converted to a
contiguous float64 array first, and never changed. Arrays out: new float64
arrays. The library lets go of the interpreter's lock while it works, so
calls from several threads run at once and give what serial calls give.

Two families of the same noise: the classic noise, realisations 0 (the
dialogue tool's noise) to LAST_REALISATION (428), with records and
amplitudes of at most MAX_POINTS (5,000,000) points; and seeded noise
(seed=S, as brellum-batch --seed S, S from 0 to 2**64 - 1), realisations 0
to LAST_SEEDED_REALISATION (4294967295), any count of columns, and
amplitudes and columns of up to SEEDED_MAX_POINTS (2,147,483,647) points,
memory permitting (the pairs mode of rewrite keeps 5,000,000):

    noisy = brellum.add_noise(amplitudes, sigma=0.05, seed=2026, realisation=123456)

The whole-number arguments (n, realisation, skip_lines, header_lines,
digits) take an int or a NumPy integer: anything else, a bool too, raises
TypeError, and a number outside the argument's range ValueError, each
naming the argument.
"""

from __future__ import annotations

import errno
import math
import operator
import os
import signal
import stat
import struct
import warnings
import zlib
from typing import Iterable, Iterator, Optional, Tuple, Union

import numpy
import numpy.typing

from . import _brellum

__version__: str = _brellum.version()

__all__ = ["read", "read_bytes", "add_noise", "noise", "format", "write", "rewrite", "rewrite_bytes",
           "read_columns", "read_columns_bytes", "InputError", "RecordWarning", "NoSpreadWarning",
           "TimeCollisionWarning", "UnchangedValuesWarning", "MAX_POINTS", "LAST_REALISATION", "SEEDED_MAX_POINTS", "LAST_SEEDED_REALISATION",
           "__version__", "study", "StudyFailed", "StudyRefused"]

MAX_POINTS: int = _brellum.MAX_POINTS
LAST_REALISATION: int = _brellum.LAST_REALISATION
SEEDED_MAX_POINTS: int = _brellum.SEEDED_MAX_POINTS
LAST_SEEDED_REALISATION: int = _brellum.LAST_SEEDED_REALISATION
# The seeds: one 64-bit word of the generator's key.
_LARGEST_SEED = 2 ** 64 - 1

Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Array = numpy.typing.NDArray[numpy.float64]

# The kinds of mistake, as the library numbers them.
_KINDS = {1: "not_a_number", 2: "numbers_run_together", 3: "number_too_long", 4: "too_many_points",
          5: "line_not_a_pair", 6: "odd_count", 7: "no_points", 8: "empty_field", 9: "quote_not_closed",
          10: "field_count", 11: "column_out_of_range", 12: "name_not_found", 13: "name_ambiguous",
          14: "column_twice", 15: "no_header", 16: "no_npts", 17: "npts_without_count", 18: "npts_differs",
          20: "field_too_narrow", 21: "gzip_cut_short", 22: "gzip_damaged", 23: "gzip_too_large",
          24: "units_row_of_numbers"}


class InputError(ValueError):
    """A record that brellum-batch refuses (its exit status 65).

    str(error) is brellum-batch's message without its "brellum-batch: ",
    naming the record as it was given (a path, or "<bytes>"), its advice
    naming this package's keywords (skip_lines=1, delimiter=",") where
    brellum-batch names its options. Attributes: kind, the kind of mistake
    ("not_a_number", "numbers_run_together", "number_too_long",
    "too_many_points", "line_not_a_pair", "odd_count", "no_points", and in
    the layout modes "empty_field", "quote_not_closed", "field_count",
    "column_out_of_range", "name_not_found", "name_ambiguous",
    "column_twice", "no_header", "no_npts", "npts_without_count",
    "npts_differs", with header_lines "units_row_of_numbers" (a line taken
    for a units row holds a number in every noise column: the record has no
    units row, and header_lines one less reads it), with a notation kept
    (keep_notation, or format="at2" without digits) "field_too_narrow" (a
    noisy value's text in its notation wider than the field it replaces,
    the line, field and column those of that field's number), and for a
    record compressed
    by gzip "gzip_cut_short", "gzip_damaged", "gzip_too_large" (more than
    2 GiB of text)); line and column, where it is (from 1; lines end at LF,
    CR LF or a lone CR, columns count bytes; in a compressed record, in the
    text it holds), None where it has no place ("no_points",
    "gzip_too_large"); field, the field of the line from 1 in the layout
    modes, else None; name, the record's name as the message shows it.
    """

    def __init__(self, message: str, kind: str, line: Optional[int], column: Optional[int], name: str,
                 field: Optional[int] = None):
        super().__init__(message)
        self.kind = kind
        self.line = line
        self.column = column
        self.name = name
        self.field = field

    def __reduce__(self):
        # Whole across pickling (a process pool gives it back to its caller).
        return (InputError, (str(self), self.kind, self.line, self.column, self.name, self.field))


class RecordWarning(UserWarning):
    """What brellum-batch warns of on standard error while it writes a
    record: no points where they may be missing, a standard deviation of 0
    (or F times the root mean square underflowing to 0). The warning's text
    is brellum-batch's, without its "brellum-batch: "."""


class NoSpreadWarning(RecordWarning):
    """The raw noise has no spread (a single point, or two points whose raw
    noise is equal in a few realisations): the noise is 0.0 at every point,
    as brellum-batch writes such a record without noise, with a warning."""


class UnchangedValuesWarning(RecordWarning):
    """Half a channel's values or more come back unchanged where each is
    written in its own notation (keep_notation=True, or format="at2"
    without digits): the noise lies below the last digit that notation
    keeps. The warning gives the count; digits=N writes N significant
    digits instead."""


class TimeCollisionWarning(RecordWarning):
    """Two distinct times would be written as one text: absolute time stamps
    of ten digits written with eight significant digits all read
    1.7655840e+009. The bytes are written all the same; time_digits=17 (or,
    for a file, rewrite with columns=[2], which copies the times as they
    are) keeps them apart."""


# ------------------------------------------------------------------ checks

def _points(values: numpy.typing.ArrayLike, what: str, most: int = MAX_POINTS) -> Array:
    """values as a contiguous float64 array in the machine's byte order, or
    the reason it cannot be one (more than most points among them)."""
    array = numpy.asarray(values)
    if array.ndim != 1:
        raise ValueError("%s must be one-dimensional (one value per point); this has shape %s"
                         % (what, array.shape))
    if array.dtype.kind not in "biuf":
        raise TypeError("%s must be real numbers; this holds %s" % (what, array.dtype))
    if array.shape[0] > most:
        raise ValueError("%s has %d points; brellum takes at most %d" % (what, array.shape[0], most))
    return numpy.ascontiguousarray(array, dtype=numpy.float64)


def _finite(value: float, what: str) -> float:
    if isinstance(value, (str, bytes, bytearray)):
        raise TypeError("%s must be a number, not %s" % (what, type(value).__name__))
    number = float(value)
    if not math.isfinite(number):
        raise ValueError("%s must be finite; it is %r" % (what, number))
    return number


def _whole(value: int, what: str, low: int, high: int) -> int:
    """value as an int from low to high, or the reason it is not one: the
    arguments' own TypeError and ValueError, never the binding's."""
    # True is an int to Python, but never a count or a realisation: it is
    # a flag given in the wrong place.
    if isinstance(value, (bool, numpy.bool_)):
        raise TypeError("%s must be an integer, not %s" % (what, type(value).__name__))
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError("%s must be an integer, not %s" % (what, type(value).__name__)) from None
    if not low <= number <= high:
        raise ValueError("%s must be %d to %d; it is %d" % (what, low, high, number))
    return number


def _realisation(realisation: int, seed: Optional[int] = None) -> int:
    return _whole(realisation, "realisation", 0, LAST_REALISATION if seed is None else LAST_SEEDED_REALISATION)


class _Family:
    """Which noise a call asks for: the classic noise's realisation, or
    seeded noise's seed, realisation and channel; checked."""

    def __init__(self, realisation: int, seed: Optional[int], channel: int):
        self.seed = None if seed is None else _whole(seed, "seed", 0, _LARGEST_SEED)
        self.realisation = _realisation(realisation, seed)
        if seed is None and channel != 0:
            raise ValueError("channel is seeded noise's: give seed= with it")
        self.channel = _whole(channel, "channel", 0, 2 ** 32 - 1)
        self.most_points = MAX_POINTS if seed is None else SEEDED_MAX_POINTS

    def noise(self, n: int, sigma: float):
        if self.seed is None:
            return _brellum.noise(n, sigma, self.realisation)
        return _brellum.seeded_noise(n, sigma, self.seed, self.realisation, self.channel)

    def add_noise(self, values: Array, sigma: float):
        if self.seed is None:
            return _brellum.add_noise(values, sigma, self.realisation)
        return _brellum.seeded_add_noise(values, sigma, self.seed, self.realisation, self.channel)

    def largest_sigma(self, amplitudes: Optional[Array], n: int, sign: float):
        if self.seed is None:
            return _brellum.largest_sigma(amplitudes, n, sign, self.realisation)
        return _brellum.seeded_largest_sigma(amplitudes, n, sign, self.seed, self.realisation, self.channel)


def _warn_without_spread(status: int, n: int, realisation: int) -> None:
    if status != _brellum.WARNING_NO_SPREAD:
        return
    if n == 1:
        text = "a single point has no spread; it is given back without noise"
    else:
        text = ("the raw noise of realisation %d has no spread over these %d points; they are given back "
                "without noise" % (realisation, n))
    warnings.warn(text, NoSpreadWarning, stacklevel=3)


def _refuse_not_a_number(values: Array, what: str) -> None:
    """A NaN has no noisy value brellum could write: its text would read
    back as another number (NumPy's loadtxt reads -1.#IND000e+000 as -1.0,
    the '#' starting a comment) or not at all."""
    where = numpy.flatnonzero(numpy.isnan(values))
    if where.shape[0] != 0:
        raise ValueError("%s[%d] is not a number (NaN); brellum reads no NaN and writes none"
                         % (what, int(where[0])))


def _refuse_overflow(status: int, amplitudes: Optional[Array], n: int, sigma: float, family: _Family) -> None:
    """A standard deviation so large that a noise value, or a noisy value
    from a finite amplitude, would not be finite: brellum-batch refuses it
    too, with the largest standard deviation that is taken."""
    if status != _brellum.ERROR_NOISE_NOT_FINITE:
        return
    _, largest = family.largest_sigma(amplitudes, n, sigma)
    raise ValueError("a standard deviation of %r makes noise or noisy values that are not finite in realisation "
                     "%d; the %s standard deviation it takes is %r" % (
                         sigma, family.realisation, "most negative" if largest < 0 else "largest", largest))


def _relative_sigma(amplitudes: Array, factor: float) -> float:
    """factor times the root mean square of amplitudes, in brellum-batch's
    order of operations, or the reason there is none (the library's survey
    tells which, as it tells brellum-batch)."""
    if amplitudes.shape[0] == 0:
        raise ValueError("relative: no amplitudes, so no root mean square")
    status, sigma, reason = _brellum.relative_sigma(amplitudes, factor)
    if status == _brellum.OK:
        return sigma
    words = {
        _brellum.RELATIVE_PRODUCT_OVERFLOWS: "the root mean square of the amplitudes times relative is not finite",
        _brellum.RELATIVE_ZEROS: "the root mean square of the amplitudes is 0, so relative would add no noise",
        _brellum.RELATIVE_NOT_A_NUMBER: "the root mean square of the amplitudes is not finite",
        _brellum.RELATIVE_INFINITE: "the root mean square of the amplitudes is not finite",
        _brellum.RELATIVE_SQUARES_UNDERFLOW: ("the squares of the amplitudes underflow to 0, so their root mean "
                                              "square is 0: scale the amplitudes, or give sigma"),
        _brellum.RELATIVE_MEAN_UNDERFLOWS: ("the squares of the amplitudes underflow to 0, so their root mean "
                                            "square is 0: scale the amplitudes, or give sigma"),
        _brellum.RELATIVE_SQUARES_OVERFLOW: ("the sum of the squares of the amplitudes overflows, so their root "
                                             "mean square is not finite: scale the amplitudes, or give sigma"),
    }
    raise ValueError("relative: " + words.get(reason, _brellum.status_text(status)))


def _snr_sigma(amplitudes: Array, db: float) -> float:
    """10^(-db/20) times the standard deviation of amplitudes (about their
    mean, the double nearest to the exact one), or the reason there is none
    (the library's survey tells which, as it tells brellum-batch)."""
    if amplitudes.shape[0] == 0:
        raise ValueError("snr: no amplitudes, so no standard deviation")
    status, sigma, reason = _brellum.snr_sigma(amplitudes, db)
    if status == _brellum.OK:
        return sigma
    if status == _brellum.ERROR_NOT_FINITE:
        raise ValueError("snr: %r dB makes the noise 10^(-snr/20) times the signal, which is %s"
                         % (db, "0" if db > 0 else "not finite"))
    words = {
        _brellum.SNR_EQUAL_VALUES: "the amplitudes do not vary, so their standard deviation is 0 and snr would add "
                                   "no noise",
        _brellum.SNR_PRODUCT_OVERFLOWS: "the standard deviation of the amplitudes times 10^(-snr/20) is not finite",
        _brellum.SNR_NOT_A_NUMBER: "the standard deviation of the amplitudes is not finite",
        _brellum.SNR_INFINITE: "the standard deviation of the amplitudes is not finite",
        _brellum.SNR_SQUARES_UNDERFLOW: ("the standard deviation of the amplitudes underflows to 0: scale the "
                                         "amplitudes, or give sigma"),
    }
    raise ValueError("snr: " + words.get(reason, _brellum.status_text(status)))


def _one_noise_size(sigma: Optional[float], relative: Optional[float], snr: Optional[float], call: str) -> None:
    if [sigma, relative, snr].count(None) != 2:
        raise TypeError("%s takes exactly one of sigma, relative and snr" % call)


# ------------------------------------------------------------------ noise

def noise(n: int, *, sigma: float, realisation: int = 0, seed: Optional[int] = None, channel: int = 0) -> Array:
    """The noise brellum-batch adds to n points at standard deviation sigma
    in realisation 0 to 428, as a new float64 array of n values; with
    seed=S (0 to 2**64 - 1), seeded noise's realisation 0 to 4294967295,
    as brellum-batch --seed S adds it, to the noise column LIST names
    channel-th (from 0; 0 for pairs and series).

    Its mean is 0 and its population standard deviation |sigma| (a negative
    sigma gives the noise negated), to the last bits; add_noise(a, sigma=s,
    realisation=k) equals a + noise(len(a), sigma=s, realisation=k) element
    for element. n is 0 to 5,000,000 (seeded: to 2,147,483,647); sigma
    must be finite, and small
    enough that the noise is (ValueError otherwise, with the largest
    standard deviation taken). A single point (and two points whose raw
    noise is equal, in a few realisations) has no spread: the noise is all
    0.0, with a NoSpreadWarning.
    """
    family = _Family(realisation, seed, channel)
    count = _whole(n, "n", 0, family.most_points)
    s = _finite(sigma, "sigma")
    status, values = family.noise(count, s)
    _refuse_overflow(status, None, count, s, family)
    _warn_without_spread(status, count, family.realisation)
    return values


def add_noise(amplitudes: numpy.typing.ArrayLike, *, sigma: Optional[float] = None,
              relative: Optional[float] = None, snr: Optional[float] = None, realisation: int = 0,
              seed: Optional[int] = None, channel: int = 0) -> Array:
    """The amplitudes with brellum-batch's noise added, as a new float64 array.

    Give exactly one of sigma (the noise's standard deviation, as
    brellum-batch's --sigma), relative (F: the standard deviation is F
    times the root mean square of the amplitudes, their mean included, as
    --relative) and snr (a signal-to-noise ratio of snr decibels: the
    standard deviation is 10 ** (-snr / 20) times the standard deviation of
    the amplitudes, their mean removed, as --snr; the factor is the double
    nearest to the real power, the same on every machine); realisation is
    0 to 428, as --realisation. For a ratio of the noise to the signal's
    variation (an offset such as gravity is no signal), snr; relative
    counts the offset in. seed=S (0 to 2**64 - 1) takes seeded noise, as
    --seed S, in place of the classic noise, scaled as sigma, relative or
    snr asks: realisation is then 0 to 4294967295, the amplitudes up to
    2,147,483,647 points, and channel the noise column LIST names
    channel-th (from 0). The values are exactly the ones brellum-batch
    writes, and write() writes them as it does.

    Raises TypeError for more or fewer than one of sigma, relative and snr,
    ValueError for amplitudes that are not one-dimensional or hold more than
    5,000,000 points, a sigma, relative or snr that is not finite (or an
    snr whose factor is 0 or not finite: beyond about -6165 to 6472), a
    realisation outside 0 to 428, a relative standard deviation that cannot
    be had (no amplitudes, a root mean square of 0 or not finite), amplitudes
    that do not vary for snr (or whose standard deviation is not finite), an
    amplitude that is not a number (NaN: its index is given; brellum reads
    none, and its text would read back as another number), and a standard
    deviation so large that a noise value, or a noisy value from a finite
    amplitude, would not be finite (the largest taken is given). Infinite
    amplitudes stay infinite. A record whose raw noise has no spread is
    given back unchanged, with a NoSpreadWarning.
    """
    _one_noise_size(sigma, relative, snr, "add_noise")
    family = _Family(realisation, seed, channel)
    values = _points(amplitudes, "amplitudes", family.most_points)
    _refuse_not_a_number(values, "amplitudes")
    if sigma is not None:
        s = _finite(sigma, "sigma")
    elif relative is not None:
        s = _relative_sigma(values, _finite(relative, "relative"))
    else:
        s = _snr_sigma(values, _finite(snr, "snr"))
    status, noisy = family.add_noise(values, s)
    _refuse_overflow(status, values, values.shape[0], s, family)
    _warn_without_spread(status, values.shape[0], family.realisation)
    return noisy


# ------------------------------------------------------------------ reading

def read_bytes(data: Union[bytes, bytearray, memoryview], skip_lines: int = 0, pairs_across_lines: bool = False,
               allow_empty: bool = False) -> Tuple[Array, Array]:
    """The record in data, read and checked as brellum-batch reads its
    input: (times, amplitudes), two float64 arrays.

    skip_lines, pairs_across_lines and allow_empty are brellum-batch's
    --skip-lines, --pairs-across-lines and --allow-empty. A record it
    refuses raises InputError, with its message naming the record
    "<bytes>", and the line and column of the mistake. data compressed by
    gzip is read as the text it holds. Records in other layouts:
    read_columns_bytes.
    """
    options = _record_options(None, False, None, False, None, 8, skip_lines, pairs_across_lines, allow_empty)
    times, values, _labels = _read_columns(bytes(data), b"<bytes>", options)
    return times, values[0]


def read(path: Path, skip_lines: int = 0, pairs_across_lines: bool = False,
         allow_empty: bool = False) -> Tuple[Array, Array]:
    """The record in the file at path, read and checked as brellum-batch
    reads it: (times, amplitudes), two float64 arrays.

    skip_lines, pairs_across_lines and allow_empty are brellum-batch's
    --skip-lines, --pairs-across-lines and --allow-empty. A record it
    refuses raises InputError, with its message naming path as given, and
    the line and column of the mistake; a file that cannot be read raises
    OSError. A file compressed by gzip is read as the text it holds (its
    mistakes placed in that text). Records in other layouts (columns of a
    CSV file, a series, a PEER .AT2 record): read_columns.
    """
    options = _record_options(None, False, None, False, None, 8, skip_lines, pairs_across_lines, allow_empty)
    times, values, _labels = _read_columns(_file_bytes(path), os.fsencode(path), options)
    return times, values[0]


def _file_bytes(path: Path) -> bytes:
    with open(path, "rb") as f:
        return f.read()


# brellum-batch's longest --skip-lines: more lines than any file holds.
_SKIP_LINES_LIMIT = 10 ** 18

# The modes, as the library numbers them.
_MODE_PAIRS, _MODE_COLUMNS, _MODE_SERIES, _MODE_AT2 = 0, 1, 2, 3
_DELIMITERS = {None: 0, ",": ord(","), ";": ord(";"), "\t": ord("\t"), "tab": ord("\t")}


def _record_options(columns, header, delimiter, series, format, digits, skip_lines, pairs_across_lines,
                    allow_empty, decimal_comma=False, header_lines=None, keep_notation=False) -> dict:
    """brellum-batch's options of a record, as the keywords give them,
    checked where Python's words say more than the library's."""
    if header and header_lines is not None:
        raise TypeError("give one of header and header_lines (header=True is header_lines=1)")
    if decimal_comma and delimiter == ",":
        raise ValueError("decimal_comma takes a delimiter other than \",\" (\";\" or \"\\t\"): the comma is "
                         "then the decimal point")
    if keep_notation and digits not in (None, 8):
        raise TypeError("give one of digits and keep_notation (keep_notation writes each value with the digits "
                        "of the number it replaces)")
    if format is not None and format != "at2":
        raise ValueError("format must be \"at2\" or None, not %r" % (format,))
    if sum([columns is not None, bool(series), format is not None]) > 1:
        raise TypeError("give one of columns, series and format")
    mode = (_MODE_COLUMNS if columns is not None else _MODE_SERIES if series else
            _MODE_AT2 if format is not None else _MODE_PAIRS)
    entries = []
    if columns is not None:
        given = [columns] if isinstance(columns, (int, str, numpy.integer)) else list(columns)
        if not 1 <= len(given) <= _brellum.MOST_COLUMNS:
            raise ValueError("columns must name 1 to %d columns; it names %d" % (_brellum.MOST_COLUMNS, len(given)))
        for entry in given:
            if isinstance(entry, str):
                if entry == "" or "\0" in entry:
                    raise ValueError("a column's name must be a text without zero bytes, not %r" % entry)
                entries.append(entry)
            else:
                entries.append(_whole(entry, "a column's number", 1, _brellum.COLUMN_NUMBER_LIMIT))
    if delimiter not in _DELIMITERS:
        raise ValueError("delimiter must be \",\", \";\", \"\\t\" (or \"tab\") or None, not %r" % (delimiter,))
    return {"mode": mode, "skip_lines": _whole(skip_lines, "skip_lines", 0, _SKIP_LINES_LIMIT),
            "pairs_across_lines": bool(pairs_across_lines), "allow_empty": bool(allow_empty), "header": bool(header),
            "delimiter": _DELIMITERS[delimiter], "digits": 0 if digits is None else _digits(digits),
            "columns": entries,
            "decimal_comma": bool(decimal_comma), "keep_notation": bool(keep_notation),
            "header_lines": 0 if header_lines is None else _whole(header_lines, "header_lines", 1, _SKIP_LINES_LIMIT)}


def _noise_options(sigma: Optional[float], relative: Optional[float], realisation: int,
                   seed: Optional[int] = None, snr: Optional[float] = None) -> dict:
    if [sigma, relative, snr].count(None) != 2:
        raise TypeError("give exactly one of sigma, relative and snr")
    keyword, given = [(k, v) for k, v in (("sigma", sigma), ("relative", relative), ("snr", snr)) if v is not None][0]
    value = _finite(given, keyword)
    family = _Family(realisation, seed, 0)
    seeded = family.seed is not None
    return {"relative": relative is not None, "snr": snr is not None, "sigma": value, "sigma_text": repr(value),
            "realisation": 0 if seeded else family.realisation, "seeded": seeded,
            "seed": family.seed if seeded else 0, "seeded_realisation": family.realisation if seeded else 0}


def _raise_refusal(status: int, report, name: bytes) -> None:
    """The library's refusal as this package raises it."""
    kind, line, field, column, message, _warnings = report
    text = message.decode("utf-8", "backslashreplace")
    if status == _brellum.ERROR_INPUT:
        placed = line != 0
        raise InputError(text, _KINDS.get(kind, "not_a_number"), line if placed else None,
                         column if placed else None, name.decode("utf-8", "backslashreplace"),
                         field if field != 0 else None)
    if status == _brellum.ERROR_MEMORY:
        raise MemoryError(text if text else "no memory for the record")
    raise ValueError(text if text else "libbrellum: " + _brellum.status_text(status))


def _give_warnings(report, stacklevel: int) -> None:
    for kind, _channel, message in report[5]:
        category = (NoSpreadWarning if kind in (_brellum.NOTE_NO_SPREAD, _brellum.NOTE_SINGLE_POINT) else
                    TimeCollisionWarning if kind == _brellum.NOTE_TIMES_COLLIDE else
                    UnchangedValuesWarning if kind == _brellum.NOTE_VALUES_UNCHANGED else RecordWarning)
        warnings.warn(message.decode("utf-8", "backslashreplace"), category, stacklevel=stacklevel + 1)


def _read_columns(data: bytes, name: bytes, options: dict):
    status, times, values, labels, report = _brellum.read_columns(data, name, options)
    if status < 0:
        _raise_refusal(status, report, name)
    _give_warnings(report, 3)
    return times, values, [label.decode("utf-8", "backslashreplace") for label in labels]


def read_columns_bytes(data: Union[bytes, bytearray, memoryview], *, columns=None, header: bool = False,
                       delimiter: Optional[str] = None, series: bool = False, format: Optional[str] = None,
                       skip_lines: int = 0, allow_empty: bool = False, decimal_comma: bool = False,
                       header_lines: Optional[int] = None) -> dict:
    """The values of the record in data, read as brellum-batch reads it
    with the same options, as {key: float64 array}: see read_columns."""
    return _columns_by_key(bytes(data), b"<bytes>", columns, header, delimiter, series, format, skip_lines,
                           allow_empty, decimal_comma, header_lines)


def read_columns(path: Path, *, columns=None, header: bool = False, delimiter: Optional[str] = None,
                 series: bool = False, format: Optional[str] = None, skip_lines: int = 0,
                 allow_empty: bool = False, decimal_comma: bool = False, header_lines: Optional[int] = None) -> dict:
    """The values of the record in the file at path, read and checked as
    brellum-batch reads it with the same options, without any noise: a
    dict from each column asked for, in the order asked, to its values as a
    float64 array.

    columns (brellum-batch's --noise-columns) lists the columns, each by
    its number (from 1) or, with header=True (--header), by its name in the
    header; the keys are the names where the header gives them, else the
    numbers. Every column asked for comes back: where the header gives
    two of them one name, they are keyed as pandas keys repeated names,
    in the header's order: a, a.1, a.2. series=True (--series) reads every number as one series, and
    format="at2" (--format at2) a PEER .AT2 record, each keyed 1. delimiter
    (",", ";" or "\\t"), skip_lines and allow_empty are brellum-batch's
    --delimiter, --skip-lines and --allow-empty. header_lines=N
    (--header-lines N) takes the names from the first of N header lines
    and passes the others (units, descriptions); decimal_comma=True
    (--decimal-comma) reads 0,5 as 0.5, with a delimiter other than ",". A
    record it refuses raises InputError with brellum-batch's message, line,
    field and column. A file compressed by gzip is read as the text it
    holds.
    """
    return _columns_by_key(_file_bytes(path), os.fsencode(path), columns, header, delimiter, series, format,
                           skip_lines, allow_empty, decimal_comma, header_lines)


def _columns_by_key(data: bytes, name: bytes, columns, header, delimiter, series, format, skip_lines,
                    allow_empty, decimal_comma, header_lines) -> dict:
    if columns is None and not series and format is None:
        raise TypeError("read_columns takes columns, series=True or format=\"at2\"; for pairs, read")
    options = _record_options(columns, header, delimiter, series, format, 8, skip_lines, False, allow_empty,
                              decimal_comma=decimal_comma, header_lines=header_lines)
    _times, values, labels = _read_columns(data, name, options)
    if columns is None:
        return {1: values[0]}
    if not header and header_lines is None:
        return dict(zip(options["columns"], values))
    # "column 3 (acc y)": the column's number, and the name the parentheses
    # hold; a name on more than one column keyed as pandas keys repeats.
    named = [(int(label.split()[1]), label[label.index("(") + 1:-1]) for label in labels]
    keys = _keys_of_repeated_names(sorted(named))
    return {keys[column]: column_values for (column, _), column_values in zip(named, values)}


def _keys_of_repeated_names(named) -> dict:
    """{column: key} for the (column, name) pairs in the columns' order: a
    name's first column is keyed by the name, its next ones by name.1,
    name.2 and so on, as pandas keys them; a key that is taken already
    gets a suffix of its own (header a,a.1,a: a, a.1, a.1.1)."""
    times = {}  # how many columns each key has been given to, or asked for
    keys = {}
    for column, name in named:
        key = name
        seen = times.get(key, 0)
        while seen > 0:
            times[key] = seen + 1
            key = "%s.%d" % (key, seen)
            seen = times.get(key, 0)
        times[key] = 1
        keys[column] = key
    return keys


def rewrite_bytes(data: Union[bytes, bytearray, memoryview], *, columns=None, header: bool = False,
                  delimiter: Optional[str] = None, series: bool = False, format: Optional[str] = None,
                  digits: Optional[int] = None, skip_lines: int = 0, pairs_across_lines: bool = False,
                  allow_empty: bool = False,
                  sigma: Optional[float] = None, relative: Optional[float] = None, realisation: int = 0,
                  seed: Optional[int] = None, name: Optional[str] = None, decimal_comma: bool = False,
                  header_lines: Optional[int] = None, keep_notation: bool = False,
                  snr: Optional[float] = None) -> bytes:
    """The bytes brellum-batch writes for the record in data with the same
    options: see rewrite. name (default "<bytes>") names the record in
    messages. data compressed by gzip is read as the text it holds (the
    bytes given back are that text's copy)."""
    shown = os.fsencode(name) if name is not None else b"<bytes>"
    options = _record_options(columns, header, delimiter, series, format, digits, skip_lines, pairs_across_lines,
                              allow_empty, decimal_comma=decimal_comma, header_lines=header_lines,
                              keep_notation=keep_notation)
    return _rewrite(bytes(data), shown, options, _noise_options(sigma, relative, realisation, seed, snr))


def _rewrite(data: bytes, name: bytes, options: dict, noise_options: dict) -> bytes:
    status, copy, report = _brellum.rewrite(data, name, options, noise_options)
    if status < 0:
        _raise_refusal(status, report, name)
    _give_warnings(report, 3)
    return copy


def rewrite(path: Path, target: Optional[Path] = None, *, columns=None, header: bool = False,
            delimiter: Optional[str] = None, series: bool = False, format: Optional[str] = None,
            digits: Optional[int] = None, skip_lines: int = 0, pairs_across_lines: bool = False, allow_empty: bool = False,
            sigma: Optional[float] = None, relative: Optional[float] = None, realisation: int = 0,
            realisations: Optional[range] = None, seed: Optional[int] = None, decimal_comma: bool = False,
            header_lines: Optional[int] = None, keep_notation: bool = False,
            snr: Optional[float] = None) -> Optional[bytes]:
    """The record in the file at path with brellum-batch's noise, in any of
    its modes: exactly the bytes brellum-batch writes with the same options,
    the same mistakes (InputError, with brellum-batch's message, kind, line,
    field and column; its advice naming these keywords) and the same
    warnings (RecordWarning and its kinds).

    The keywords are brellum-batch's options: columns (--noise-columns: a
    list of column numbers from 1, or names with header=True), header
    (--header), delimiter (--delimiter: ",", ";" or "\\t"), series
    (--series), format="at2" (--format at2), digits (--digits, 1 to 17;
    None, the default, is 8, and with format="at2" each value in its own
    notation and width, as brellum-batch --format at2 writes it without
    --digits), skip_lines, pairs_across_lines, allow_empty; sigma, relative or snr
    (exactly one: --sigma S, --relative F or --snr DB, as add_noise takes
    them); realisation (--realisation K); seed (--seed S: seeded noise,
    realisations 0 to 4294967295, any count of columns, and in the layout
    modes columns of up to 2,147,483,647 values, memory permitting; pairs
    keep 5,000,000 points). header_lines=N (--header-lines N) takes the
    names from the first of N header lines and copies the others (a
    logger's units row: header_lines=2); decimal_comma=True
    (--decimal-comma) reads and writes 0,5 for 0.5, with delimiter ";" or
    "\\t" (or runs of white space); keep_notation=True (--keep-notation)
    writes each noisy value in the notation of the number it replaces, not
    with digits: in its width where its field is fixed (a PEER .AT2
    record's 15-character fields; a column after blanks may take all of
    them but one), else as wide as it needs; a value that cannot fit raises
    InputError (kind "field_too_narrow"), and where half a channel's values
    or more come back unchanged (the noise below their last digit), an
    UnchangedValuesWarning says how many. A file compressed by gzip (told by its first two
    bytes, whatever its name) is read as the text it holds, as brellum-batch
    reads it.

    Without target the bytes are given back. With target they are written
    there as brellum-batch writes its OUTPUT (write's rule: the old file
    stays until the new one is whole), compressed by gzip where target's
    name ends in .gz, as write() compresses. realisations (a range of step 1,
    --realisations A-B) writes each realisation from one reading to target
    with every {K} replaced by the realisation's number, as many digits as
    the last has, zeros in front, and returns None.

    A target that is the file the record was read from, under any name,
    symbolic link or hard link, raises ValueError ("NAME: target is the
    same file as path", brellum-batch's status 64) before anything is
    written to it: a single target before the record is rewritten; with
    realisations, each realisation's name as its turn comes, the copies
    before it written (as after any failure of a later copy).
    """
    name = os.fsencode(path)
    options = _record_options(columns, header, delimiter, series, format, digits, skip_lines, pairs_across_lines,
                              allow_empty, decimal_comma=decimal_comma, header_lines=header_lines,
                              keep_notation=keep_notation)
    data, read = _file_bytes_and_identity(path)
    if realisations is None:
        noise_options = _noise_options(sigma, relative, realisation, seed, snr)
        if target is None:
            return _rewrite(data, name, options, noise_options)
        _refuse_target_as_path(target, read)
        _write_copies(data, name, options, noise_options, realisation, lambda k: target, read)
        return None
    if target is None or "{K}" not in os.fsdecode(target):
        raise ValueError("realisations wants a target with {K}, each realisation's number")
    if not isinstance(realisations, range) or realisations.step != 1 or len(realisations) == 0:
        raise ValueError("realisations must be a range of step 1 with at least one realisation, not %r"
                         % (realisations,))
    first, last = realisations.start, realisations.stop - 1
    _realisation(last, seed)
    noise_options = _noise_options(sigma, relative, first, seed, snr)
    pattern = os.fsdecode(target)
    width = len(str(last))

    _write_copies(data, name, options, noise_options, last,
                  lambda k: pattern.replace("{K}", "%0*d" % (width, k)), read)
    return None


def _file_bytes_and_identity(path: Path) -> Tuple[bytes, os.stat_result]:
    """The bytes of the file at path, and what that open file is."""
    with open(path, "rb") as f:
        return f.read(), os.fstat(f.fileno())


def _refuse_target_as_path(target: Path, read: os.stat_result) -> None:
    """brellum-batch's refusal of an OUTPUT that is INPUT: target, under any
    name or link, is the regular file the record was read from."""
    if not stat.S_ISREG(read.st_mode):
        return
    try:
        named = os.stat(target)
    except (OSError, ValueError):
        return
    if (named.st_dev, named.st_ino) == (read.st_dev, read.st_ino):
        raise ValueError("%s: target is the same file as path" % os.fsdecode(target))


def _write_copies(data: bytes, name: bytes, options: dict, noise_options: dict, last: int, target_of,
                  read: os.stat_result) -> None:
    """The copies of realisations noise_options' to last, each written to
    target_of(its number) by write's rule as the library makes it, piece
    by piece (compressed where that name ends in .gz): no copy is held whole, and a file is begun only at its copy's
    first piece, once the record is taken (a refused one touches none), and
    once its name is found not to be the file read (ValueError, the copies
    before it written)."""
    writing = []  # the file being written, while there is one
    streams = []  # its gzip stream, where its name ends in .gz

    def take(k: int, piece) -> None:
        target = os.fspath(target_of(k))
        try:
            if not writing:
                _refuse_target_as_path(target, read)
                writing.append(_begin_replacing(target))
                if _names_gzip_file(target):
                    streams.append(_GzipStream())
                    _put_piece(writing[0], streams[0].header())
            if piece is None:
                if streams:
                    _put_piece(writing[0], streams.pop().end())
                _finish_replacing(writing.pop())
            else:
                _put_piece(writing[0], streams[0].piece(piece) if streams else piece)
        except OSError as failure:
            raise _named(failure, target) from None

    try:
        status, report = _brellum.rewrite_realisations(data, name, options, noise_options, last, take)
    finally:
        if writing:
            _abandon_replacing(writing.pop())
    if status < 0:
        _raise_refusal(status, report, name)
    _give_warnings(report, 3)


class _GzipStream:
    """One gzip stream, as brellum-batch writes an OUTPUT whose name ends in
    .gz: zlib's default level, and a header with no time stamp and no name
    (made on an unknown system), so that the bytes depend on the text
    alone. header(), then piece() for each piece of the text in order,
    then end() give the stream's bytes."""

    def __init__(self) -> None:
        self.deflater = zlib.compressobj(6, zlib.DEFLATED, -15)
        self.check = 0
        self.length = 0

    @staticmethod
    def header() -> bytes:
        return b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff"

    def piece(self, piece) -> bytes:
        self.check = zlib.crc32(piece, self.check)
        self.length += len(piece)
        return self.deflater.compress(piece)

    def end(self) -> bytes:
        return self.deflater.flush() + struct.pack("<II", self.check, self.length & 0xFFFFFFFF)


def _gzip_pieces(pieces: Iterable[bytes]) -> Iterator[bytes]:
    """pieces as one gzip stream (_GzipStream)."""
    stream = _GzipStream()
    yield stream.header()
    for piece in pieces:
        yield stream.piece(piece)
    yield stream.end()


def _names_gzip_file(name: Union[str, bytes]) -> bool:
    return os.fsdecode(name)[-3:].lower() == ".gz"


def _write_target(target: Path, pieces: Iterable[bytes]) -> None:
    name = os.fspath(target)
    if _names_gzip_file(name):
        pieces = _gzip_pieces(pieces)
    try:
        _replace_file(name, pieces)
    except OSError as failure:
        raise _named(failure, name) from None


# ------------------------------------------------------------------ writing

def format(times: numpy.typing.ArrayLike, values: numpy.typing.ArrayLike, digits: int = 8,
           time_digits: int = 8) -> bytes:
    """The bytes brellum-batch writes for the points (times[i], values[i]):
    one line per point, each number in exponent notation with eight
    significant digits and a three-digit exponent, each followed by a
    blank, and CR LF ("0.0000000e+000 1.5000000e+000 \\r\\n").

    With digits (1 to 17) the values are written with that many significant
    digits, as brellum-batch --digits N writes them, and the times as
    before: the bytes brellum-batch --noise-columns 2 --digits N writes for
    a file of such lines. 17 digits read back as the very values.

    time_digits (1 to 17) writes the times with that many: absolute time
    stamps of ten digits need 12 or more to keep their hundredths. Where two
    distinct times would be written as one text, a TimeCollisionWarning
    names the first two (the bytes are written all the same).

    times and values are one-dimensional, of the same length, at most
    5,000,000 points, and hold no NaN (its text, 1.#QNAN00e+000 or
    -1.#IND000e+000, reads back as another number where it reads at all:
    ValueError names the first); ValueError otherwise too, and for digits or
    time_digits outside 1 to 17.
    """
    t, v = _points_of_lines(times, values)
    width = _time_digits(time_digits)
    _warn_of_collisions(t, width)
    return _lines(t, v, width, _digits(digits))


# The points write() formats at a time: the text of one piece (about 2 MB)
# is made and written while the next is not yet made, so that no text of
# the whole record (170 MB at 5,000,000 points) is ever held.
_PIECE = 65536


def _points_of_lines(times: numpy.typing.ArrayLike, values: numpy.typing.ArrayLike) -> Tuple[Array, Array]:
    t = _points(times, "times")
    v = _points(values, "values")
    _refuse_not_a_number(t, "times")
    _refuse_not_a_number(v, "values")
    if t.shape[0] != v.shape[0]:
        raise ValueError("times and values must be of the same length; they are %d and %d"
                         % (t.shape[0], v.shape[0]))
    return t, v


def _digits(digits: int) -> int:
    return _whole(digits, "digits", 1, 17)


def _time_digits(digits: int) -> int:
    return _whole(digits, "time_digits", 1, 17)


def _warn_of_collisions(t: Array, time_digits: int) -> None:
    """A TimeCollisionWarning where two distinct times would be written as
    one text, naming the first two lines, as brellum-batch warns."""
    _status, first = _brellum.time_collision(t, time_digits)
    if first < 0:
        return
    written = _brellum.value_text(float(t[first]), time_digits)
    warnings.warn("lines %d and %d both write the time %s, for the times %s and %s (give time_digits=17 to keep "
                  "the times as they are)" % (first + 1, first + 2, written,
                                              _brellum.value_text(float(t[first]), 17),
                                              _brellum.value_text(float(t[first + 1]), 17)),
                  TimeCollisionWarning, stacklevel=3)


def _lines(t: Array, v: Array, time_digits: int, digits: int) -> bytes:
    status, text = _brellum.format(t, v, time_digits, digits)
    if status != _brellum.OK:
        raise RuntimeError("libbrellum: " + _brellum.status_text(status))
    return text


def _pieces(t: Array, v: Array, time_digits: int, digits: int) -> Iterator[bytes]:
    # Each line is made from its own point alone: the pieces' texts, one
    # after the other, are the whole text.
    for start in range(0, t.shape[0], _PIECE):
        yield _lines(t[start:start + _PIECE], v[start:start + _PIECE], time_digits, digits)


def write(path: Path, times: numpy.typing.ArrayLike, values: numpy.typing.ArrayLike, digits: int = 8,
          time_digits: int = 8) -> None:
    """Writes format(times, values, digits, time_digits) to the file at
    path, as brellum-batch writes its OUTPUT: compressed by gzip where
    path's name ends in .gz (in any case), with no time stamp and no name
    in its header.

    A regular file (or a new name, or a symbolic link to either, whose
    target is written) is replaced only once the new one is whole: the bytes
    go to a new hidden file beside it (".NAME.PID-N.tmp"), which is synced
    to the disk and renamed over the name, and the folder is synced. A
    failure leaves the old file as it was and no new one. Ctrl+C
    (KeyboardInterrupt) while it writes raises KeyboardInterrupt and leaves
    the old file as it was, or, where it comes during the rename, the whole
    new one; never the hidden file, nor an open descriptor. (In the main
    thread SIGINT's handler waits, while write works, for a point where the
    files are whole: between pieces of about 2 MB, before the rename, and
    at the end.)
    The replaced file's permissions, owner and group are kept; a file that
    could not be written in place, or whose owner the new one could not
    keep, is refused with PermissionError before anything is made.
    Anything else that is not a folder (a device, a FIFO) is written in
    place.

    Raises OSError where the file cannot be made or written, with path as
    its filename (never the hidden file's name) and the reason in
    brellum-batch's words: "No such file or directory" (no such folder),
    "Read-only file system", "No space left on device", "Permission
    denied", and "cannot create a file beside it in FOLDER: REASON" where
    the file may be written but its folder may not. TypeError and
    ValueError as format() raises them.
    """
    t, v = _points_of_lines(times, values)
    width = _time_digits(time_digits)
    _warn_of_collisions(t, width)
    _write_target(path, _pieces(t, v, width, _digits(digits)))


def _words(number: int) -> str:
    """brellum-batch's words for a reason: its own for EPERM, which it
    tells as EACCES, and the system's for the rest."""
    return "Permission denied" if number == errno.EPERM else os.strerror(number)


def _named(failure: OSError, name: Union[str, bytes]) -> OSError:
    """failure as write() gives it to its caller: naming the file as the
    caller named it, never the hidden new file, with brellum-batch's words
    for the system's reason; write()'s own words (a refusal) are kept. Made
    anew, so that no traceback shows the hidden file's name."""
    if failure.errno is None:
        return failure
    words = failure.strerror
    if words is None or words == os.strerror(failure.errno):
        words = _words(failure.errno)
    return OSError(failure.errno, words, name)


class _HeldInterrupts:
    """SIGINT held off while write() makes, renames or removes its new file.

    Python raises KeyboardInterrupt between any two steps of Python code:
    between os.open() giving a descriptor and the name that keeps it,
    between os.close() and the note that the descriptor is gone, between
    os.replace() and the note that the new file has its name. No order of
    those steps and no try block keeps that state whole against it, and a
    cleanup that guesses closes a descriptor twice (in a program with
    threads, perhaps one another thread has just opened) or removes a name
    that is no longer there. So, as brellum-batch blocks the signals around
    its own such steps, SIGINT's handler is, while write() works, one that
    only notes the signal; take() calls the handler it replaced (Python's
    own raises KeyboardInterrupt) where the state is whole, and release()
    gives it back and calls it for a signal still noted.

    Only the main thread runs Python's signal handlers and may change them:
    in another thread there is nothing to hold, and no KeyboardInterrupt
    from SIGINT comes. A handler that is not Python code (the default, an
    ignored signal, one set from C) raises nothing either and is left alone.
    """

    def __init__(self) -> None:
        self._noted = False
        self._frame = None
        self._replaced = None
        if callable(signal.getsignal(signal.SIGINT)):
            try:
                self._replaced = signal.signal(signal.SIGINT, self._note)
            except ValueError:
                pass

    def _note(self, number: int, frame) -> None:
        self._noted = True
        self._frame = frame

    def take(self) -> None:
        """Calls the replaced handler for a SIGINT noted so far."""
        if self._noted:
            self._noted = False
            self._replaced(signal.SIGINT, self._frame)

    def release(self) -> None:
        """SIGINT's own handler again, called for a SIGINT still noted."""
        if self._replaced is None:
            return
        replaced, self._replaced = self._replaced, None
        signal.signal(signal.SIGINT, replaced)
        frame, self._frame = self._frame, None
        if self._noted:
            self._noted = False
            replaced(signal.SIGINT, frame)


def _replace_file(name: Union[str, bytes], pieces: Iterable[bytes]) -> None:
    replacing = _begin_replacing(name)
    try:
        for piece in pieces:
            _put_piece(replacing, piece)
    except BaseException:
        _abandon_replacing(replacing)
        raise
    _finish_replacing(replacing)


class _Replacing:
    """A file being replaced by write's rule, piece by piece: the old file
    stays until the new one, made beside it, is whole and on the disk
    (a FIFO or a device is written as it is). From _begin_replacing to
    _finish_replacing or _abandon_replacing SIGINT is held, so that
    KeyboardInterrupt comes only between pieces; every OSError names the
    caller's name, never the hidden file's."""

    def __init__(self, name: Union[str, bytes]) -> None:
        self.name = name
        self.file = None                  # what the pieces are written to
        self.held: Optional[_HeldInterrupts] = None
        self.target: Union[str, bytes] = name
        self.temporary: Optional[Union[str, bytes]] = None
        self.fd = -1                      # the new file's, until it is closed


def _begin_replacing(name: Union[str, bytes]) -> _Replacing:
    if len(name) == 0:
        raise FileNotFoundError(errno.ENOENT, os.strerror(errno.ENOENT), name)
    try:
        existing: Optional[os.stat_result] = os.stat(name)
    except FileNotFoundError:
        existing = None
    if existing is not None and stat.S_ISDIR(existing.st_mode):
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), name)
    replacing = _Replacing(name)
    if existing is not None and not stat.S_ISREG(existing.st_mode):
        # Nothing is made here, so Ctrl+C is not held: a FIFO without a
        # reader keeps open() waiting until the user gives up.
        replacing.file = open(name, "wb")
        return replacing
    target = _behind_links(name)
    if existing is not None and not os.access(target, os.W_OK):
        number = errno.EROFS if _on_read_only_file_system(target) else errno.EACCES
        raise OSError(number, os.strerror(number), name)
    replacing.target = target
    replacing.held = _HeldInterrupts()
    folder, base = os.path.split(target)
    try:
        try:
            replacing.temporary, replacing.fd = _create_beside(folder, base)
        except OSError as failure:
            if existing is None:
                raise
            # The file could be written in place; its folder is the trouble.
            raise OSError(failure.errno, "cannot create a file beside it in %s: %s"
                          % (os.fsdecode(folder) if folder else ".", _words(failure.errno))) from None
        if existing is not None:
            _keep_owner_and_mode(replacing.fd, existing)
        replacing.file = os.fdopen(replacing.fd, "wb", closefd=False)
    except BaseException as failure:
        _abandon_replacing(replacing, failure)
    return replacing


def _put_piece(replacing: _Replacing, piece) -> None:
    try:
        if replacing.held is not None:
            replacing.held.take()
        replacing.file.write(piece)
    except OSError as failure:
        raise _named(failure, replacing.name) from None


def _finish_replacing(replacing: _Replacing) -> None:
    """The new file whole, on the disk and under its name."""
    if replacing.held is None:
        try:
            replacing.file.close()
        except OSError as failure:
            raise _named(failure, replacing.name) from None
        return
    held = replacing.held
    try:
        replacing.file.close()
        held.take()
        _sync(replacing.fd)
        held.take()
        # Forgotten before it is closed: a close that fails has let the
        # descriptor go all the same, and the cleanup must not close it again.
        closing, replacing.fd = replacing.fd, -1
        os.close(closing)
        held.take()
        os.replace(replacing.temporary, replacing.target)
        replacing.temporary = None
        _sync_folder(os.path.split(replacing.target)[0])
    except BaseException as failure:
        _abandon_replacing(replacing, failure)
    held.release()


def _abandon_replacing(replacing: _Replacing, failure: Optional[BaseException] = None) -> None:
    """Removes what was made (the old file stays as it was) and lets SIGINT
    go; raises failure again, an OSError named after the caller's name."""
    if replacing.file is not None:
        try:
            replacing.file.close()
        except OSError:
            pass
    if replacing.fd >= 0:
        try:
            os.close(replacing.fd)
        except OSError:
            pass
        replacing.fd = -1
    if replacing.temporary is not None:
        try:
            os.unlink(replacing.temporary)
        except OSError:
            pass
        replacing.temporary = None
    held, replacing.held = replacing.held, None
    try:
        if isinstance(failure, OSError):
            # Named here, before release() may raise a KeyboardInterrupt whose
            # context it becomes: no traceback shows the hidden file's name.
            raise _named(failure, replacing.name) from None
        if failure is not None:
            raise failure
    finally:
        if held is not None:
            held.release()


def _sync_folder(folder: Union[str, bytes]) -> None:
    # The rename is made durable by syncing the folder; it has happened
    # whatever this gives.
    try:
        folder_fd = os.open(folder or os.curdir, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    except OSError:
        return
    try:
        _sync(folder_fd)
    except OSError:
        pass
    try:
        os.close(folder_fd)
    except OSError:
        pass


def _behind_links(name: Union[str, bytes]) -> Union[str, bytes]:
    """The file name's symbolic links lead to, as brellum-batch finds it:
    each link's target, from the link's folder where it is relative, until
    a name that is no link (which need not exist)."""
    current = name
    for _ in range(40):
        try:
            if not stat.S_ISLNK(os.lstat(current).st_mode):
                return current
        except OSError:
            return current
        link = os.readlink(current)
        current = os.path.join(os.path.dirname(current), link)
    raise OSError(errno.ELOOP, os.strerror(errno.ELOOP), name)


def _on_read_only_file_system(name: Union[str, bytes]) -> bool:
    # os.access() says only no; a file on a read-only file system is
    # refused for that, whoever may write it (root too).
    try:
        return bool(os.statvfs(name).f_flag & os.ST_RDONLY)
    except OSError:
        return False


def _create_beside(folder: Union[str, bytes], base: Union[str, bytes]) -> Tuple[Union[str, bytes], int]:
    """A new hidden file beside base, created only where no file has its
    name: (its name, its descriptor)."""
    for attempt in range(100):
        hidden = ".%s.%d-%d.tmp" % (os.fsdecode(base), os.getpid(), attempt)
        temporary = os.path.join(folder, hidden if isinstance(base, str) else os.fsencode(hidden))
        try:
            return temporary, os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
        except FileExistsError:
            continue
    raise FileExistsError(errno.EEXIST, os.strerror(errno.EEXIST))


def _keep_owner_and_mode(fd: int, existing: os.stat_result) -> None:
    """The new file at fd gets the owner, group and permissions of the file
    it replaces (the owner first: a change of owner clears the set-user-ID
    bits)."""
    made = os.fstat(fd)
    if (made.st_uid, made.st_gid) != (existing.st_uid, existing.st_gid):
        try:
            os.fchown(fd, existing.st_uid, existing.st_gid)
        except PermissionError:
            which = ("owner (the file belongs to another user)" if made.st_uid != existing.st_uid
                     else "group (to one the file does not have)")
            raise PermissionError(errno.EPERM, "cannot replace it: the new file would change " + which) from None
    os.fchmod(fd, stat.S_IMODE(existing.st_mode))


def _sync(fd: int) -> None:
    # A file system that has nothing to sync, or cannot, says EINVAL.
    try:
        os.fsync(fd)
    except OSError as failure:
        if failure.errno not in (errno.EINVAL, errno.ENOTSUP):
            raise


# Studies of many records and realisations (brellum.study, and python3 -m
# brellum.study): last, since they call what is above. The function takes
# the name of its subpackage here, as it is documented.
from .study import StudyFailed, StudyRefused, study  # noqa: E402
