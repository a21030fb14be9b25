// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "philox.h"

namespace {

// A small stream of well-mixed 64-bit test inputs (the SplitMix64 steps).
std::uint64_t next_test_word(std::uint64_t* state)
{
    std::uint64_t z = (*state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

constexpr std::uint64_t all_ones = ~std::uint64_t{0};

// The draws of count points, each from its own block made alone: the map
// written as plainly as it reads, against seeded_draws' lanes of blocks.
std::vector<std::int32_t> draws_point_by_point(std::uint64_t seed, std::uint64_t realisation, std::uint64_t channel,
                                               std::uint64_t first_point, std::int32_t count)
{
    std::vector<std::int32_t> draws;
    const std::uint64_t key[2] = {seed, realisation};
    for (std::int32_t k = 0; k < count; ++k) {
        const std::uint64_t i = first_point + static_cast<std::uint64_t>(k);
        const std::uint64_t counter[4] = {i / 4, channel, 0, 0};
        std::uint64_t block[4];
        philox4x64_10(counter, key, block);
        const std::uint64_t x = block[i % 4];
        draws.push_back(static_cast<std::int32_t>(x >> 49));
        draws.push_back(static_cast<std::int32_t>((x >> 34) & 0x7fffu));
    }
    return draws;
}

std::vector<std::int32_t> seeded(std::uint64_t seed, std::uint64_t realisation, std::uint64_t channel,
                                 std::uint64_t first_point, std::int32_t count)
{
    std::vector<std::int32_t> draws(2 * static_cast<std::size_t>(count));
    seeded_draws(seed, realisation, channel, first_point, count, draws.data());
    return draws;
}

}  // namespace

// Every Philox4x64-10 vector of the generator authors' known-answer file
// (tests/data/philox/README.md): zero, all-ones and digits-of-pi counters
// and keys, so every word of both takes part. The count guards against a
// file that was cut short.
TEST(philox, gives_the_published_known_answers)
{
    std::ifstream in(std::string(BRELLUM_TEST_DATA) + "/philox/kat_vectors_philox4x64_10.txt");
    ASSERT_TRUE(in.is_open());
    int vectors = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        int rounds = 0;
        std::uint64_t counter[4];
        std::uint64_t key[2];
        std::uint64_t expected[4];
        fields >> name >> rounds >> std::hex;
        for (std::uint64_t& w : counter) fields >> w;
        for (std::uint64_t& w : key) fields >> w;
        for (std::uint64_t& w : expected) fields >> w;
        ASSERT_FALSE(fields.fail()) << line;
        ASSERT_EQ(name, "philox4x64");
        ASSERT_EQ(rounds, 10);
        std::uint64_t out[4];
        philox4x64_10(counter, key, out);
        for (int w = 0; w < 4; ++w) {
            EXPECT_EQ(out[w], expected[w]) << "word " << w << " of " << line;
        }
        ++vectors;
    }
    EXPECT_EQ(vectors, 3);
}

// The portable product against products known by hand, then on the edges
// of both halves of both factors and on a million random pairs against the
// native one where the compiler has a 128-bit type (a lost carry out of the
// middle column shows only for some operands), or against the 64-bit
// product's low half where it has not.
TEST(philox, portable_wide_product_is_exact)
{
    struct known_product {
        std::uint64_t a, b, high, low;
    };
    const known_product known[] = {
        {0, all_ones, 0, 0},
        {1, all_ones, 0, all_ones},
        {all_ones, all_ones, all_ones - 1, 1},               // 2^128 - 2^65 + 1
        {0x100000000u, 0x100000000u, 1, 0},                  // 2^32 * 2^32
        {0xffffffffu, 0xffffffffu, 0, 0xfffffffe00000001u},  // nothing past the low word
        {0x8000000000000000u, 2, 1, 0},
        {0xffffffff00000001u, 0xffffffff00000001u, 0xfffffffe00000002u, 0xfffffffe00000001u},
    };
    for (const known_product& p : known) {
        const wide_product r = multiply_wide_portable(p.a, p.b);
        EXPECT_EQ(r.high, p.high) << std::hex << p.a << " * " << p.b;
        EXPECT_EQ(r.low, p.low) << std::hex << p.a << " * " << p.b;
    }
    // Whether the portable product of a and b is the exact one, as far as
    // this compiler can tell.
    const auto exact = [](std::uint64_t a, std::uint64_t b) {
        const wide_product portable = multiply_wide_portable(a, b);
#if defined(__SIZEOF_INT128__)
        const wide_product native = multiply_wide_native(a, b);
        return portable.high == native.high && portable.low == native.low;
#else
        return portable.low == a * b;
#endif
    };
    const std::uint64_t edges[] = {0,
                                   1,
                                   2,
                                   0x7fffffffu,
                                   0x80000000u,
                                   0xffffffffu,
                                   0x100000000u,
                                   0x00000001ffffffffu,
                                   0xffffffff00000000u,
                                   0x8000000000000000u,
                                   all_ones - 1,
                                   all_ones,
                                   philox_multiplier_0,
                                   philox_multiplier_1};
    for (const std::uint64_t a : edges) {
        for (const std::uint64_t b : edges) {
            EXPECT_TRUE(exact(a, b)) << std::hex << a << " * " << b;
        }
    }
    std::uint64_t state = 37;
    for (int i = 0; i < 1000000; ++i) {
        const std::uint64_t a = next_test_word(&state);
        // Every fourth pair has b's low or high half set, to reach the
        // middle column's extremes more often than chance would.
        std::uint64_t b = next_test_word(&state);
        if (i % 4 == 1) b |= 0xffffffffu;
        if (i % 4 == 2) b |= 0xffffffff00000000u;
        ASSERT_TRUE(exact(a, b)) << std::hex << a << " * " << b;
    }
}

// Draws of single points from NumPy's Philox with the map written over it
// (tests/python/test_philox.py's seeded_draws_reference): first words and
// last words of blocks, realisations and channels apart from zero, the
// largest seed and realisation, and far points. They hold the map on the
// targets the Python test does not run on.
TEST(philox, seeded_draws_of_single_points_match_numpy)
{
    struct pinned_point {
        std::uint64_t seed, realisation, channel, point;
        std::int32_t magnitude, sign;
    };
    const pinned_point pinned[] = {
        {0, 0, 0, 0, 2858, 21351},
        {0, 0, 0, 3, 16180, 11682},
        {1, 0, 0, 5, 27810, 16000},
        {0, 1, 0, 0, 20021, 18882},
        {0, 0, 1, 0, 29743, 27454},
        {12345, 1, 1, 2, 29499, 12291},
        {0, 0xffffffffu, 0, 4, 25850, 30811},
        {all_ones, 0xffffffffu, 15, 1000003, 2548, 7615},
        {all_ones, 0, 15, 7, 7544, 4515},
        {0x8000000000000000u, 7, 3, 4 * (std::uint64_t{1} << 40) + 1, 17764, 18480},
    };
    for (const pinned_point& p : pinned) {
        std::int32_t draws[2];
        seeded_draws(p.seed, p.realisation, p.channel, p.point, 1, draws);
        EXPECT_EQ(draws[0], p.magnitude) << "seed " << p.seed << ", K " << p.realisation << ", channel "
                                         << p.channel << ", point " << p.point;
        EXPECT_EQ(draws[1], p.sign) << "seed " << p.seed << ", K " << p.realisation << ", channel " << p.channel
                                    << ", point " << p.point;
    }
}

// Runs from every position in a block and across the lanes' edges (16
// points), long and short, give each point's draws from its own block; the
// last run crosses point 2^64, where point numbers wrap to 0.
TEST(philox, seeded_draws_take_each_point_from_its_own_block)
{
    struct run_case {
        std::uint64_t seed, realisation, channel, first_point;
        std::int32_t count;
    };
    const run_case runs[] = {
        {0, 0, 0, 0, 1},       {0, 0, 0, 0, 16},     {0, 0, 0, 0, 17},        {1, 0, 0, 1, 15},
        {1, 1, 1, 2, 33},      {2, 0, 15, 3, 100},   {all_ones, 0xffffffffu, 15, 5, 1000},
        {7, 3, 2, 1000003, 250}, {7, 3, 2, 14, 3},   {all_ones, 1, 0, all_ones - 9, 20},
    };
    for (const run_case& r : runs) {
        EXPECT_EQ(seeded(r.seed, r.realisation, r.channel, r.first_point, r.count),
                  draws_point_by_point(r.seed, r.realisation, r.channel, r.first_point, r.count))
            << "seed " << r.seed << ", K " << r.realisation << ", channel " << r.channel << ", first point "
            << r.first_point << ", count " << r.count;
    }
}

// A run taken in pieces of 1, 3, 4, 5, 1023 or 1024 points, or of those
// sizes in turn, gives the draws of one call, from a first point at the
// start of a block and from one inside it.
TEST(philox, seeded_draws_in_pieces_equal_one_call)
{
    constexpr std::int32_t total = 5000;
    const std::vector<std::vector<std::int32_t>> splits = {{1}, {3}, {4}, {5}, {1023}, {1024}, {1, 3, 4, 5, 1023, 1024}};
    for (const std::uint64_t start : {std::uint64_t{0}, std::uint64_t{6}}) {
        const std::vector<std::int32_t> whole = seeded(42, 9, 3, start, total);
        for (const std::vector<std::int32_t>& sizes : splits) {
            std::vector<std::int32_t> pieces(2 * static_cast<std::size_t>(total), -1);
            std::int32_t done = 0;
            for (std::size_t n = 0; done < total; ++n) {
                const std::int32_t size = std::min(sizes[n % sizes.size()], total - done);
                seeded_draws(42, 9, 3, start + static_cast<std::uint64_t>(done), size, pieces.data() + 2 * done);
                done += size;
            }
            EXPECT_EQ(pieces, whole) << "start " << start << ", first piece size " << sizes[0] << " of "
                                     << sizes.size();
        }
    }
}

// A count of zero or less writes nothing.
TEST(philox, seeded_draws_of_no_points_write_nothing)
{
    for (const std::int32_t count : {0, -1, -2147483647 - 1}) {
        std::int32_t guard[4] = {-7, -7, -7, -7};
        seeded_draws(0, 0, 0, 0, count, guard);
        EXPECT_EQ(guard[0], -7) << count;
        EXPECT_EQ(guard[3], -7) << count;
    }
}
