#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Statistics of seeded noise beside the classic noise's (figures for
doc/performance.md; no test: nothing here passes or fails).

    PYTHONPATH=build/release/python /usr/bin/python3 bench/seeded_statistics.py [--realisations N] [--points N]

1. The quantised value of one point over many realisations against the
   magnitude table's probabilities: each draw value's magnitude and sign
   make a category (the probability of a category is its count of the
   32,768 draw values over 32,768 for the magnitude, one half for the
   sign), and a chi-square over the categories, those with fewer than 5
   expected merged. Seeded noise: 10,000 realisations (--realisations) of
   seed 1 at points 0 and 123,457; the classic noise has 429
   realisations, so its figure is over those, and over 10,000 points of
   realisation 0.
2. Correlations (Pearson's) of the final noise over --points points
   (100,000) from the brellum package: between realisations K and K + 1,
   between channels 0 and 1 of one realisation, between seeds S and S + 1
   (the classic noise: neighbouring windows, which are its realisations
   and its channels alike), each the mean and the largest magnitude over
   20 pairs; 1 / sqrt(points) is the size chance gives.
The draws of seeded noise come from NumPy's Philox by the mapping of
brellum-batch(1) (tests/python/test_seeded.py holds brellum to it), the
classic noise's from its generator; the magnitudes from the end-to-end
model (tests/e2e/reference_model.py).
"""

import argparse
import math
import os
import sys

import numpy as np

import brellum

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import reference_model  # noqa: E402

try:
    from scipy.stats import chi2 as chi2_distribution
except ImportError:  # the p-value needs python3-scipy; the statistic does not
    chi2_distribution = None


def categories():
    """(category of each magnitude draw value, count of categories): one
    per distinct magnitude, 0.0 among them."""
    magnitudes = reference_model.magnitude_of_draw()
    distinct = sorted(set(magnitudes))
    index = {m: i for i, m in enumerate(distinct)}
    return np.array([index[m] for m in magnitudes]), len(distinct)


def seeded_words(seed, realisation, channel, first_point, count):
    """The 64-bit words of points first_point .. first_point + count - 1."""
    first_block = first_point // 4
    blocks = (first_point + count + 3) // 4 - first_block
    philox = np.random.Philox(key=seed + (realisation << 64),
                              counter=(first_block + (channel << 64) - 1) % 2 ** 256)
    return philox.random_raw(4 * blocks)[first_point % 4:][:count]


def classic_draw_pairs(state, count):
    """(magnitude draws, sign draws) of count points from a state."""
    magnitude, sign = [], []
    for _ in range(count):
        state = (state * 214013 + 2531011) & 0xFFFFFFFF
        magnitude.append((state >> 16) & 0x7FFF)
        state = (state * 214013 + 2531011) & 0xFFFFFFFF
        sign.append((state >> 16) & 0x7FFF)
    return np.array(magnitude), np.array(sign)


def chi_square(magnitude_draws, sign_draws):
    """(statistic, degrees of freedom, p) of the quantised values against
    the table's probabilities."""
    category, count = categories()
    expected_of_category = np.bincount(category, minlength=count) / 32768.0
    minus = sign_draws <= 16383
    cells = category[magnitude_draws] * 2 + minus
    observed = np.bincount(cells, minlength=2 * count).astype(float)
    expected = np.repeat(expected_of_category, 2) * 0.5 * len(magnitude_draws)
    order = np.argsort(expected)
    # The rarest categories merged until each cell expects 5 or more.
    merged_observed, merged_expected = [], []
    o = e = 0.0
    for i in order:
        o += observed[i]
        e += expected[i]
        if e >= 5.0:
            merged_observed.append(o)
            merged_expected.append(e)
            o = e = 0.0
    if e > 0.0:
        merged_observed[-1] += o
        merged_expected[-1] += e
    mo = np.array(merged_observed)
    me = np.array(merged_expected)
    statistic = float(((mo - me) ** 2 / me).sum())
    dof = len(mo) - 1
    p = float(chi2_distribution.sf(statistic, dof)) if chi2_distribution is not None else float("nan")
    return statistic, dof, p


def correlation(a, b):
    return float(np.corrcoef(a, b)[0, 1])


def summary(values):
    return "mean %+.5f, largest |r| %.5f" % (float(np.mean(values)), float(np.max(np.abs(values))))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--realisations", type=int, default=10000)
    parser.add_argument("--points", type=int, default=100000)
    options = parser.parse_args()
    n = options.realisations

    print("chi-square of the quantised value of a point over realisations (statistic, dof, p):")
    for point in (0, 123457):
        words = np.array([int(seeded_words(1, k, 0, point, 1)[0]) for k in range(n)], dtype=np.uint64)
        s, dof, p = chi_square((words >> 49).astype(np.int64), ((words >> 34) & 0x7FFF).astype(np.int64))
        print("  seeded, seed 1, point %d, %d realisations: %.1f, %d, %.3f" % (point, n, s, dof, p))
    classic = [classic_draw_pairs(reference_model.realisation_state(k), 1) for k in range(429)]
    s, dof, p = chi_square(np.array([m[0] for m, _ in classic]), np.array([g[0] for _, g in classic]))
    print("  classic, point 0, its 429 realisations: %.1f, %d, %.3f" % (s, dof, p))
    magnitude, sign = classic_draw_pairs(1, n)
    s, dof, p = chi_square(magnitude, sign)
    print("  classic, realisation 0, its first %d points: %.1f, %d, %.3f" % (n, s, dof, p))
    words = seeded_words(1, 0, 0, 0, n)
    s, dof, p = chi_square((words >> 49).astype(np.int64), ((words >> 34) & 0x7FFF).astype(np.int64))
    print("  seeded, seed 1, realisation 0, its first %d points: %.1f, %d, %.3f" % (n, s, dof, p))

    m = options.points
    print("correlation of the final noise over %d points, 20 pairs each (chance: about %.5f):"
          % (m, 1.0 / math.sqrt(m)))
    pairs = range(20)
    seeded = {
        "realisations K, K + 1": [correlation(brellum.noise(m, sigma=1, seed=7, realisation=k),
                                              brellum.noise(m, sigma=1, seed=7, realisation=k + 1)) for k in pairs],
        "channels 0, 1": [correlation(brellum.noise(m, sigma=1, seed=7, realisation=k, channel=0),
                                      brellum.noise(m, sigma=1, seed=7, realisation=k, channel=1)) for k in pairs],
        "seeds S, S + 1": [correlation(brellum.noise(m, sigma=1, seed=s, realisation=0),
                                       brellum.noise(m, sigma=1, seed=s + 1, realisation=0)) for s in pairs],
    }
    for what, values in seeded.items():
        print("  seeded, %s: %s" % (what, summary(values)))
    windows = [correlation(brellum.noise(m, sigma=1, realisation=k), brellum.noise(m, sigma=1, realisation=k + 1))
               for k in pairs]
    print("  classic, windows K, K + 1 (realisations, or channels): %s" % summary(windows))


if __name__ == "__main__":
    main()
