// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "magnitude_table.h"
#include "noise.h"
#include "shared_data.h"
#include "test_support.h"
#include "uniform_source.h"

namespace {

double grid(int k)
{
    return magnitude_table.grid[k];
}

// The start of a run of n points: the generator at its initial state, the
// table built, the raw noise drawn. Every test starts here, so none depends
// on the draws that tests before it took in the same process.
void draw_points(std::int32_t n)
{
    uniform_source = 1;
    build_magnitude_table();
    time_history.point_count = n;
    draw_raw_noise();
}

// The digest of the bit patterns of values[0 .. n - 1], as digest_of_bits in
// tests/e2e/reference_model.py computes it from the model's noise.
std::uint64_t digest_of_bits(const double* values, std::int32_t n)
{
    std::uint64_t digest = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        digest = next_digest(digest, bits_of(values[i]));
    }
    return digest;
}

}  // namespace

TEST(noise, first_six_raw_values_are_pinned)
{
    draw_points(6);
    const double expected[6] = {0.0, grid(24), -grid(81), grid(45), grid(134), grid(21)};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(bits_of(noise_buffer[i]), bits_of(expected[i])) << "point " << i;
    }
    EXPECT_EQ(bits_of(grid(24)), bits_of(0.24));
    EXPECT_EQ(bits_of(grid(81)), bits_of(0.81));
}

TEST(noise, two_points_scale_to_minus_and_plus_sigma)
{
    draw_points(2);
    requested_sigma = 0.05;
    scale_noise();
    EXPECT_EQ(bits_of(noise_statistics.raw_mean), bits_of(0.12));
    EXPECT_EQ(bits_of(noise_statistics.raw_deviation), bits_of(0.12));
    EXPECT_EQ(bits_of(noise_buffer[0]), bits_of(-0.05));
    EXPECT_EQ(bits_of(noise_buffer[1]), bits_of(0.05));
}

