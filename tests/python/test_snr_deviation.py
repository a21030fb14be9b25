# SPDX-License-Identifier: MIT
"""--snr's standard deviation against exact arithmetic: for a table of
offsets, variations and lengths (an accelerometer's gravity with a small
vibration among them, and the ends of the range of doubles), the deviation
libbrellum gives (brellum_snr_sigma at 0 dB, whose factor is 1: what
brellum-batch --snr and add_noise(snr=) scale) is the double nearest to the
population standard deviation about the exact mean, as Python's integers
and fractions find it."""

import fractions
import math
import sys

import numpy
import pytest

from brellum import _brellum

LARGEST = sys.float_info.max
SMALLEST = math.ulp(0.0)


def nearest_root(q):
    """The double nearest to sqrt(q) for a Fraction q > 0, ties to even."""
    # sqrt(q) = (y + f) 2^-s with y of 60 bits or more and 0 <= f < 1.
    s = max(0, (130 - (q.numerator.bit_length() - q.denominator.bit_length())) // 2 + 1)
    z, remainder = divmod(q.numerator << (2 * s), q.denominator)
    y = math.isqrt(z)
    exact = remainder == 0 and y * y == z
    leading = y.bit_length() - 1 - s
    dropped = y.bit_length() - 53 if leading >= -1022 else s - 1074
    kept, rest = y >> dropped, y & ((1 << dropped) - 1)
    half = 1 << (dropped - 1)
    if rest > half or (rest == half and (not exact or kept & 1)):
        kept += 1
    return math.ldexp(kept, dropped - s)


def exact_deviation(values):
    """The double nearest to the population standard deviation of values
    about their exact mean: each double a whole multiple of 2^-1074, the
    sums of the multiples and of their squares whole numbers, the variance
    the fraction (n B - A^2) / n^2 of 2^-2148."""
    a = b = 0
    for x in values.tolist():
        numerator, denominator = x.as_integer_ratio()
        whole = numerator * (2 ** 1074 // denominator)
        a += whole
        b += whole * whole
    n = len(values)
    variance = fractions.Fraction(n * b - a * a, n * n * 2 ** 2148)
    return nearest_root(variance) if variance else 0.0


def deviation(values):
    """libbrellum's deviation; 0.0 where it refuses one that rounds to 0."""
    status, sigma, reason = _brellum.snr_sigma(values, 0.0)
    if (status, reason) == (_brellum.ERROR_STANDARD_DEVIATION, _brellum.SNR_SQUARES_UNDERFLOW):
        return 0.0
    assert status == _brellum.OK, (status, reason)
    return sigma


def gaussian(n, seed):
    return numpy.random.default_rng(seed).standard_normal(n)


def spread(n, seed):
    return numpy.random.default_rng(seed).uniform(-1.0, 1.0, n)


# (offset, variation, length, draws): values offset + variation * draw. The
# first three are the accelerometer channels sums in point order get
# wrong most: sigma 8.2, 24.3 and 1.67 times the record's own.
CASES = [
    (9.81, 1e-11, 1_000_000, gaussian),
    (9.81, 1e-12, 100_000, gaussian),
    (0.981, 1e-11, 1_000_000, gaussian),
    (9.81, 0.05, 100_000, gaussian),
    (0.0, 1.0, 1000, gaussian),
    (-1e5, 1e-9, 10_000, spread),
    (1e300, 1e285, 1000, spread),
    (0.0, 1e-300, 1000, gaussian),
    (0.0, 1.0, 2, spread),
]


@pytest.mark.parametrize("offset,variation,length,draws", CASES)
def test_deviation_is_the_nearest_double_to_the_exact_one(offset, variation, length, draws):
    values = offset + variation * draws(length, length)
    assert deviation(values).hex() == exact_deviation(values).hex()


@pytest.mark.parametrize("values", [
    # The largest magnitudes, whose sums and squares overflow doubles.
    numpy.array([LARGEST, -LARGEST, LARGEST * 0.75, -LARGEST * 0.5]),
    numpy.nextafter(LARGEST, 0.0) * spread(1000, 7),
    # The smallest: denormals a few units apart, down to a deviation of a
    # unit or less.
    SMALLEST * numpy.round(spread(1000, 8) * 1e6),
    SMALLEST * numpy.array([0.0, 1.0, 2.0, 3.0]),
    SMALLEST * numpy.array([0.0, 3.0]),
    SMALLEST * numpy.array([0.0] * 99 + [1.0]),
    # Both at once: the smallest variation of the largest offset.
    numpy.array([1e308, numpy.nextafter(1e308, 2e308)] * 500),
], ids=["largest", "largest-spread", "denormals", "denormal-units", "denormal-tie", "under-a-unit", "last-place"])
def test_deviation_at_the_ends_of_the_range_is_the_nearest_double(values):
    assert deviation(values).hex() == exact_deviation(values).hex()


def test_values_that_do_not_vary_are_refused_whatever_their_mean():
    for values in ([0.1] * 3, [LARGEST] * 2, [0.0, -0.0], [9.81] * 100_000):
        status, _, reason = _brellum.snr_sigma(numpy.array(values), 0.0)
        assert (status, reason) == (_brellum.ERROR_STANDARD_DEVIATION, _brellum.SNR_EQUAL_VALUES), values
