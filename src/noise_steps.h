// SPDX-License-Identifier: MIT
// The noise steps on the arrays and the generator state their caller owns:
// the raw noise with its sums, the scale settled from them, the scaling (or
// zeros where the raw noise has no spread), the check that the noise stays
// finite, and the root mean square of --relative. make_channel_noise is the
// one sequence of them that brellum-batch's channels and libbrellum run.
// They keep no state of their own, so several callers may run them at once
// on arrays of their own. The tools' steps (draw_raw_noise, scale_noise)
// are these on the tools' shared data.
#ifndef BRELLUM_NOISE_STEPS_H
#define BRELLUM_NOISE_STEPS_H

#include <cstdint>

#include "generator.h"
#include "magnitude_grid.h"
#include "philox.h"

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

// Gives values[0 .. count - 1] their raw noise, two draws per point from
// *state, magnitude before sign, and adds each value to *sum and its square
// to *square_sum in point order: a run of points drawn in pieces gives the
// same values and sums as one call over all of them.
void draw_raw_noise_values(const double* magnitude_of_draw, std::uint32_t* state, double* values,
                           std::int32_t count, double* sum, double* square_sum);

// ------------------------------------------------------------ the two families
//
// A channel's draws come from one of two sources, and everything after the
// draws is the same for both. The classic noise: the 32-bit generator
// (generator.h) from the first state of the channel's window. Seeded noise:
// the counter-based source of philox.h, whose point i of channel j of
// realisation K of seed S is reached at once, with no state carried from
// point to point.
struct noise_stream {
    bool seeded;
    std::uint32_t start;        // the classic noise: the window's first state
    std::uint64_t seed;         // seeded noise: S
    std::uint64_t realisation;  // K
    std::uint64_t channel;      // j
};

// The last realisation of seeded noise: K is one 32-bit word of the key.
constexpr std::int64_t last_seeded_realisation = 4294967295;

inline noise_stream classic_stream(std::uint32_t start)
{
    return noise_stream{false, start, 0, 0, 0};
}

inline noise_stream seeded_stream(std::uint64_t seed, std::uint64_t realisation, std::uint64_t channel)
{
    return noise_stream{true, 0, seed, realisation, channel};
}

// Where the next draws of a stream come from: the classic generator's
// state, or seeded noise's next point.
struct noise_cursor {
    noise_stream stream;
    std::uint32_t state;
    std::uint64_t point;
};

inline noise_cursor cursor_at_start(const noise_stream& stream)
{
    return noise_cursor{stream, stream.start, 0};
}

// As draw_raw_noise_values, the draws taken from *cursor, which moves on
// past the count points: a run of points drawn in pieces gives the values
// and sums of one call.
void draw_stream_noise_values(const double* magnitude_of_draw, noise_cursor* cursor, double* values,
                              std::int32_t count, double* sum, double* square_sum);

// From this many points on, a seeded channel's raw noise is made in two
// pieces at once, where two processors may run (below it a second thread
// costs more than it saves). The first piece takes about this share of the
// points, per 1024: the caller's thread sums every value in point order as
// well, so it takes the smaller piece.
constexpr std::int32_t seeded_pieces_from = 65536;
constexpr std::int32_t first_piece_share = 440;

// The point at which a channel of count points is cut for two pieces: a
// multiple of 4, so that each piece starts at a block's first word.
inline std::int32_t second_piece_start(std::int32_t count)
{
    return static_cast<std::int32_t>(static_cast<std::int64_t>(count) * first_piece_share / 1024) & ~3;
}

// The raw noise of the stream's points 0 .. count - 1 into values, with its
// sums into *sum and *square_sum (from 0.0), as one draw_stream_noise_values
// from the stream's start gives them, in one piece or (pieces >= 2, seeded
// noise, count >= seeded_pieces_from) two at once, the sums still made in
// point order: the same values and the same bits of the sums either way.
void draw_channel_raw_noise(const double* magnitude_of_draw, const noise_stream& stream, double* values,
                            std::int32_t count, int pieces, double* sum, double* square_sum);

// The pieces draw_channel_raw_noise is given by the channel steps: two
// where this process may run on two processors or more, else one.
int noise_pieces();