// The order of operations fixes every bit of the final noise: the sums in
// point order, the mean and mean square each divided by n, the variance as
// mean square minus the mean's square, the factor sigma / deviation, then
// (value - mean) * factor. Computing the factor as sigma * (1 / deviation),
// fusing a square into its sum (one rounding instead of two), or taking the
// variance as (square sum - sum * mean) / n changes the last bits of the
// results, which the eight output digits hide. The expected bits come from
// the independent model in tests/e2e/reference_model.py (running it prints
// this table, and says why each run is here). Most runs start, as every run
// of the tool does, at state 1; a fused square changes no sum from there
// within 5,000,000 points, so the last three start elsewhere.
TEST(noise, final_noise_is_pinned_bit_for_bit)
{
    struct pinned_run {
        std::uint32_t start_state;
        std::int32_t points;
        double sigma;
        std::uint64_t raw_mean;
        std::uint64_t raw_deviation;
        std::uint64_t noise_digest;
    };
    const pinned_run runs[] = {
        // state points  sigma     raw_mean              raw_deviation         digest of the final noise
        { 1,       2, 0.05,     0x3fbeb851eb851eb8u, 0x3fbeb851eb851eb8u, 0xd2875264c4779e93u},
        { 1,       5, 0.05,     0x3fcf3b645a1cac08u, 0x3fe63c4159e91e63u, 0x5ecb29113b33ac47u},
        { 1,       6, 0.05,     0x3fce81b4e81b4e81u, 0x3fe44d54be552665u, 0x8ffb74a4ebfb2e85u},
        { 1,       7, -2.5,     0x3fd6ac9dfd130463u, 0x3fe4e0cfc381a7afu, 0x1d6e801cbd4cf0bfu},
        { 1,    1000, 0.05,     0x3fa03eea209aaa3eu, 0x3fef4f201ba8955fu, 0x105afe83bc41be60u},
        { 1,    1004, 0.3,      0x3f9f4d2592e8c967u, 0x3fef44c411a98f46u, 0x108a8cec08c77a0du},
        { 1,    1559, 0.01,     0x3faee9ec84b4c94bu, 0x3fefbc61b9a26f8au, 0xfb84dea381dbb0c3u},
        { 1,    1559, 0.05,     0x3faee9ec84b4c94bu, 0x3fefbc61b9a26f8au, 0x93a22e30943bad36u},
        { 1,    1559, -0.05,    0x3faee9ec84b4c94bu, 0x3fefbc61b9a26f8au, 0xc6e7126bb6e4bd29u},
        { 1,   11800, 0.05,     0x3f894af4f0d844e6u, 0x3ff0319c5f80e491u, 0xc70f03cdfb35c685u},
        { 1,   41200, 0.05,     0x3f809ebff48c0f1cu, 0x3ff005e1c3e5d3e2u, 0x7c49fe80687ab4bau},
        { 1,   41200, 0.07,     0x3f809ebff48c0f1cu, 0x3ff005e1c3e5d3e2u, 0x773720883f70600cu},
        { 1,  100005, 0.05,     0x3f5c059431a75ad4u, 0x3fefdbb0336f7fefu, 0xaf26a7ac856df938u},
        { 1,  100005, 0.001,    0x3f5c059431a75ad4u, 0x3fefdbb0336f7fefu, 0x64b0b952a62515cbu},
        { 1, 1000006, 0.05,     0xbf3ae554009e3a35u, 0x3fefdc6b6631daeau, 0x47f8a0d6a33e7e79u},
        { 1, 5000000, 0.05,     0xbf3ab0ec82b0db0cu, 0x3fefd9cff146dc2fu, 0xaecd8d71bfd0742au},
        { 1, 5000000, 300000.0, 0xbf3ab0ec82b0db0cu, 0x3fefd9cff146dc2fu, 0xc9a6ed333e709668u},
        { 3,       8, 0.05,     0xbfc68f5c28f5c290u, 0x3fe4965175b256f8u, 0x6ad2cfde31db7a69u},
        { 4,      19, 0.05,     0xbfcd70a3d70a3d71u, 0x3feac8718fcbf19du, 0x7499842eb334fc99u},
        {14,       9, 0.05,     0xbfa07f6e5d4c3b2bu, 0x3fe45b5282d25cd6u, 0xeb4eb63d901f30cau},
    };
    for (const pinned_run& run : runs) {
        SCOPED_TRACE("state " + std::to_string(run.start_state) + ", points " + std::to_string(run.points) +
                     ", sigma " + std::to_string(run.sigma));
        draw_points(run.points);
        if (run.start_state != 1) {
            uniform_source = run.start_state;
            draw_raw_noise();
        }
        requested_sigma = run.sigma;
        scale_noise();
        EXPECT_EQ(bits_of(noise_statistics.raw_mean), run.raw_mean);
        EXPECT_EQ(bits_of(noise_statistics.raw_deviation), run.raw_deviation);
        EXPECT_EQ(digest_of_bits(noise_buffer, run.points), run.noise_digest);
    }
}

// After n points the generator has moved exactly 2n steps from its start:
// the pinned states are those after 0, 2, 4 and 14 draws, and draws
// 3118 and 10,000,000.
TEST(noise, takes_exactly_two_draws_per_point)
{
    const struct {
        std::int32_t points;
        std::uint32_t state_after;
    } runs[] = {
        {0, 1u},
        {1, 0xc823f683u},
        {2, 0xe7847115u},
        {7, 0xc1bbb05fu},
        {1559, 0x392776ffu},
        {max_points, 0x6c83fc81u},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE("points " + std::to_string(run.points));
        noise_buffer[0] = 7.0;
        draw_points(run.points);
        scale_noise();
        EXPECT_EQ(uniform_source, run.state_after);
        if (run.points == 0) {
            EXPECT_EQ(noise_buffer[0], 7.0);  // not touched
        }
    }
}

// The points are drawn several at a time, then one at a time to the end;
// however n falls on those groups, the n raw values are the first n of a
// longer run and the generator ends 2n steps on.
TEST(noise, every_run_is_the_start_of_a_longer_run)
{
    const std::int32_t longest = 21;
    draw_points(longest);
    const std::vector<double> longer(noise_buffer, noise_buffer + longest);
    for (std::int32_t n = 1; n < longest; ++n) {
        SCOPED_TRACE("points " + std::to_string(n));
        draw_points(n);
        const std::uint32_t state_after = uniform_source;
        for (std::int32_t i = 0; i < n; ++i) {
            ASSERT_EQ(bits_of(noise_buffer[i]), bits_of(longer[static_cast<std::size_t>(i)])) << "point " << i;
        }
        uniform_source = 1;
        for (std::int32_t d = 0; d < 2 * n; ++d) {
            next_draw();
        }
        EXPECT_EQ(state_after, uniform_source);
    }
}

