// SPDX-License-Identifier: MIT
// The tools' noise: the steps of noise_steps on the shared data.
#include "noise.h"

#include <cstdint>

#include "magnitude_table.h"
#include "noise_steps.h"
#include "shared_data.h"
#include "uniform_source.h"

noise_statistics_data noise_statistics;

// For each possible magnitude draw, the outcome of the bracket search on the
// value d / 32767.0. Made from the table at the start of each draw_raw_noise,
// so the per-point work is one lookup.
static double magnitude_of_draw[draw_max + 1];

void draw_raw_noise()
{
    noise_statistics.raw_sum = 0.0;
    noise_statistics.raw_square_sum = 0.0;
    const std::int32_t n = time_history.point_count;
    if (n == 0) {
        return;
    }
    map_draws_to_magnitudes(magnitude_table, magnitude_of_draw);
    draw_raw_noise_values(magnitude_of_draw, &uniform_source, noise_buffer, n, &noise_statistics.raw_sum,
                          &noise_statistics.raw_square_sum);
}

void scale_noise()
{
    if (time_history.point_count != 0) {
        scale_raw_noise(noise_buffer, time_history.point_count, requested_sigma, &noise_statistics);
    }
}
