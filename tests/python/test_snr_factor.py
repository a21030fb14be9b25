# SPDX-License-Identifier: MIT
"""--snr DB's factor against a correctly rounded reference: for a table of
DB values and a few thousand drawn ones, the factor libbrellum gives (by
brellum_snr_factor, which brellum-batch and add_noise(snr=) use) is the
double nearest to the real 10^(-DB/20), ties to even, as mpmath finds it
at 320 bits; where DB/20 is whole the power is an integer or its
reciprocal, and Python's exact fractions give the nearest double."""

import fractions
import math
import random

import mpmath
import pytest

from brellum import _brellum


def nearest_double(db):
    """The double nearest to 10^(-db/20), ties to even: infinity past the
    largest double by half a unit, 0.0 at half the smallest denormal."""
    if db % 20 == 0:
        # 10^k exactly; halfway cases (10^23) go to the even double.
        try:
            return float(fractions.Fraction(10) ** int(-db // 20))
        except OverflowError:
            return math.inf
    # 10^(p/q) with q > 1 is irrational, never halfway: 320 bits decide.
    with mpmath.workprec(320):
        power = mpmath.power(10, -mpmath.mpf(db) / 20)
        _, exponent = mpmath.frexp(power)  # power = m 2^exponent, m in [1/2, 1)
        last_place = max(int(exponent) - 53, -1074)
        scaled = mpmath.ldexp(power, -last_place)
        whole = int(mpmath.floor(scaled))
        if scaled - whole > 0.5:
            whole += 1
    try:
        return math.ldexp(whole, last_place)
    except OverflowError:
        return math.inf


def factor(db):
    status, value = _brellum.snr_factor(db)
    if status == _brellum.ERROR_NOT_FINITE:
        return math.inf if db < 0 else 0.0
    assert status == _brellum.OK
    return value


def doubles_around(x, count):
    """x and the count doubles on either side of it."""
    below = above = x
    out = [x]
    for _ in range(count):
        below = math.nextafter(below, -math.inf)
        above = math.nextafter(above, math.inf)
        out += [below, above]
    return out


TABLE = (
    # The usual ratios, whole, halves, and the 0, 20 and 40.
    [0.0, -0.0, 1.0, 3.0, 6.0, 10.0, 20.0, 26.0, 40.0, 60.0, 80.0, 100.0, 0.5, 2.5, 12.5, 33.3, 46.02, -6.0, -20.0]
    # 10^23 lies halfway between two doubles (-460 dB); its neighbours.
    + doubles_around(-460.0, 2)
    # Far below 1 dB, where 10^(-x/20) is within a unit of 1.
    + [1e-300, -1e-300, 5e-324, 1e-17, -1e-17, 1e-15, -1e-15]
    # The denormals, and the last doubles before 0 and before infinity.
    + [6200.0, 6420.0, 6440.5, 6460.0] + doubles_around(6472.144906775595, 3) + doubles_around(6162.0, 1)
    + doubles_around(-6165.094311198335, 3) + [-6160.0, -6140.0, -6165.0]
)


@pytest.mark.parametrize("db", TABLE, ids=lambda db: repr(db))
def test_the_factor_is_the_nearest_double(db):
    assert factor(db).hex() == nearest_double(db).hex()


def test_drawn_ratios_give_the_nearest_double():
    draw = random.Random(20)
    values = ([draw.uniform(-120.0, 160.0) for _ in range(2000)] + [draw.uniform(-6170.0, 6480.0) for _ in range(500)]
              + [float(draw.randint(-6200, 6500)) / 8 for _ in range(200)])
    wrong = [db for db in values if factor(db) != nearest_double(db)]
    assert wrong == []
