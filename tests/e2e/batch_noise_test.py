# SPDX-License-Identifier: MIT
"""The noise brellum-batch adds in its plain mode: --sigma, --relative and
--snr against the model, the warnings of points without spread or of no
noise at all, the standard deviations refused because their noise or noisy
values would not be finite (with the largest taken), and the root mean
squares --relative and the standard deviations --snr cannot scale (status
65, an existing OUTPUT as it was).
"""

from batch_support import OLD, PAIRS_300, SEE, SIX, THREE, Model

# An accelerometer at rest on its axis: 1 g of offset plus a small
# vibration, which --snr takes for the signal and --relative does not.
GRAVITY = b"".join(b"%d.%02d %.5f\n" % (i // 100, i % 100, 9.80665 + 0.02 * ((i * 37) % 11 - 5)) for i in range(240))
# Three channels: the gravity channel's offset and vibration, one that
# only vibrates, and one that does not vary.
AXES = b"t ax ay az\n" + b"".join(b"%d %.4f %.4f 9.81\n" % (i, 0.01 * (i % 7 - 3), 9.81 + 0.03 * (i % 5 - 2))
                                  for i in range(60))

# Rows of the table (batch_table.py says what a row holds).
ROWS = [
    # Whole runs.
    ("sigma",                     ["--sigma", "0.05", "in.txt", "out.txt"],            SIX,   0,  "", Model(sigma=0.05)),
    ("sigma_negative",            ["--sigma", "-0.05", "in.txt", "out.txt"],           SIX,   0,  "", Model(sigma=-0.05)),
    ("sigma_zero_warns",          ["--sigma", "0", "in.txt", "out.txt"],               THREE, 0,
     "brellum-batch: --sigma: warning: a standard deviation of 0 adds no noise\n", Model(sigma=0.0)),
    ("relative_zero_warns",       ["--relative", "-0", "in.txt", "out.txt"],           THREE, 0,
     "brellum-batch: --relative: warning: a standard deviation of 0 adds no noise\n", Model(relative=-0.0)),
    ("relative_underflowing_to_zero_warns", ["--relative", "1e-200", "in.txt", "out.txt"], b"0 1e-150\n1 2e-150\n", 0,
     "brellum-batch: --relative: warning: F times the root mean square of the amplitudes underflows to 0: "
     "no noise is added\n", Model(relative=1e-200)),
    ("relative",                  ["--relative", "0.1", "in.txt", "out.txt"],          PAIRS_300, 0, "", Model(relative=0.1)),
    ("relative_negative_k_7",     ["--relative", "-2.5e-1", "--realisation", "7", "in.txt", "out.txt"], SIX, 0, "",
     Model(relative=-0.25, realisation=7)),
    # Absolute time stamps of ten digits all write 1.7655840e+009 in the
    # plain mode: the first two lines are named, the bytes stay as they are;
    # times as close that eight digits keep apart give no warning.
    ("time_stamps_that_collide_warn", ["--sigma", "0.05", "in.txt", "out.txt"],
     b"".join(b"1765584000.%02d %d.5\n" % (i, i % 5) for i in range(1, 7)), 0,
     "brellum-batch: in.txt: warning: lines 1 and 2 of OUTPUT both write the time 1.7655840e+009, for the times "
     "1.7655840000100000e+009 and 1.7655840000200000e+009 (give --noise-columns 2 to keep the times as they are "
     "written)\n", Model(sigma=0.05)),
    ("times_kept_apart_do_not_warn", ["--sigma", "0.05", "in.txt", "out.txt"],
     b"12345.678 1\n12345.679 2\n12345.680 3\n", 0, "", Model(sigma=0.05)),
    ("single_point_warns",        ["--sigma", "0.05", "in.txt", "out.txt"],            b"3.5 -1.25\n", 0,
     "brellum-batch: in.txt: warning: a single point has no spread; it is written without noise\n",
     b"3.5000000e+000 -1.2500000e+000 \r\n"),
    ("two_points_without_spread_warn", ["--realisation", "209", "--sigma", "0.05", "in.txt", "out.txt"],
     b"0 1\n1 2\n", 0, "brellum-batch: in.txt: warning: the raw noise of realisation 209 has no spread over these 2 "
     "points; they are written without noise\n", b"0.0000000e+000 1.0000000e+000 \r\n1.0000000e+000 2.0000000e+000 \r\n"),
    # A standard deviation whose noise, or noisy values from finite
    # amplitudes, would not be finite is refused with the largest taken,
    # which is taken; infinite amplitudes stay infinite.
    ("sigma_whose_noise_overflows", ["--sigma", "1e308", "in.txt", "out.txt"],         THREE, 65,
     "brellum-batch: in.txt: --sigma 1e308 makes noise or noisy values that are not finite in realisation 0; the "
     "largest standard deviation it takes is 8.0756249449751932e+307" + SEE, OLD),
    ("sigma_largest_taken",       ["--sigma", "8.0756249449751932e+307", "in.txt", "out.txt"], THREE, 0, "",
     Model(sigma=8.0756249449751932e+307)),
    ("sigma_whose_noisy_values_overflow", ["--sigma", "-6e307", "--noise-columns", "2", "in.txt", "out.txt"],
     b"0 -1e308\n1 2\n2 1e308\n", 65,
     "brellum-batch: in.txt, column 2: --sigma -6e307 makes noise or noisy values that are not finite in realisation "
     "0; the most negative standard deviation it takes is -5.7796926708579882e+307" + SEE, OLD),
    ("relative_whose_noise_overflows", ["--relative", "1e307", "--series", "in.txt", "out.txt"], b"1 2 30\n", 65,
     "brellum-batch: in.txt: --relative gives a standard deviation of 1.7368553960150703e+308, which makes noise or "
     "noisy values that are not finite in realisation 0; the largest standard deviation it takes is "
     "8.0756249449751932e+307" + SEE, OLD),
    ("infinite_amplitudes_stay",  ["--sigma", "1e300", "in.txt", "out.txt"],            b"0 1e999\n1 -1e999\n2 1\n", 0,
     "", Model(sigma=1e300)),
    ("two_points_with_spread",    ["--realisation", "208", "--sigma", "0.05", "in.txt", "out.txt"],
     b"0 1\n1 2\n", 0, "", Model(sigma=0.05, realisation=208)),

    # The root mean square --relative scales: 65 where it is 0 or not
    # finite, or cannot be had.
    ("relative_rms_zero",         ["--relative", "0.1", "in.txt", "out.txt"],          b"0 0\n1 -0\n", 65,
     "brellum-batch: in.txt: the root mean square of the amplitudes is 0, so --relative would add no noise" + SEE, OLD),
    ("relative_rms_infinite",     ["--relative", "0.1", "in.txt", "out.txt"],          b"0 1e999\n1 0\n", 65,
     "brellum-batch: in.txt: the root mean square of the amplitudes is not finite" + SEE, OLD),
    ("relative_square_overflows", ["--relative", "0.1", "in.txt", "out.txt"],          b"0 1e300\n1 0\n", 65,
     "brellum-batch: in.txt: the sum of the squares of the amplitudes overflows, so their root mean square is not "
     "finite (scale the record, or give --sigma; see INPUT MISTAKES in brellum-batch(1))\n", OLD),
    ("relative_sum_of_squares_overflows", ["--relative", "0.1", "in.txt", "out.txt"],  b"0 1.3e154\n1 1.3e154\n", 65,
     "brellum-batch: in.txt: the sum of the squares of the amplitudes overflows, so their root mean square is not "
     "finite (scale the record, or give --sigma; see INPUT MISTAKES in brellum-batch(1))\n", OLD),
    ("relative_squares_underflow", ["--relative", "0.1", "in.txt", "out.txt"],         b"0 1e-170\n1 -2e-171\n", 65,
     "brellum-batch: in.txt: the square of every amplitude underflows to 0, so their root mean square is 0 "
     "(scale the record, or give --sigma; see INPUT MISTAKES in brellum-batch(1))\n", OLD),
    ("relative_mean_of_squares_underflows", ["--relative", "0.1", "in.txt", "out.txt"], b"0 2.3e-162\n1 0\n2 0\n", 65,
     "brellum-batch: in.txt: the mean of the squares of the amplitudes underflows to 0, so their root mean square "
     "is 0 (scale the record, or give --sigma; see INPUT MISTAKES in brellum-batch(1))\n", OLD),
    ("relative_sigma_overflows",  ["--relative", "1e300", "in.txt", "out.txt"],        b"0 1e150\n1 0\n", 65,
     "brellum-batch: in.txt: the root mean square of the amplitudes times F is not finite" + SEE, OLD),
    ("relative_no_points",        ["--allow-empty", "--relative", "0.1", "in.txt", "out.txt"], b"\n", 65,
     "brellum-batch: in.txt: no points, so no root mean square for --relative" + SEE, OLD),

    # --snr DB: the standard deviation of the amplitudes, their mean
    # removed, times 10^(-DB/20); at 0, 20 and 40 dB on an offset channel,
    # in the plain mode and in columns. A channel that does not vary is
    # refused by its name, equal values whose mean rounds away from them
    # too. The deviation is exact: values whose squares underflow or whose
    # sums overflow have one, and only one below half the smallest denormal
    # is refused.
    ("snr_0_on_an_offset",        ["--snr", "0", "in.txt", "out.txt"],                 GRAVITY, 0, "", Model(snr=0.0)),
    ("snr_20_on_an_offset",       ["--snr", "20", "in.txt", "out.txt"],                GRAVITY, 0, "", Model(snr=20.0)),
    ("snr_40_on_an_offset_k_5",   ["--snr", "40", "--realisation", "5", "in.txt", "out.txt"], GRAVITY, 0, "",
     Model(snr=40.0, realisation=5)),
    ("snr_fractional_db",         ["--snr", "6.5", "in.txt", "out.txt"],               PAIRS_300, 0, "", Model(snr=6.5)),
    ("snr_negative_db",           ["--snr", "-12", "in.txt", "out.txt"],               SIX,   0,  "", Model(snr=-12.0)),
    ("snr_20_in_columns",         ["--header", "--noise-columns", "ax,ay", "--snr", "20", "in.txt", "out.txt"], AXES,
     0, "", Model(columns=[b"ax", b"ay"], header=True, snr=20.0)),
    ("snr_column_without_variation", ["--header", "--noise-columns", "ax,az", "--snr", "20", "in.txt", "out.txt"],
     AXES, 65, "brellum-batch: in.txt, column 4 (az): the amplitudes do not vary, so their standard deviation is 0 "
     "and --snr would add no noise (give --sigma for noise of a standard deviation you choose; see INPUT MISTAKES "
     "in brellum-batch(1))\n", OLD),
    ("snr_equal_values_whose_mean_rounds", ["--snr", "20", "in.txt", "out.txt"],       b"0 0.1\n1 0.1\n2 0.1\n", 65,
     "brellum-batch: in.txt: the amplitudes do not vary, so their standard deviation is 0 and --snr would add no "
     "noise (give --sigma for noise of a standard deviation you choose; see INPUT MISTAKES in brellum-batch(1))\n",
     OLD),
    ("snr_single_point",          ["--snr", "20", "in.txt", "out.txt"],                b"0 1\n", 65,
     "brellum-batch: in.txt: the amplitudes do not vary, so their standard deviation is 0 and --snr would add no "
     "noise (give --sigma for noise of a standard deviation you choose; see INPUT MISTAKES in brellum-batch(1))\n",
     OLD),
    ("snr_underflowing_to_zero_warns", ["--snr", "4000", "in.txt", "out.txt"],        b"0 0\n1 2e-150\n", 0,
     "brellum-batch: --snr: warning: F times the standard deviation of the amplitudes underflows to 0: no noise is "
     "added\n", Model(snr=4000.0)),
    ("snr_of_values_whose_squares_underflow", ["--snr", "20", "in.txt", "out.txt"],  b"0 0\n1 2e-170\n", 0, "",
     Model(snr=20.0)),
    ("snr_of_values_whose_sums_overflow", ["--snr", "20", "in.txt", "out.txt"],      b"0 1e308\n1 -1e308\n", 0, "",
     Model(snr=20.0)),
    ("snr_deviation_underflows",  ["--snr", "20", "in.txt", "out.txt"],                b"0 0\n1 4.9406564584124654e-324\n",
     65, "brellum-batch: in.txt: the standard deviation of the amplitudes underflows to 0 (scale the record, or give "
     "--sigma; see INPUT MISTAKES in brellum-batch(1))\n", OLD),
    ("snr_infinite_amplitude",    ["--snr", "20", "in.txt", "out.txt"],                b"0 1e999\n1 0\n", 65,
     "brellum-batch: in.txt: the standard deviation of the amplitudes is not finite" + SEE, OLD),
    ("snr_sigma_overflows",       ["--snr", "-6160", "in.txt", "out.txt"],             b"0 1e10\n1 0\n", 65,
     "brellum-batch: in.txt: the standard deviation of the amplitudes times F is not finite" + SEE, OLD),
    ("snr_whose_noise_overflows", ["--snr", "-6142", "--series", "in.txt", "out.txt"], b"1 2 30\n", 65,
     "brellum-batch: in.txt: --snr gives a standard deviation of 1.6921506141731039e+308, which makes noise or noisy "
     "values that are not finite in realisation 0; the largest standard deviation it takes is "
     "8.0756249449751932e+307" + SEE, OLD),
    ("snr_no_points",             ["--allow-empty", "--snr", "20", "in.txt", "out.txt"], b"\n", 65,
     "brellum-batch: in.txt: no points, so no standard deviation for --snr" + SEE, OLD),
]
