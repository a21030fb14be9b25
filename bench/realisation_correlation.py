#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The correlation between the noise of brellum-batch's realisations 0 and 1,
from the independent model: the Pearson correlation of the raw noise of the
n points (scaling changes no correlation), at the counts the manual page
quotes. For contrast, the same for windows of 2n draws (realisation 1
starting right after realisation 0's draws), which the tool does not use.

    python3 bench/realisation_correlation.py [count ...]
"""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import reference_model as model  # noqa: E402


def correlation(x, y):
    n = len(x)
    mx = math.fsum(x) / n
    my = math.fsum(y) / n
    sxy = math.fsum((a - mx) * (b - my) for a, b in zip(x, y))
    sxx = math.fsum((a - mx) ** 2 for a in x)
    syy = math.fsum((b - my) ** 2 for b in y)
    return sxy / math.sqrt(sxx * syy)


def main():
    counts = [int(a) for a in sys.argv[1:]] or [1559, 1 << 22]
    for n in counts:
        zero = model.raw_noise(n, model.realisation_state(0))
        one = model.raw_noise(n, model.realisation_state(1))
        adjacent = model.raw_noise(n, model.state_after(2 * n))
        print("%9d points: realisations 0 and 1 %+.6f; windows of 2n draws %+.6f; chance level 1/sqrt(n) %.6f"
              % (n, correlation(zero, one), correlation(zero, adjacent), 1 / math.sqrt(n)))


if __name__ == "__main__":
    main()
