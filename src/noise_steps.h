// SPDX-License-Identifier: MIT
// The noise steps on the arrays and the generator state their caller owns:
// the magnitude table's build, the map from each draw to its magnitude, the
// draws, the raw noise with its sums, and the scaling. They keep no state of
// their own, so several callers may run them at once on arrays of their own.
// The tools' steps (build_magnitude_table, draw_raw_noise, scale_noise,
// next_draws) are these on the tools' shared data; libbrellum calls them on
// its caller's arrays, with tables it builds once.
#ifndef BRELLUM_NOISE_STEPS_H
#define BRELLUM_NOISE_STEPS_H

#include <cstdint>

#include "magnitude_table.h"
#include "uniform_source.h"

struct noise_statistics_data {
    double raw_sum;          // sum of the raw values, in point order
    double raw_square_sum;   // sum of their squares, in point order
    double raw_mean;         // raw_sum / point_count
    double raw_mean_square;  // raw_square_sum / point_count
    double raw_deviation;    // population standard deviation of the raw values
};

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

// The last realisation: realisation K takes the draws after the first
// K * realisation_draws, and (K + 1) * realisation_draws must not pass the
// generator's period of 2^32 draws.
constexpr std::int32_t last_realisation = 428;
constexpr std::uint64_t realisation_draws = 10000000;  // twice max_points
static_assert((last_realisation + 1) * realisation_draws <= (std::uint64_t{1} << 32) &&
                  (last_realisation + 2) * realisation_draws > (std::uint64_t{1} << 32),
              "the last realisation is the last whose draws lie within one period");

// The generator state from which realisation k (0 to last_realisation)
// draws: the start state 1 moved on by k * realisation_draws draws.
// Realisation 0 starts at 1, the dialogue tool's start.
inline constexpr std::uint32_t realisation_start_state(std::int32_t k)
{
    return jump_state(1u, jump_of_many_steps(static_cast<std::uint64_t>(k) * realisation_draws));
}

// Fills grid[1..600] and cumulative[1..600] of table, density_constant being
// 1 / sqrt(2 pi) as the start-up constants make it. Depends on nothing
// else; two builds give bit-identical tables.
void fill_magnitude_table(magnitude_table_data* table, double density_constant);

// For each draw d from 0 to draw_max, the outcome of the bracket search of
// table on d / 32767.0: magnitude_of_draw[d] (draw_max + 1 entries) is the
// grid magnitude it selects, or 0.0 where none.
void map_draws_to_magnitudes(const magnitude_table_data& table, double* magnitude_of_draw);

// Takes the next count draws from *state into draws[0 .. count - 1]: the
// same values, in the same order, and the same *state after them, as count
// single steps.
void take_draws(std::uint32_t* state, std::int32_t* draws, std::int32_t count);

// Gives values[0 .. count - 1] their raw noise, two draws per point from
// *state, magnitude before sign, and adds each value to *sum and its square
// to *square_sum in point order: a run of points drawn in pieces gives the
// same values and sums as one call over all of them.
void draw_raw_noise_values(const double* magnitude_of_draw, std::uint32_t* state, double* values,
                           std::int32_t count, double* sum, double* square_sum);

// From raw_sum and raw_square_sum of count points (count >= 1): sets
// raw_mean, raw_mean_square and raw_deviation of s, and *factor to
// sigma / raw_deviation. False where the raw noise has no spread
// (raw_deviation 0), when the factor is not set.
bool settle_noise_scale(noise_statistics_data* s, std::int32_t count, double sigma, double* factor);

// values[i] = (values[i] - mean) * factor for i = 0 .. count - 1, each
// result not a number as with_x86_nan makes it.
void scale_noise_values(double* values, std::int32_t count, double mean, double factor);

// ------------------------------------------------------------ finite noise
//
// A standard deviation so large that a noise value, or its sum with a
// finite amplitude, overflows would write infinities where the record had
// numbers. The raw values lie within plus or minus the largest grid
// magnitude a draw selects (4.16), and so does their mean: a raw value less
// the mean is at most 9 in magnitude, and the noise at most 9 times the
// factor.
constexpr double largest_raw_distance = 9.0;
// Below this, a sum of two values is finite.
constexpr double half_of_largest_double = 8.9884656743115795e307;

// True when noise scaled by factor certainly stays finite, and so does its
// sum with amplitudes of magnitude at most largest_amplitude (the largest
// finite one): the one check most records need, made without a pass over
// the values.
inline bool noise_certainly_finite(double factor, double largest_amplitude)
{
    return largest_raw_distance * (factor < 0.0 ? -factor : factor) <= half_of_largest_double &&
           largest_amplitude <= half_of_largest_double;
}

// The largest magnitude of the finite values[0 .. count - 1]; 0 for none.
double largest_finite_magnitude(const double* values, std::int32_t count);

// True when every raw[i] (the raw noise, mean its mean) scaled by factor as
// scale_noise_values scales it is finite, and so is its sum with each
// finite amplitude[i] (amplitude may be null: the noise alone).
bool noise_stays_finite(const double* raw, const double* amplitude, std::int32_t count, double mean, double factor);

// The standard deviation of the sign of sign (negative: the noise negated)
// and of the largest magnitude for which noise_stays_finite holds with the
// factor sigma / deviation, as settle_noise_scale makes it; 0 where none
// but 0 does. Larger magnitudes of that sign all fail: the noise and its
// sums grow with the factor. Amplitudes make the two signs differ.
double largest_finite_sigma(const double* raw, const double* amplitude, std::int32_t count, double mean,
                            double deviation, double sign);

// The root mean square of values[0 .. count - 1] (the mean not removed), in
// this order of double operations, so that it is the same on every
// processor: s = 0; s = s + v * v for each value in order; sqrt(s / count).
// --relative F makes the standard deviation F times that of the amplitudes.
// NaN for no values.
double root_mean_square(const double* values, std::int32_t count);

#endif
