// SPDX-License-Identifier: MIT
// The noise steps on arrays of their caller's: the tools' steps over the
// shared data are pinned in noise_test.cpp; here, what a caller that works
// in pieces and in realisations relies on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "magnitude_grid.h"
#include "noise_steps.h"
#include "test_support.h"

namespace {

const double* magnitudes()
{
    return shared_noise_tables().magnitude_of_draw;
}

}  // namespace

// Drawn in pieces of any size, the raw noise, its sums and the generator's
// end state are those of one call over all the points.
TEST(noise_steps, raw_noise_drawn_in_pieces_is_that_of_one_call)
{
    constexpr std::int32_t n = 3001;
    std::vector<double> whole(n);
    std::uint32_t state = 1;
    double sum = 0.0;
    double square_sum = 0.0;
    draw_raw_noise_values(magnitudes(), &state, whole.data(), n, &sum, &square_sum);
    for (const std::int32_t piece : {1, 3, 511, 512, 513, 1024}) {
        std::vector<double> pieces(n);
        std::uint32_t piece_state = 1;
        double piece_sum = 0.0;
        double piece_square_sum = 0.0;
        for (std::int32_t first = 0; first < n; first += piece) {
            const std::int32_t count = n - first < piece ? n - first : piece;
            draw_raw_noise_values(magnitudes(), &piece_state, pieces.data() + first, count, &piece_sum,
                                  &piece_square_sum);
        }
        for (std::int32_t i = 0; i < n; ++i) {
            ASSERT_EQ(bits_of(pieces[static_cast<std::size_t>(i)]), bits_of(whole[static_cast<std::size_t>(i)]))
                << "piece " << piece << ", point " << i;
        }
        EXPECT_EQ(bits_of(piece_sum), bits_of(sum)) << piece;
        EXPECT_EQ(bits_of(piece_square_sum), bits_of(square_sum)) << piece;
        EXPECT_EQ(piece_state, state) << piece;
    }
}

// --relative's root mean square is s = s + a * a in point order, then
// sqrt(s / n). For these 28 amplitudes (from the independent model) that
// order gives ...bd7; sqrt(s) / sqrt(n), a sum made exactly (fsum) and a sum
// in reverse order all give ...bd6. The output's eight digits would hide the
// difference, so the bits are compared.
TEST(noise_steps, root_mean_square_keeps_its_order_of_operations)
{
    std::vector<double> amplitudes(28);
    for (std::int32_t i = 0; i < 28; ++i) {
        amplitudes[static_cast<std::size_t>(i)] = static_cast<double>((i * 7919) % 2001 - 1000) * 1e-3 + 1.0 / 3.0;
    }
    EXPECT_EQ(bits_of(root_mean_square(amplitudes.data(), 28)), 0x3fe7d30012886bd7u);
}

// What F times the root mean square gives, or why there is none: the one
// survey brellum-batch's and the Python package's messages are made from.
TEST(noise_steps, relative_sigma_says_why_there_is_none)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        std::vector<double> values;
        double factor;
        relative_sigma_outcome outcome;
    } cases[] = {
        {{3.0, 4.0}, 0.5, relative_sigma_found},
        {{1e-150, 2e-150}, 1e-200, relative_sigma_found},  // F times it underflows to 0: no error
        {{}, 1.0, relative_without_values},
        {{0.0, -0.0}, 1.0, relative_of_zeros},
        {{1e-170, -2e-170}, 1.0, relative_squares_underflow},
        {{2.3e-162, 0.0, 0.0, 0.0}, 1.0, relative_mean_underflows},
        {{1.0, std::numeric_limits<double>::quiet_NaN()}, 1.0, relative_of_a_nan},
        {{1.0, -infinity}, 1.0, relative_of_an_infinity},
        {{1e200, 1e200}, 1.0, relative_squares_overflow},
        {{3.0, 4.0}, 1e308, relative_product_overflows},
    };
    for (const auto& c : cases) {
        double sigma = -1.0;
        EXPECT_EQ(relative_sigma_of(c.values.data(), static_cast<std::int32_t>(c.values.size()), c.factor, &sigma),
                  c.outcome)
            << c.values.size() << " values, F " << c.factor;
    }
    double sigma = 0.0;
    ASSERT_EQ(relative_sigma_of(std::vector<double>{3.0, 4.0}.data(), 2, 0.5, &sigma), relative_sigma_found);
    EXPECT_EQ(sigma, 0.5 * std::sqrt(12.5));
}

// --snr's standard deviation: the mean first, then the squared deviations
// from it, each sum in point order. The naive mean of the squares less the
// square of the mean loses every digit of these values' spread.
TEST(noise_steps, standard_deviation_removes_the_mean_first)
{
    const std::vector<double> values{1e8 + 1, 1e8 + 2, 1e8 + 3};
    EXPECT_EQ(bits_of(standard_deviation(values.data(), 3)), bits_of(std::sqrt(2.0 / 3.0)));
    std::vector<double> amplitudes(28);
    for (std::int32_t i = 0; i < 28; ++i) {
        amplitudes[static_cast<std::size_t>(i)] = static_cast<double>((i * 7919) % 2001 - 1000) * 1e-3 + 1.0 / 3.0;
    }
    EXPECT_EQ(bits_of(standard_deviation(amplitudes.data(), 28)), 0x3fe4118daa28ceb8u);
}

TEST(noise_steps, snr_sigma_says_why_there_is_none)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        std::vector<double> values;
        double factor;
        deviation_sigma_outcome outcome;
    } cases[] = {
        {{3.0, 5.0}, 0.5, deviation_sigma_found},
        {{0.0, 2e-150}, 1e-200, deviation_sigma_found},  // F times it underflows to 0: no error
        {{}, 1.0, deviation_without_values},
        {{2.5}, 1.0, deviation_of_equal_values},
        {{0.0, -0.0}, 1.0, deviation_of_equal_values},
        {{0.1, 0.1, 0.1}, 1.0, deviation_of_equal_values},  // their mean rounds to another double
        {{0.0, 2e-170}, 1.0, deviation_squares_underflow},
        {{1.0, std::numeric_limits<double>::quiet_NaN()}, 1.0, deviation_of_a_nan},
        {{infinity, infinity}, 1.0, deviation_of_an_infinity},
        {{1e308, -1e308}, 1.0, deviation_sums_overflow},
        {{1e308, 1.5e308}, 1.0, deviation_sums_overflow},
        {{0.0, 1e10}, 1e308, deviation_product_overflows},
    };
    for (const auto& c : cases) {
        double sigma = -1.0;
        EXPECT_EQ(snr_sigma_of(c.values.data(), static_cast<std::int32_t>(c.values.size()), c.factor, &sigma),
                  c.outcome)
            << c.values.size() << " values, F " << c.factor;
    }
    double sigma = 0.0;
    ASSERT_EQ(snr_sigma_of(std::vector<double>{3.0, 5.0}.data(), 2, 0.5, &sigma), deviation_sigma_found);
    EXPECT_EQ(sigma, 0.5);
}
