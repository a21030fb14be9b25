# SPDX-License-Identifier: MIT
"""Seeded noise's generator and draws against NumPy's Philox4x64-10.

Our side comes from brellum_philox_blocks (tests/tools/philox_blocks.cpp),
named by BRELLUM_PHILOX_BLOCKS when ctest runs this file and found in the
quick loop's build folder otherwise.

NumPy's counter rule, found by trying it against the published vectors:
numpy.random.Philox(key=k, counter=c) holds the counter as one 256-bit
number, word 0 lowest, and adds one to it (carrying into the higher words,
modulo 2^256) before it makes each block; random_raw then gives the block's
four words in order, word 0 first. So the block of counter c comes first
from counter=(c - 1) % 2**256, and the blocks of c + 1, c + 2 ... follow.
The key is one 128-bit number, word 0 lowest. Both are given as Python
ints: a list with a word of 2^63 or more goes through float64 (NumPy 1.24,
with only a RuntimeWarning), and the word comes out wrong.
"""

import itertools
import os
import subprocess

import numpy as np

from conftest import ROOT

HELPER = os.environ.get("BRELLUM_PHILOX_BLOCKS",
                        os.path.join(ROOT, "build", "release", "tests", "tools", "brellum_philox_blocks"))

ALL_ONES = 2**64 - 1


def seeded_draws_reference(seed, realisation, channel, first_point, count):
    """The draws of points first_point .. first_point + count - 1 of a
    channel of realisation `realisation` of seed `seed`: magnitude draw,
    then sign draw, for each point in turn."""
    first_block = first_point // 4
    blocks = (first_point + count + 3) // 4 - first_block
    # Key (seed, realisation); the block of point i has the counter
    # (i // 4, channel, 0, 0), and NumPy counts on from the one before it.
    philox = np.random.Philox(key=seed + (realisation << 64),
                              counter=(first_block + (channel << 64) - 1) % 2**256)
    x = philox.random_raw(4 * blocks)[first_point % 4:][:count]  # point i takes word i % 4
    return np.stack([x >> 49, (x >> 34) & 0x7fff], axis=1).ravel()


def helper_answers(requests):
    """brellum_philox_blocks' answer to each request, as lists of ints."""
    done = subprocess.run([HELPER], input="".join(r + "\n" for r in requests), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, universal_newlines=True, check=False)
    assert done.returncode == 0, done.stderr
    answers = [[int(word) for word in line.split()] for line in done.stdout.splitlines()]
    assert len(answers) == len(requests)
    return answers


def numpy_block(counter_words, key_words):
    counter = sum(w << (64 * n) for n, w in enumerate(counter_words))
    key = sum(w << (64 * n) for n, w in enumerate(key_words))
    return [int(w) for w in np.random.Philox(key=key, counter=(counter - 1) % 2**256).random_raw(4)]


def test_blocks_equal_numpy_philox():
    """Blocks for counters whose minus-one borrows through one, two or all
    four words (NumPy's rule at its edges), the published vectors' counters
    and keys, and random ones."""
    pi_counter = [0x243f6a8885a308d3, 0x13198a2e03707344, 0xa4093822299f31d0, 0x082efa98ec4e6c89]
    pi_key = [0x452821e638d01377, 0xbe5466cf34e90c6c]
    cases = [
        ([0, 0, 0, 0], [0, 0]),
        ([ALL_ONES] * 4, [ALL_ONES, ALL_ONES]),
        (pi_counter, pi_key),
        ([0, 1, 0, 0], [3, 4]),
        ([0, 0, 1, 0], [3, 4]),
        ([0, 0, 0, 1], [ALL_ONES, 0]),
        ([ALL_ONES, 0, 0, 0], [0, ALL_ONES]),
        ([5, 15, 0, 0], [1, 2**32 - 1]),
        ([1, 0, 0, 0], [2**63, 2**63]),
    ]
    rng = np.random.default_rng(20260401)
    for _ in range(40):
        words = [int(w) for w in rng.integers(0, 2**64, size=6, dtype=np.uint64)]
        cases.append((words[:4], words[4:]))
    answers = helper_answers(["block " + " ".join(str(w) for w in counter + key) for counter, key in cases])
    for (counter, key), ours in zip(cases, answers):
        assert ours == numpy_block(counter, key), (counter, key)


def test_seeded_draws_equal_the_numpy_reconstruction():
    """Every seed, realisation, channel and first point of the table, with
    counts from one point to a run across many blocks."""
    seeds = [0, 1, ALL_ONES]
    realisations = [0, 1, 2**32 - 1]
    channels = [0, 1, 15]
    first_points = [0, 1, 2, 3, 4, 5, 1000003]
    counts = [1, 2, 3, 4, 5, 17, 64, 1000]
    cases = [case + (counts[n % len(counts)],)
             for n, case in enumerate(itertools.product(seeds, realisations, channels, first_points))]
    answers = helper_answers(["draws %d %d %d %d %d" % case for case in cases])
    for case, ours in zip(cases, answers):
        assert ours == seeded_draws_reference(*case).tolist(), case
