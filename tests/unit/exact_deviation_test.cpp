// SPDX-License-Identifier: MIT
// --snr's standard deviation: the double nearest to the exact population
// deviation about the exact mean, pinned where the answer is known by hand
// or by Python's exact fractions (tests/python's test_snr_deviation.py
// holds a wider table to fractions themselves).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "exact_deviation.h"
#include "test_support.h"

namespace {

constexpr double largest = std::numeric_limits<double>::max();
constexpr double smallest = std::numeric_limits<double>::denorm_min();

double deviation_of(const std::vector<double>& values)
{
    double deviation = -1.0;
    EXPECT_EQ(exact_standard_deviation(values.data(), static_cast<std::int32_t>(values.size()), &deviation),
              deviation_exact);
    return deviation;
}

}  // namespace

TEST(exact_deviation, is_the_nearest_double_to_the_exact_deviation)
{
    std::vector<double> spread(28);
    for (std::size_t i = 0; i < spread.size(); ++i) {
        spread[i] = static_cast<double>((static_cast<int>(i) * 7919) % 2001 - 1000) * 1e-3 + 1.0 / 3.0;
    }
    const struct {
        std::vector<double> values;
        std::uint64_t deviation;
    } cases[] = {
        {{1.0, 3.0}, bits_of(1.0)},
        // sqrt(2/3) rounded once; sqrt(2.0 / 3.0) is the same double here.
        {{1e8 + 1, 1e8 + 2, 1e8 + 3}, 0x3FEA20BD700C2C3Eu},
        // Sums in point order give the double below.
        {spread, 0x3FE4118DAA28CEB9u},
        // Halfway between two doubles: the even one.
        {{-1.0, 9007199254740992.0}, bits_of(4503599627370496.0)},
        {{-1.0, 9007199254740994.0}, bits_of(4503599627370498.0)},
        {{0.0, smallest}, bits_of(0.0)},            // half the smallest denormal: 0
        {{0.0, 3 * smallest}, bits_of(2 * smallest)},
        {{0.0, 5 * smallest}, bits_of(2 * smallest)},
        {{0.0, 7 * smallest}, bits_of(4 * smallest)},
        {{0.0, 0.0, 0.0, smallest}, bits_of(0.0)},  // sqrt(3) / 4 of it
        // The ends of the range, where sums of doubles overflow.
        {{-largest, largest}, bits_of(largest)},
        {{largest, largest / 2}, bits_of(largest / 4)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bits_of(deviation_of(c.values)), c.deviation) << c.values.size() << " values";
    }
}

// Millions of values fill the sums' bins most: each pair adds the largest
// significands at the same places, in blocks of one exponent (summed by
// place first) or of exponents far apart (summed a value at a time).
TEST(exact_deviation, holds_millions_of_values_at_either_end_of_the_range)
{
    const struct {
        double first;
        double second;
        double deviation;  // |first - second| / 2, rounded
    } pairs[] = {
        {largest, -largest, largest},
        {smallest, -smallest, smallest},
        {1.0 - 0x1p-53, -(1.0 - 0x1p-53), 1.0 - 0x1p-53},
        {0.0, 2.0, 1.0},
        {largest, smallest, largest / 2},
        {-largest, 1.0, largest / 2},
    };
    std::vector<double> values(4000000);
    for (const auto& pair : pairs) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = i % 2 == 0 ? pair.first : pair.second;
        }
        EXPECT_EQ(bits_of(deviation_of(values)), bits_of(pair.deviation)) << pair.first << " " << pair.second;
    }
}

TEST(exact_deviation, tells_values_without_variation_or_not_finite)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        std::vector<double> values;
        exact_deviation_outcome outcome;
    } cases[] = {
        {{2.5}, deviation_no_variation},
        {{0.0, -0.0}, deviation_no_variation},
        {{0.1, 0.1, 0.1}, deviation_no_variation},  // whatever a rounded mean would leave
        {{largest, largest}, deviation_no_variation},
        {{1.0, nan}, deviation_not_finite},
        {{infinity, infinity}, deviation_not_finite},
        {{-infinity, 1.0}, deviation_not_finite},
    };
    for (const auto& c : cases) {
        double deviation = -1.0;
        EXPECT_EQ(exact_standard_deviation(c.values.data(), static_cast<std::int32_t>(c.values.size()), &deviation),
                  c.outcome)
            << c.values.size() << " values";
        EXPECT_EQ(deviation, -1.0);
    }
}