// From raw_sum and raw_square_sum of count points (count >= 1): sets
// raw_mean, raw_mean_square and raw_deviation of s, and *factor to
// sigma / raw_deviation. False where the raw noise has no spread
// (raw_deviation 0), when the factor is not set.
bool settle_noise_scale(noise_statistics_data* s, std::int32_t count, double sigma, double* factor);

// values[i] = (values[i] - mean) * factor for i = 0 .. count - 1, each
// result not a number as with_x86_nan makes it.
void scale_noise_values(double* values, std::int32_t count, double mean, double factor);

// The raw noise values[0 .. count - 1] (count >= 1), its sums in s, made the
// final noise at sigma: the scale settled and the values scaled, or, where
// the raw noise has no spread, every value 0.0 (false): without spread the
// points keep their amplitudes.
bool scale_raw_noise(double* values, std::int32_t count, double sigma, noise_statistics_data* s);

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

// ------------------------------------------------------------ a channel's noise

enum noise_outcome {
    noise_made,            // the noise at sigma
    noise_without_spread,  // the raw noise has no spread: 0.0 at every point
    noise_not_finite,      // a noise value, or its sum with a finite amplitude, would not be finite
};

// The noise of count points (0 to any) at sigma into noise[0 .. count - 1],
// drawn from stream (the classic noise from a window's first state, or
// seeded noise in pieces by noise_pieces), and added
// to amplitudes (null: the noise alone), whose largest finite magnitude is
// largest_amplitude: drawn, checked to stay finite, and scaled, or zero
// without spread. Where it would not be finite, noise holds the raw noise
// and s its statistics, for largest_finite_sigma. s is filled in every case.
noise_outcome make_channel_noise(const noise_tables& tables, const noise_stream& stream, double sigma,
                                 const double* amplitudes, double largest_amplitude, double* noise,
                                 std::int32_t count, noise_statistics_data* s);

// ------------------------------------------------------------ relative sigma

// The root mean square of values[0 .. count - 1] (the mean not removed), in
// this order of double operations, so that it is the same on every
// processor: s = 0; s = s + v * v for each value in order; sqrt(s / count).
// --relative F makes the standard deviation F times that of the amplitudes.
// NaN for no values.
double root_mean_square(const double* values, std::int32_t count);

// What F times the root mean square of some values gives, or why it gives
// no standard deviation: the one survey behind brellum-batch's messages and
// the Python package's, each in its own words.
enum relative_sigma_outcome {
    relative_sigma_found,          // *sigma is set (0.0 where it underflows)
    relative_without_values,       // no values, so no root mean square
    relative_of_zeros,             // every value is 0: the root mean square is 0
    relative_squares_underflow,    // every square underflows to 0
    relative_mean_underflows,      // squares that do not, but their mean underflows to 0
    relative_of_a_nan,             // a value is not a number
    relative_of_an_infinity,       // a value is infinite
    relative_squares_overflow,     // the sum of the squares overflows
    relative_product_overflows,    // the root mean square is finite, F times it is not
};

// F times the root mean square of values[0 .. count - 1], in its order of
// operations, into *sigma, or the reason there is none.
relative_sigma_outcome relative_sigma_of(const double* values, std::int32_t count, double factor, double* sigma);

// ------------------------------------------------------------ sigma by a signal-to-noise ratio

// What F times the standard deviation of some values gives, or why it
// gives no standard deviation, for brellum-batch's messages and the
// Python package's, each in its own words. The standard deviation is the
// population's, about the values' mean (an offset, such as gravity on an
// accelerometer, is not signal), the double nearest to its exact value
// (exact_deviation.h): --snr DB makes the noise's F = 10^(-DB/20) times it.
enum deviation_sigma_outcome {
    deviation_sigma_found,          // *sigma is set (0.0 where it underflows)
    deviation_without_values,       // no values, so no standard deviation
    deviation_of_equal_values,      // every value the same (a single one too): no variation
    deviation_underflows,           // values that differ, whose standard deviation rounds to 0
    deviation_of_a_nan,             // a value is not a number
    deviation_of_an_infinity,       // a value is infinite
    deviation_product_overflows,    // the standard deviation is finite, F times it is not
};

// F times the standard deviation of values[0 .. count - 1] into *sigma, the
// product rounded once, or the reason there is none.
deviation_sigma_outcome snr_sigma_of(const double* values, std::int32_t count, double factor, double* sigma);

#endif
