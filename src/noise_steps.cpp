// SPDX-License-Identifier: MIT
#include "noise_steps.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "float_bits.h"

// ------------------------------------------------------------ the table

void fill_magnitude_table(magnitude_table_data* table, double density_constant)
{
    for (int k = 1; k <= table_entries; ++k) {
        // The product, not the double nearest k/100: 74 entries differ in
        // the last bit, and the bracket bounds depend on the product.
        const double x = static_cast<double>(k) * grid_step;
        table->grid[k] = x;
        const double dx = (x - (-x)) * 0.001;
        // Every one of the 1001 points carries the full weight dx, the two
        // end points included. This is not the trapezoid rule, and the table's
        // values (about one part in a thousand above the exact probabilities)
        // decide which magnitude a draw selects.
        double s = 0.0;
        for (int m = 0; m <= integration_steps; ++m) {
            const double t = static_cast<double>(m) * dx + (-x);
            const double term = std::exp(-(t * t) * 0.5);
            s = term + s;
        }
        table->cumulative[k] = (density_constant * dx) * s;
    }
}

// The lowest j in first..599 with cumulative[j] <= u <= cumulative[j + 1];
// 0 when none qualifies. j stops at 599 because j + 1 must be an entry of the
// table, so grid[600] is never chosen.
static int search_bracket(const double* cumulative, double u, int first)
{
    for (int j = first; j < table_entries; ++j) {
        if (cumulative[j] <= u && u <= cumulative[j + 1]) {
            return j;
        }
    }
    return 0;
}

void map_draws_to_magnitudes(const magnitude_table_data& table, double* magnitude_of_draw)
{
    // In a strictly increasing table, a bracket j that fails for u fails for
    // every larger u too (u lies past cumulative[j + 1]), so the search for
    // the next draw may start at the bracket found for the last one. Should
    // the table not be strictly increasing, every search starts at 1.
    bool increasing = true;
    for (int j = 1; j < table_entries; ++j) {
        increasing = increasing && table.cumulative[j] < table.cumulative[j + 1];
    }
    int last = 1;
    for (std::int32_t d = 0; d <= draw_max; ++d) {
        const double u = static_cast<double>(d) / 32767.0;
        const int j = search_bracket(table.cumulative, u, increasing ? last : 1);
        magnitude_of_draw[d] = j == 0 ? 0.0 : table.grid[j];
        if (j != 0) {
            last = j;
        }
    }
}

// ------------------------------------------------------------ the draws

void take_draws(std::uint32_t* state_word, std::int32_t* draws, std::int32_t count)
{
    // One chain of states would wait on a multiply and an add per draw, so
    // four chains run side by side, each four steps apart: chain l holds the
    // states of draws l, l + 4, l + 8 and so on.
    constexpr generator_jump four_steps = jump_of_steps(4);
    std::uint32_t state = *state_word;
    std::int32_t i = 0;
    if (count >= 4) {
        std::uint32_t chain0 = jump_state(state, one_step);
        std::uint32_t chain1 = jump_state(chain0, one_step);
        std::uint32_t chain2 = jump_state(chain1, one_step);
        std::uint32_t chain3 = jump_state(chain2, one_step);
        for (;;) {
            draws[i] = draw_of_state(chain0);
            draws[i + 1] = draw_of_state(chain1);
            draws[i + 2] = draw_of_state(chain2);
            draws[i + 3] = draw_of_state(chain3);
            i += 4;
            if (count - i < 4) {
                break;
            }
            chain0 = jump_state(chain0, four_steps);
            chain1 = jump_state(chain1, four_steps);
            chain2 = jump_state(chain2, four_steps);
            chain3 = jump_state(chain3, four_steps);
        }
        state = chain3;
    }
    for (; i < count; ++i) {
        state = jump_state(state, one_step);
        draws[i] = draw_of_state(state);
    }
    *state_word = state;
}

void draw_raw_noise_values(const double* magnitude_of_draw, std::uint32_t* state, double* values,
                           std::int32_t count, double* sum_so_far, double* square_sum_so_far)
{
    // The draws are taken a batch of points at a time, in the same order,
    // so that the sums run in registers and not across a call per draw; the
    // two additions per point set the pace.
    constexpr std::int32_t batch_points = 512;
    std::int32_t draws[2 * batch_points];
    double sum = *sum_so_far;
    double square_sum = *square_sum_so_far;
    for (std::int32_t first = 0; first < count; first += batch_points) {
        const std::int32_t batch = count - first < batch_points ? count - first : batch_points;
        take_draws(state, draws, 2 * batch);  // magnitude draw, then sign draw, per point
        for (std::int32_t j = 0; j < batch; ++j) {
            // The sign draw is taken for every point; a magnitude of 0.0 given
            // the minus sign becomes -0.0, which adds and squares as 0.
            const double value = magnitude_of_draw[draws[2 * j]] * sign_of_sign_draw(draws[2 * j + 1]);
            values[first + j] = value;
            sum = sum + value;
            square_sum = square_sum + value * value;
        }
    }
    *sum_so_far = sum;
    *square_sum_so_far = square_sum;
}

// ------------------------------------------------------------ the scaling

bool settle_noise_scale(noise_statistics_data* s, std::int32_t count, double sigma, double* factor)
{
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
