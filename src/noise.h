// SPDX-License-Identifier: MIT
// One noise value per point: a grid magnitude picked by one uniform draw and
// a sign picked by a second, then the mean removed and the values scaled to
// the requested standard deviation over all points.
#ifndef BRELLUM_NOISE_H
#define BRELLUM_NOISE_H

#include <cstdint>

struct noise_statistics_data {
    double raw_sum;          // sum of the raw values, in point order
    double raw_square_sum;   // sum of their squares, in point order
    double raw_mean;         // raw_sum / point_count
    double raw_mean_square;  // raw_square_sum / point_count
    double raw_deviation;    // population standard deviation of the raw values
};
extern noise_statistics_data noise_statistics;

// The sign that a sign draw d (0 to 32767) gives its point: minus when
// d / 32767.0 <= 0.5, plus otherwise. A correctly rounded division by a
// positive constant never decreases as d grows, 16383 / 32767.0 is at most
// 0.5 and 16384 / 32767.0 is above it, so the minus sign goes to exactly the
// draws with bit 14 clear, and no division is needed per point. The factor
// is exactly -1.0 or 1.0, so the product with a magnitude only sets its sign.
static_assert(16383 / 32767.0 <= 0.5 && !(16384 / 32767.0 <= 0.5),
              "bit 14 of a draw decides d / 32767.0 <= 0.5");
// A lookup, not a test, so the unpredictable sign costs no branch.
constexpr double sign_by_bit_14[2] = {-1.0, 1.0};
inline double sign_of_sign_draw(std::int32_t d)
{
    return sign_by_bit_14[(d >> 14) & 1];
}

// Gives each point 0..point_count-1 its raw value in noise_buffer, taking
// exactly two draws per point, magnitude before sign. Needs the built table.
void draw_raw_noise();

// Rewrites noise_buffer in place with the final noise: mean 0 and population
// standard deviation |requested_sigma|. Raw noise without spread cannot be
// scaled, and its noise is 0.0: that of a single point, and that of two
// points whose raw values are equal (some realisations of brellum-batch).
void scale_noise();

#endif