// The sign is taken from bit 14 of the sign draw; that must be the rule
// d / 32767.0 <= 0.5 gives minus, for every draw there is.
TEST(noise, the_sign_of_every_sign_draw_follows_the_half_rule)
{
    for (std::int32_t d = 0; d <= draw_max; ++d) {
        const double by_rule = static_cast<double>(d) / 32767.0 <= 0.5 ? -1.0 : 1.0;
        ASSERT_EQ(bits_of(sign_of_sign_draw(d)), bits_of(by_rule)) << "draw " << d;
    }
}

TEST(noise, all_draws_give_360_magnitudes_up_to_4_16)
{
    // Five million magnitude draws meet each of the 32768 draw values about
    // 150 times, so every magnitude that a draw can select turns up.
    draw_points(max_points);
    bool seen[table_entries + 1] = {};
    int zeros = 0;
    int negative_zeros = 0;
    for (std::int32_t i = 0; i < max_points; ++i) {
        const double value = noise_buffer[i];
        if (value == 0.0) {
            ++zeros;
            negative_zeros += std::signbit(value);
            continue;
        }
        // Every non-zero value is plus or minus a grid entry, bit for bit.
        const int k = static_cast<int>(std::lround(std::fabs(value) / 0.01));
        ASSERT_TRUE(k >= 1 && k <= table_entries) << value;
        ASSERT_EQ(bits_of(std::fabs(value)), bits_of(grid(k))) << value;
        seen[k] = true;
    }
    int distinct = 0;
    int largest = 0;
    for (int k = 1; k <= table_entries; ++k) {
        if (seen[k]) {
            ++distinct;
            largest = k;
        }
    }
    EXPECT_TRUE(seen[1]);
    EXPECT_EQ(distinct, 360);
    EXPECT_EQ(largest, 416);
    // 263 of the 32768 draw values give 0.0, and half of those get a minus.
    EXPECT_NEAR(zeros, max_points / 32768.0 * 263, 2000);
    EXPECT_NEAR(negative_zeros, zeros / 2.0, 1000);
}

namespace {

struct drawn_noise {
    std::vector<double> values;
    double raw_sum;
    double raw_square_sum;
};

drawn_noise keep_drawn(std::int32_t n)
{
    return {std::vector<double>(noise_buffer, noise_buffer + n), noise_statistics.raw_sum,
            noise_statistics.raw_square_sum};
}

void scale_again(const drawn_noise& drawn, double sigma)
{
    std::copy(drawn.values.begin(), drawn.values.end(), noise_buffer);
    noise_statistics.raw_sum = drawn.raw_sum;
    noise_statistics.raw_square_sum = drawn.raw_square_sum;
    requested_sigma = sigma;
    scale_noise();
}

}  // namespace

TEST(noise, scaled_noise_has_mean_zero_and_the_requested_deviation)
{
    const std::int32_t n = 5000;
    draw_points(n);
    const drawn_noise drawn = keep_drawn(n);
    for (const double sigma : {0.05, 1.0, 3.0e5, -0.05}) {
        SCOPED_TRACE("sigma " + std::to_string(sigma));
        scale_again(drawn, sigma);
        double sum = 0.0;
        for (std::int32_t i = 0; i < n; ++i) {
            sum += noise_buffer[i];
        }
        const double mean = sum / n;
        double square_sum = 0.0;
        for (std::int32_t i = 0; i < n; ++i) {
            square_sum += (noise_buffer[i] - mean) * (noise_buffer[i] - mean);
        }
        EXPECT_NEAR(mean, 0.0, 1e-12 * std::fabs(sigma));
        EXPECT_NEAR(std::sqrt(square_sum / n), std::fabs(sigma), 1e-12 * std::fabs(sigma));
    }
}

