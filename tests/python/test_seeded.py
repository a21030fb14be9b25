# SPDX-License-Identifier: MIT
"""Seeded noise (brellum-batch --seed S) against an independent model, byte
for byte: the draws from NumPy's Philox4x64-10 by the mapping
brellum-batch(1) gives (SEEDED NOISE), the magnitudes, signs, scaling,
reading and writing from the end-to-end suite's model (reference_model.py,
which shares no code with the tool). Over records in every mode, standard
deviations, seeds, realisations 0, 1 and 2**32 - 1, channels, and lengths
around the cut of the two-core path; then the package's seed= against the
same model, and records longer than the classic noise takes."""

import gzip
import math
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import brellum
from conftest import BATCH, ROOT

sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import reference_model as model  # noqa: E402

LAST_SEED = 2 ** 64 - 1
LAST_K = 2 ** 32 - 1
# Where a seeded channel is drawn in two pieces (noise_steps.h).
PIECES_FROM = 65536


# ------------------------------------------------------------------ the model

def seeded_raw_noise(count, seed, realisation, channel):
    """The raw noise of points 0 .. count - 1 of a channel: point i takes
    word i % 4 of the block of counter (i // 4, channel, 0, 0) under key
    (seed, realisation); NumPy's Philox adds one to its counter before each
    block, so it starts from the counter before block 0."""
    philox = np.random.Philox(key=seed + (realisation << 64), counter=((channel << 64) - 1) % 2 ** 256)
    x = philox.random_raw(4 * ((count + 3) // 4))[:count]
    magnitude = np.array(model.magnitude_of_draw())[(x >> 49).astype(np.int64)]
    sign_draw = ((x >> 34) & 0x7fff).astype(np.float64)
    return magnitude * np.where(sign_draw / 32767.0 <= 0.5, -1.0, 1.0)


def scaled(raw, sigma):
    """The model's scaling: sums in point order, the mean removed, times
    sigma / deviation; zeros without spread."""
    s = 0.0
    q = 0.0
    for v in raw.tolist():
        s = s + v
        q = q + v * v
    n = float(len(raw))
    if len(raw) == 0:
        return raw
    mean = s / n
    deviation = math.sqrt(abs(q / n - mean * mean))
    if deviation == 0.0:
        return np.zeros(len(raw))
    return (raw - mean) * (sigma / deviation)


def channel_sigma(values, sigma, relative, snr=None):
    if snr is not None:
        return model.snr_factor(snr) * model.standard_deviation(values)
    if relative is None:
        return sigma
    s = 0.0
    for a in values:
        s = s + a * a
    return relative * math.sqrt(s / float(len(values)))


def pairs_run(data, seed, realisation=0, sigma=None, relative=None, snr=None):
    """brellum-batch --seed S on pairs (no skipped lines)."""
    points = model.read_pairs(model.without_comments(model.inflated(data).removeprefix(model.BOM)))
    s = channel_sigma([a for _, a in points], sigma, relative, snr)
    noise = scaled(seeded_raw_noise(len(points), seed, realisation, 0), s)
    return model.output_bytes(points, noise.tolist())


def layout_run(data, channel_spans, seed, realisation, sigma, relative, digits, snr=None):
    replaced = {}
    for j, spans in enumerate(channel_spans):
        values = [model.whole_number(data[s:e]) for s, e in spans]
        noise = scaled(seeded_raw_noise(len(values), seed, realisation, j),
                       channel_sigma(values, sigma, relative, snr))
        for (s, e), value, n in zip(spans, values, noise.tolist()):
            replaced[s] = (e, model.format_digits(model.x86_nan(value + n), digits).encode("ascii"))
    return model.rewritten(data, replaced)


def columns_run(data, columns, seed, realisation=0, sigma=None, relative=None, header=False, delimiter=None,
                skip_lines=0, digits=8):
    spans = model.layout_spans(data, columns, skip_lines, header, delimiter)
    return layout_run(data, spans, seed, realisation, sigma, relative, digits)


def series_run(data, seed, realisation=0, sigma=None, relative=None, digits=8, snr=None):
    spans = [model.series_spans(data, 0, None)]
    return layout_run(data, spans, seed, realisation, sigma, relative, digits, snr)


def logger_run(data, columns, seed, realisation, **options):
    """The end-to-end model's columns mode (header lines, decimal commas,
    the notation kept, a compressed record, --snr) with seeded noise."""
    def channel_noise(j, count, sigma):
        return scaled(seeded_raw_noise(count, seed, realisation, j), sigma).tolist()
    return model.layout_run(data, columns, channel_noise=channel_noise, **options)


# ------------------------------------------------------------------ records

PAIRS = b"".join(b"%.3f %.4f\r\n" % (i * 0.005, math.sin(i * 0.07) + 0.25) for i in range(300))
THREE = b"time,ax,ay,az\n" + b"".join(b"%d,%d.5,-%d.25,%d\n" % (i, i % 7, i % 5, i % 3) for i in range(50))
SIXTEEN = b"".join(b" ".join(b"%d" % ((i * 31 + c * 7) % 97 - 40) for c in range(16)) + b"\n" for i in range(40))
# A logger's file: names, a units row, decimal commas, values in fields
# wider than their text (room for --keep-notation), one in exponent form.
LOGGER = b"time;ax;ay\ns;g;g\n" + b"".join(
    (b"%.3f;%9.4f;%11.3E\n" % (i * 0.01, math.sin(i * 0.3) * 0.8, math.cos(i * 0.2) * 0.05)).replace(b".", b",")
    for i in range(60))


def series_of(count):
    """count values, a line each, of a few shapes."""
    return b"".join(b"%d.%02d\n" % (i % 13 - 6, i % 100) for i in range(count))


def brellum_batch(arguments, data):
    done = subprocess.run([BATCH] + arguments + ["-", "-"], input=data, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=False)
    return done.returncode, done.stdout, done.stderr.decode("utf-8", "backslashreplace")


SIXTEEN_LIST = ",".join(str(c) for c in range(1, 17))

CASES = [
    # (name, options, record, model's bytes)
    ("pairs_seed_0_k_0", ["--seed", "0", "--sigma", "0.05"], PAIRS, lambda: pairs_run(PAIRS, 0, 0, sigma=0.05)),
    ("pairs_seed_1_k_1", ["--seed", "1", "--realisation", "1", "--sigma", "0.05"], PAIRS,
     lambda: pairs_run(PAIRS, 1, 1, sigma=0.05)),
    ("pairs_last_seed_last_k", ["--seed", str(LAST_SEED), "--realisation", str(LAST_K), "--sigma", "2.5"], PAIRS,
     lambda: pairs_run(PAIRS, LAST_SEED, LAST_K, sigma=2.5)),
    ("pairs_relative", ["--realisation", "1", "--relative", "0.1", "--seed", "977"], PAIRS,
     lambda: pairs_run(PAIRS, 977, 1, relative=0.1)),
    ("pairs_negative_sigma", ["--seed", "5", "--sigma", "-0.3"], PAIRS, lambda: pairs_run(PAIRS, 5, 0, sigma=-0.3)),
    ("columns_by_name_last_k", ["--seed", "123456789", "--realisation", str(LAST_K), "--header", "--delimiter", ",",
                                "--noise-columns", "az,ax,ay", "--relative", "0.2"], THREE,
     lambda: columns_run(THREE, [b"az", b"ax", b"ay"], 123456789, LAST_K, relative=0.2, header=True,
                         delimiter=b",")),
    ("sixteen_columns", ["--seed", "7", "--realisation", "1", "--noise-columns", SIXTEEN_LIST, "--sigma", "1",
                         "--digits", "17"], SIXTEEN,
     lambda: columns_run(SIXTEEN, list(range(1, 17)), 7, 1, sigma=1.0, digits=17)),
    # With --snr, and with records as loggers write them: the scaling and
    # the reading and writing are the classic noise's, the draws seeded.
    ("pairs_snr", ["--seed", "3", "--realisation", str(LAST_K), "--snr", "20"], PAIRS,
     lambda: pairs_run(PAIRS, 3, LAST_K, snr=20.0)),
    ("pairs_snr_compressed", ["--seed", "3", "--snr", "-6.5"], gzip.compress(PAIRS, mtime=0),
     lambda: pairs_run(PAIRS, 3, 0, snr=-6.5)),
    ("logger_header_lines_decimal_comma", ["--seed", "41", "--realisation", "2", "--header-lines", "2",
                                           "--delimiter", ";", "--decimal-comma", "--noise-columns", "ay,ax",
                                           "--snr", "26"], LOGGER,
     lambda: logger_run(LOGGER, [b"ay", b"ax"], 41, 2, header_lines=2, delimiter=b";", decimal_comma=True,
                        snr=26.0)),
    ("logger_keep_notation_compressed", ["--seed", "41", "--realisation", "2", "--header-lines", "2",
                                         "--delimiter", ";", "--decimal-comma", "--keep-notation",
                                         "--noise-columns", "2,3", "--relative", "0.05"],
     gzip.compress(LOGGER, mtime=0),
     lambda: logger_run(gzip.compress(LOGGER, mtime=0), [2, 3], 41, 2, header_lines=2, delimiter=b";",
                        decimal_comma=True, keep_notation=True, relative=0.05)),
    # The two-core path on a compressed record, scaled by --snr.
    ("series_two_pieces_compressed_snr", ["--seed", "31337", "--realisation", "4", "--series", "--snr", "12"],
     gzip.compress(series_of(PIECES_FROM + 7), mtime=0),
     lambda: series_run(series_of(PIECES_FROM + 7), 31337, 4, snr=12.0)),
] + [
    # The two-core path: one piece below PIECES_FROM, two from it on, cut at
    # a block's first word; around both, every point and the sums as one
    # piece makes them.
    ("series_%d" % n, ["--seed", "31337", "--realisation", str(k), "--series", "--sigma", "0.5"], series_of(n),
     (lambda n=n, k=k: series_run(series_of(n), 31337, k, sigma=0.5)))
    for n, k in [(PIECES_FROM - 1, 0), (PIECES_FROM, 1), (PIECES_FROM + 1, LAST_K), (PIECES_FROM + 3, 2),
                 (2 * PIECES_FROM + 5, 3)]
]


@pytest.mark.parametrize("name,options,record,want", CASES, ids=[c[0] for c in CASES])
def test_seeded_batch_equals_the_model(name, options, record, want):
    status, out, err = brellum_batch(options, record)
    assert (status, err) == (0, "")
    expected = want()
    assert len(out) == len(expected)
    assert out == expected


@pytest.mark.parametrize("compressed", [False, True], ids=["plain", "gzip"])
def test_seeded_realisations_are_the_models(tmp_path, compressed):
    """--realisations A-B with --seed up to the last realisation: a file
    each, named with B's ten digits, the model's bytes; from a compressed
    record to outputs named .gz, compressed, their text the same."""
    record = tmp_path / "in.txt"
    record.write_bytes(gzip.compress(THREE) if compressed else THREE)
    suffix = ".csv.gz" if compressed else ".csv"
    done = subprocess.run([BATCH, "--seed", "99", "--realisations", "%d-%d" % (LAST_K - 2, LAST_K), "--header",
                           "--delimiter", ",", "--noise-columns", "2,4", "--sigma", "0.1", str(record),
                           str(tmp_path / ("r{K}" + suffix))], stderr=subprocess.PIPE, check=False)
    assert (done.returncode, done.stderr) == (0, b"")
    for k in range(LAST_K - 2, LAST_K + 1):
        got = (tmp_path / ("r%d%s" % (k, suffix))).read_bytes()
        if compressed:
            assert got[:2] == b"\x1f\x8b"
            got = gzip.decompress(got)
        assert got == columns_run(THREE, [2, 4], 99, k, sigma=0.1, header=True, delimiter=b","), k


def test_seed_is_no_part_of_the_classic_noise():
    """Without --seed the noise is the classic family's; a seed's noise is
    another, and two seeds' noises differ."""
    runs = [brellum_batch(options + ["--sigma", "1"], PAIRS)[1]
            for options in ([], ["--seed", "0"], ["--seed", "1"])]
    assert runs[0] == model.batch_run(PAIRS, sigma=1.0)
    assert len(set(runs)) == 3


# ------------------------------------------------------------------ the package

def test_package_seed_equals_the_model_and_brellum_batch():
    """add_noise and noise with seed= (and channel=) are the model's values,
    rewrite_bytes with seed= brellum-batch's bytes."""
    amplitudes = np.sin(np.arange(1000) * 0.01)
    for seed, k, channel in [(0, 0, 0), (1, 1, 3), (LAST_SEED, LAST_K, 15)]:
        want = scaled(seeded_raw_noise(1000, seed, k, channel), 0.25)
        got = brellum.noise(1000, sigma=0.25, seed=seed, realisation=k, channel=channel)
        assert got.tobytes() == want.tobytes(), (seed, k, channel)
        noisy = brellum.add_noise(amplitudes, sigma=0.25, seed=seed, realisation=k, channel=channel)
        assert noisy.tobytes() == (amplitudes + want).tobytes(), (seed, k, channel)
        by_snr = scaled(seeded_raw_noise(1000, seed, k, channel), channel_sigma(amplitudes.tolist(), None, None, 20.0))
        noisy = brellum.add_noise(amplitudes, snr=20, seed=seed, realisation=k, channel=channel)
        assert noisy.tobytes() == (amplitudes + by_snr).tobytes(), (seed, k, channel)
    assert brellum.rewrite_bytes(THREE, header=True, delimiter=",", columns=["ay", "az"], sigma=0.5, seed=11,
                                 realisation=LAST_K) == \
        brellum_batch(["--header", "--delimiter", ",", "--noise-columns", "ay,az", "--sigma", "0.5", "--seed", "11",
                       "--realisation", str(LAST_K)], THREE)[1]
    logger = ["--seed", "41", "--realisation", "2", "--header-lines", "2", "--delimiter", ";", "--decimal-comma",
              "--keep-notation", "--noise-columns", "2,3", "--snr", "20"]
    assert brellum.rewrite_bytes(gzip.compress(LOGGER), header_lines=2, delimiter=";", decimal_comma=True,
                                 keep_notation=True, columns=[2, 3], snr=20, seed=41, realisation=2) == \
        brellum_batch(logger, LOGGER)[1] == logger_run(LOGGER, [2, 3], 41, 2, header_lines=2, delimiter=b";",
                                                      decimal_comma=True, keep_notation=True, snr=20.0)


def test_package_refuses_what_seed_does_not_take():
    with pytest.raises(ValueError, match="realisation must be 0 to 4294967295"):
        brellum.noise(3, sigma=1, seed=1, realisation=LAST_K + 1)
    with pytest.raises(ValueError, match="realisation must be 0 to 428"):
        brellum.noise(3, sigma=1, realisation=429)
    with pytest.raises(ValueError, match="seed must be 0 to 18446744073709551615"):
        brellum.add_noise([1.0, 2.0], sigma=1, seed=2 ** 64)
    with pytest.raises(TypeError, match="seed must be an integer"):
        brellum.add_noise([1.0, 2.0], sigma=1, seed=1.5)
    with pytest.raises(ValueError, match="channel is seeded noise's"):
        brellum.noise(3, sigma=1, channel=1)


# ------------------------------------------------------------------ long records

@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="limits the address space through /proc")
def test_a_record_larger_than_memory_is_a_memory_error():
    """A record whose values and noise need more memory than the process
    may have (its address space limited to 160 MiB past what it holds once
    NumPy is loaded; 16 Mi values, about 26 bytes each) raises MemoryError
    with brellum-batch's words, from a seeded series and from 16 columns
    alike, never the C++ runtime's own."""
    script = textwrap.dedent("""
        import resource
        import brellum
        series = b"1 " * (1 << 24)
        columns = (b" ".join([b"1"] * 16) + b"\\n") * (1 << 20)
        with open("/proc/self/status") as status:
            held = [int(line.split()[1]) << 10 for line in status if line.startswith("VmSize:")][0]
        resource.setrlimit(resource.RLIMIT_AS, (held + (160 << 20), resource.RLIM_INFINITY))
        for call in (lambda: brellum.rewrite_bytes(series, series=True, sigma=1, seed=3),
                     lambda: brellum.read_columns_bytes(columns, columns=list(range(1, 17)))):
            try:
                call()
                print("no MemoryError")
            except MemoryError as refusal:
                print(refusal)
        """)
    done = subprocess.run([sys.executable, "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=300)
    said = ("<bytes>: not enough memory for the record and its noise (each value of a noise column takes about "
            "26 bytes; see EXIT STATUS in brellum-batch(1))\n")
    assert (done.returncode, done.stdout.decode(), done.stderr) == (0, 2 * said, b"")


@pytest.mark.big
def test_long_records_with_seed():
    """The pairs mode keeps its 5,000,000 points, and with --seed its
    message names --noise-columns 2; a series of 5,000,001 values is the
    model's with --seed (and refused with the classic noise)."""
    n = 5_000_001
    pairs = b"0 1\n" * n
    status, _, err = brellum_batch(["--seed", "1", "--sigma", "1"], pairs)
    assert status == 65
    assert err == ("brellum-batch: -: line 5000001, column 1: more than 5,000,000 points: \"0 1\" (the pairs mode "
                   "holds 5,000,000 points; for a longer record give --noise-columns 2, which takes any length; see "
                   "INPUT MISTAKES in brellum-batch(1))\n")
    series = series_of(n)
    status, out, err = brellum_batch(["--seed", "2", "--series", "--sigma", "0.1"], series)
    assert (status, err) == (0, "")
    raw = seeded_raw_noise(n, 2, 0, 0)
    noise = scaled(raw, 0.1)
    values = [model.whole_number(line) for line in series.splitlines()]
    lines = out.splitlines()
    for i in (0, 1, n // 2, n - 1):
        assert lines[i] == model.format_digits(values[i] + float(noise[i]), 8).encode("ascii"), i
    assert brellum_batch(["--series", "--sigma", "0.1"], series)[0] == 65
