// SPDX-License-Identifier: MIT
#include "noise_steps.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "exact_deviation.h"
#include "float_bits.h"
#include "platform.h"

// ------------------------------------------------------------ the draws

namespace {

// The sums of the raw values so far, carried by value from batch to batch
// so that they stay in registers.
struct running_sums {
    double sum;
    double square_sum;
};

// The draws are taken a batch of points at a time, in the same order, so
// that the sums run in registers and not across a call per draw; the two
// additions per point set the pace.
constexpr std::int32_t batch_points = 512;

// The raw value of each of batch points from its two draws (magnitude,
// then sign) into values, and, with_sums, each added to the sum and its
// square to the square sum in point order.
template <bool with_sums>
inline running_sums raw_values_of_draws(const double* magnitude_of_draw, const std::int32_t* draws, double* values,
                                        std::int32_t batch, running_sums sums)
{
    for (std::int32_t j = 0; j < batch; ++j) {
        // The sign draw is taken for every point; a magnitude of 0.0 given
        // the minus sign becomes -0.0, which adds and squares as 0.
        const double value = magnitude_of_draw[draws[2 * j]] * sign_of_sign_draw(draws[2 * j + 1]);
        values[j] = value;
        if (with_sums) {
            sums.sum = sums.sum + value;
            sums.square_sum = sums.square_sum + value * value;
        }
    }
    return sums;
}

// The draws of the cursor's next points, two a point, and the cursor moved on.
inline void take_point_draws(noise_cursor* cursor, std::int32_t* draws, std::int32_t points)
{
    const noise_stream& stream = cursor->stream;
    if (stream.seeded) {
        seeded_draws(stream.seed, stream.realisation, stream.channel, cursor->point, points, draws);
        cursor->point += static_cast<std::uint64_t>(points);
    } else {
        take_draws(&cursor->state, draws, 2 * points);
    }
}

template <bool with_sums>
running_sums draw_from_cursor(const double* magnitude_of_draw, noise_cursor* cursor, double* values,
                              std::int32_t count, running_sums sums)
{
    std::int32_t draws[2 * batch_points];
    for (std::int32_t first = 0; first < count; first += batch_points) {
        const std::int32_t batch = count - first < batch_points ? count - first : batch_points;
        take_point_draws(cursor, draws, batch);
        sums = raw_values_of_draws<with_sums>(magnitude_of_draw, draws, values + first, batch, sums);
    }
    return sums;
}

// The second piece of a seeded channel, made on the side thread: its
// values alone; the sums wait for the first piece's.
struct side_piece {
    const double* magnitude_of_draw;
    noise_cursor cursor;
    double* values;
    std::int32_t count;
};

void draw_side_piece(void* given)
{
    side_piece* const piece = static_cast<side_piece*>(given);
    draw_from_cursor<false>(piece->magnitude_of_draw, &piece->cursor, piece->values, piece->count,
                            running_sums{0.0, 0.0});
}

}  // namespace

void draw_raw_noise_values(const double* magnitude_of_draw, std::uint32_t* state, double* values,
                           std::int32_t count, double* sum, double* square_sum)
{
    noise_cursor cursor = cursor_at_start(classic_stream(*state));
    draw_stream_noise_values(magnitude_of_draw, &cursor, values, count, sum, square_sum);
    *state = cursor.state;
}

void draw_stream_noise_values(const double* magnitude_of_draw, noise_cursor* cursor, double* values,
                              std::int32_t count, double* sum, double* square_sum)
{
    const running_sums sums =
        draw_from_cursor<true>(magnitude_of_draw, cursor, values, count, running_sums{*sum, *square_sum});
    *sum = sums.sum;
    *square_sum = sums.square_sum;
}

void draw_channel_raw_noise(const double* magnitude_of_draw, const noise_stream& stream, double* values,
                            std::int32_t count, int pieces, double* sum, double* square_sum)
{
    *sum = 0.0;
    *square_sum = 0.0;
    noise_cursor cursor = cursor_at_start(stream);
    side_thread thread{nullptr};
    const std::int32_t cut = second_piece_start(count);
    side_piece second{magnitude_of_draw, cursor, values + cut, count - cut};
    second.cursor.point = static_cast<std::uint64_t>(cut);
    if (!stream.seeded || pieces < 2 || count < seeded_pieces_from ||
        !start_side_thread(&thread, draw_side_piece, &second)) {
        draw_stream_noise_values(magnitude_of_draw, &cursor, values, count, sum, square_sum);
        return;
    }
    draw_stream_noise_values(magnitude_of_draw, &cursor, values, cut, sum, square_sum);
    join_side_thread(&thread);
    // The second piece's values, summed after the first's, in point order.
    double s = *sum;
    double square_s = *square_sum;
    for (std::int32_t i = cut; i < count; ++i) {
        const double value = values[i];
        s = s + value;
        square_s = square_s + value * value;
    }
    *sum = s;
    *square_sum = square_s;
}