TEST(noise, negative_sigma_negates_the_noise_exactly)
{
    const std::int32_t n = 1000;
    draw_points(n);
    const drawn_noise drawn = keep_drawn(n);
    scale_again(drawn, 0.05);
    const std::vector<double> positive(noise_buffer, noise_buffer + n);
    scale_again(drawn, -0.05);
    for (std::int32_t i = 0; i < n; ++i) {
        ASSERT_EQ(bits_of(noise_buffer[i]), bits_of(-positive[static_cast<std::size_t>(i)])) << "point " << i;
    }
}

TEST(noise, sigma_zero_gives_zero_noise)
{
    const std::int32_t n = 1000;
    draw_points(n);
    requested_sigma = 0.0;
    scale_noise();
    for (std::int32_t i = 0; i < n; ++i) {
        ASSERT_EQ(noise_buffer[i], 0.0) << "point " << i;
    }
}

// A single point has no spread to scale: its noise is 0.0, never NaN, so it
// keeps its amplitude whatever the requested deviation.
TEST(noise, a_single_point_gets_zero_noise)
{
    for (const double sigma : {0.05, 0.0, -2.0}) {
        SCOPED_TRACE("sigma " + std::to_string(sigma));
        draw_points(1);
        requested_sigma = sigma;
        scale_noise();
        EXPECT_EQ(bits_of(noise_buffer[0]), bits_of(0.0));
        EXPECT_EQ(noise_statistics.raw_deviation, 0.0);
    }
}

// An infinite deviation makes every difference from the mean an infinity,
// and a zero difference the invalid product 0 x infinity: x86's NaN, on
// every processor. No run of up to 5,000,000 points has a raw value equal to
// its mean, so the raw values and sums are set here by hand: 0, +0.5, -0.5,
// and a NaN with the sign clear, as other processors make, which an x86
// product passes on unchanged (mean 0, sums over the three numbers).
TEST(noise, an_infinite_sigma_times_a_zero_difference_is_x86s_nan)
{
    draw_points(4);
    const double raw[] = {0.0, 0.5, -0.5, from_bits(0x7ff8000000000000)};
    std::copy(raw, raw + 4, noise_buffer);
    noise_statistics.raw_sum = 0.0;
    noise_statistics.raw_square_sum = 0.5;
    requested_sigma = from_bits(0x7ff0000000000000);
    scale_noise();
    const std::uint64_t expected[] = {0xfff8000000000000, 0x7ff0000000000000,
                                      0xfff0000000000000, 0xfff8000000000000};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bits_of(noise_buffer[i]), expected[i]) << "point " << i;
    }
}

// The same over a run long enough for whole blocks of the scaling loop and a
// rest after them: every NaN, wherever it falls, is x86's.
TEST(noise, a_nan_anywhere_in_a_long_run_is_x86s_nan)
{
    const std::int32_t n = 2 * 256 + 7;
    draw_points(n);
    for (std::int32_t i = 0; i < n; ++i) {
        noise_buffer[i] = i % 2 == 0 ? 0.5 : -0.5;
    }
    const std::int32_t zeros[] = {0, 255, 256, 300, 511, 512, 518};
    const std::int32_t nans[] = {1, 100, 257, 513, 517};
    for (const std::int32_t i : zeros) {
        noise_buffer[i] = 0.0;
    }
    for (const std::int32_t i : nans) {
        noise_buffer[i] = from_bits(0x7ff8000000000000);
    }
    noise_statistics.raw_sum = 0.0;
    noise_statistics.raw_square_sum = 0.25 * n;
    requested_sigma = from_bits(0x7ff0000000000000);
    scale_noise();
    for (std::int32_t i = 0; i < n; ++i) {
        const bool nan_expected = std::count(std::begin(zeros), std::end(zeros), i) != 0 ||
                                  std::count(std::begin(nans), std::end(nans), i) != 0;
        const std::uint64_t expected = nan_expected ? 0xfff8000000000000 : i % 2 == 0 ? 0x7ff0000000000000
                                                                                       : 0xfff0000000000000;
        ASSERT_EQ(bits_of(noise_buffer[i]), expected) << "point " << i;
    }
}
