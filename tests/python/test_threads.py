# SPDX-License-Identifier: MIT
"""Calls from many threads at once, the library working without the
interpreter's lock, give what serial calls give."""

import os
from concurrent.futures import ThreadPoolExecutor

import numpy

import brellum
from conftest import ROOT

RECORD = os.path.join(ROOT, "tests", "data", "records", "chichi_1999_deepsoil.txt")
REALISATIONS = [0, 1, 2, 3, 100, 200, 427, 428]


def noisy_text(times, amplitudes, k):
    """One realisation's whole path: the noise, added (in turn by sigma and
    by relative) and written as text."""
    noise = brellum.noise(len(amplitudes), sigma=0.05, realisation=k)
    by_sigma = brellum.add_noise(amplitudes, sigma=0.05, realisation=k)
    by_relative = brellum.add_noise(amplitudes, relative=0.1, realisation=k)
    return noise.tobytes(), brellum.format(times, by_sigma), brellum.format(times, by_relative)


def test_eight_realisations_at_once_give_the_serial_results():
    times, amplitudes = brellum.read(RECORD)
    # Long enough that the threads' calls overlap.
    amplitudes = numpy.tile(amplitudes, 40)
    times = numpy.arange(len(amplitudes)) * 0.005
    serial = [noisy_text(times, amplitudes, k) for k in REALISATIONS]
    for _ in range(3):
        with ThreadPoolExecutor(max_workers=8) as pool:
            at_once = list(pool.map(lambda k: noisy_text(times, amplitudes, k), REALISATIONS))
        assert at_once == serial


def test_readings_at_once_give_the_serial_results():
    with open(RECORD, "rb") as f:
        data = f.read()
    records = [data[:len(data) * (i + 1) // 8].rsplit(b"\n", 1)[0] + b"\n" for i in range(8)]
    serial = [[a.tobytes() for a in brellum.read_bytes(r)] for r in records]
    with ThreadPoolExecutor(max_workers=8) as pool:
        at_once = list(pool.map(lambda r: [a.tobytes() for a in brellum.read_bytes(r)], records * 3))
    assert at_once == serial * 3