int noise_pieces()
{
    return usable_processors() >= 2 ? 2 : 1;
}

// ------------------------------------------------------------ the scaling

bool settle_noise_scale(noise_statistics_data* s, std::int32_t count, double sigma, double* factor)
{
    // No points have no mean: the divisions below would make NaNs of the
    // statistics.
    assert(count >= 1);
    const double n = static_cast<double>(count);
    s->raw_mean = s->raw_sum / n;
    s->raw_mean_square = s->raw_square_sum / n;
    const double variance = s->raw_mean_square - s->raw_mean * s->raw_mean;
    // A variance that rounding makes slightly negative still gives a small
    // positive deviation.
    s->raw_deviation = std::sqrt(std::fabs(variance));
    if (s->raw_deviation == 0.0) {
        // A single point has no spread, nor have two in the realisations 209
        // and 214 of brellum-batch; the quotient would not be finite and the
        // noise would be NaN.
        return false;
    }
    // The division comes first, then one subtraction and one product per point.
    *factor = sigma / s->raw_deviation;
    return true;
}

// values[k] = (values[k] - mean) * factor for k = 0 .. scale_block - 1. An
// infinite factor times a zero difference is an invalid operation, whose
// NaN becomes x86's (as with_x86_nan makes it) by a select rather than a
// branch: with the fixed length the compiler makes the loop vector code.
constexpr std::int32_t scale_block = 256;

static inline void scale_block_of_values(double* values, double mean, double factor)
{
    double x86_invalid_nan;
    std::memcpy(&x86_invalid_nan, &x86_invalid_nan_bits, sizeof x86_invalid_nan);
    for (std::int32_t k = 0; k < scale_block; ++k) {
        const double scaled = (values[k] - mean) * factor;
        values[k] = scaled != scaled ? x86_invalid_nan : scaled;
    }
}

void scale_noise_values(double* values, std::int32_t count, double mean, double factor)
{
    std::int32_t i = 0;
    for (; count - i >= scale_block; i += scale_block) {
        scale_block_of_values(values + i, mean, factor);
    }
    for (; i < count; ++i) {
        values[i] = with_x86_nan((values[i] - mean) * factor);
    }
}

bool scale_raw_noise(double* values, std::int32_t count, double sigma, noise_statistics_data* s)
{
    double factor = 0.0;
    if (!settle_noise_scale(s, count, sigma, &factor)) {
        for (std::int32_t i = 0; i < count; ++i) {
            values[i] = 0.0;
        }
        return false;
    }
    scale_noise_values(values, count, s->raw_mean, factor);
    return true;
}

// ------------------------------------------------------------ finite noise

double largest_finite_magnitude(const double* values, std::int32_t count)
{
    double largest = 0.0;
    for (std::int32_t i = 0; i < count; ++i) {
        const double magnitude = std::fabs(values[i]);
        if (magnitude > largest && std::isfinite(magnitude)) {
            largest = magnitude;
        }
    }
    return largest;
}

bool noise_stays_finite(const double* raw, const double* amplitude, std::int32_t count, double mean, double factor)
{
    for (std::int32_t i = 0; i < count; ++i) {
        const double noise = (raw[i] - mean) * factor;
        if (!std::isfinite(noise)) {
            return false;
        }
        if (amplitude != nullptr && std::isfinite(amplitude[i]) && !std::isfinite(amplitude[i] + noise)) {
            return false;
        }
    }
    return true;
}

double largest_finite_sigma(const double* raw, const double* amplitude, std::int32_t count, double mean,
                            double deviation, double sign)
{
    const double direction = std::signbit(sign) ? -1.0 : 1.0;
    // A search over the bit patterns of the positive doubles, which run in
    // the order of their values: the lowest pattern that fails is sought
    // between one that holds (0.0) and one that fails, or the largest
    // finite double if none does.
    const auto holds = [&](std::uint64_t bits) {
        double sigma = 0.0;
        std::memcpy(&sigma, &bits, sizeof sigma);
        return noise_stays_finite(raw, amplitude, count, mean, direction * sigma / deviation);
    };
    constexpr std::uint64_t largest_finite_bits = 0x7FEFFFFFFFFFFFFFu;
    std::uint64_t good = 0;
    if (holds(largest_finite_bits)) {
        good = largest_finite_bits;
    } else {
        std::uint64_t bad = largest_finite_bits;
        while (bad - good > 1) {
            const std::uint64_t middle = good + (bad - good) / 2;
            if (holds(middle)) {
                good = middle;
            } else {
                bad = middle;
            }
        }
    }
    double sigma = 0.0;
    std::memcpy(&sigma, &good, sizeof sigma);
    return direction * sigma;
}

// ------------------------------------------------------------ a channel's noise

noise_outcome make_channel_noise(const noise_tables& tables, const noise_stream& stream, double sigma,
                                 const double* amplitudes, double largest_amplitude, double* noise,
                                 std::int32_t count, noise_statistics_data* s)
{
    *s = noise_statistics_data{};
    if (count == 0) {
        return noise_made;
    }
    draw_channel_raw_noise(tables.magnitude_of_draw, stream, noise, count, noise_pieces(), &s->raw_sum,
                           &s->raw_square_sum);
    noise_statistics_data settled = *s;
    double factor = 0.0;
    if (settle_noise_scale(&settled, count, sigma, &factor) && !noise_certainly_finite(factor, largest_amplitude) &&
        !noise_stays_finite(noise, amplitudes, count, settled.raw_mean, factor)) {
        *s = settled;
        return noise_not_finite;
    }
    return scale_raw_noise(noise, count, sigma, s) ? noise_made : noise_without_spread;
}

// ------------------------------------------------------------ relative sigma

double root_mean_square(const double* values, std::int32_t count)
{
    double s = 0.0;
    for (std::int32_t i = 0; i < count; ++i) {
        const double v = values[i];
        s = s + v * v;
    }
    return std::sqrt(s / static_cast<double>(count));
}

relative_sigma_outcome relative_sigma_of(const double* values, std::int32_t count, double factor, double* sigma)
{
    if (count == 0) {
        return relative_without_values;
    }
    const double rms = root_mean_square(values, count);
    if (rms != 0.0 && std::isfinite(rms)) {
        const double product = factor * rms;
        if (!std::isfinite(product)) {
            return relative_product_overflows;
        }
        *sigma = product;
        return relative_sigma_found;
    }
    // What went wrong is looked for only now: the order of operations that
    // fixes the root mean square's last bits stays as it is.
    bool any_nan = false;
    bool any_infinite = false;
    bool any_nonzero = false;
    bool any_nonzero_square = false;
    for (std::int32_t i = 0; i < count; ++i) {
        const double a = values[i];
        any_nan = any_nan || std::isnan(a);
        any_infinite = any_infinite || std::isinf(a);
        any_nonzero = any_nonzero || a != 0.0;
        any_nonzero_square = any_nonzero_square || a * a != 0.0;
    }
    if (any_nan) {
        return relative_of_a_nan;
    }
    if (any_infinite) {
        return relative_of_an_infinity;
    }
    if (rms != 0.0) {
        return relative_squares_overflow;
    }
    if (!any_nonzero) {
        return relative_of_zeros;
    }
    return any_nonzero_square ? relative_mean_underflows : relative_squares_underflow;
}

// ------------------------------------------------------------ sigma by a signal-to-noise ratio

deviation_sigma_outcome snr_sigma_of(const double* values, std::int32_t count, double factor, double* sigma)
{
    if (count == 0) {
        return deviation_without_values;
    }
    double deviation = 0.0;
    switch (exact_standard_deviation(values, count, &deviation)) {
    case deviation_no_variation:
        return deviation_of_equal_values;
    case deviation_not_finite:
        for (std::int32_t i = 0; i < count; ++i) {
            if (std::isnan(values[i])) {
                return deviation_of_a_nan;
            }
        }
        return deviation_of_an_infinity;
    case deviation_exact:
        break;
    }
    if (deviation == 0.0) {
        return deviation_underflows;
    }
    const double product = factor * deviation;
    if (!std::isfinite(product)) {
        return deviation_product_overflows;
    }
    *sigma = product;
    return deviation_sigma_found;
}
