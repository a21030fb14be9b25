// SPDX-License-Identifier: MIT
#include "philox.h"

namespace {

// The four words of a block on their way through the rounds, and the
// blocks made side by side; passed and returned by value, never through a
// pointer that might alias, so that the compilers keep them in registers.
struct philox_words {
    std::uint64_t x0, x1, x2, x3;
};

constexpr int lanes = 4;

struct philox_lanes {
    philox_words block[lanes];
};

constexpr int philox_rounds = 10;

// One round with the round's key k0, k1: the first and third words are
// each multiplied by their constant; the low halves become the new second
// and fourth words, the high halves, each mixed with the key and the other
// pair's untouched word, the new first and third.
inline philox_words philox_round(philox_words x, std::uint64_t k0, std::uint64_t k1)
{
    const wide_product p0 = multiply_wide(philox_multiplier_0, x.x0);
    const wide_product p1 = multiply_wide(philox_multiplier_1, x.x2);
    return {p1.high ^ x.x1 ^ k0, p1.low, p0.high ^ x.x3 ^ k1, p0.low};
}

// The ten rounds on lanes blocks under one key, the key moved on by one
// Weyl step, modulo 2^64, between rounds. A block is a chain of rounds,
// each waiting on the last one's two multiplies; independent chains beside
// it keep the multiplier busy through the wait: on a 64-bit x86, four lanes
// took about a sixth less time a point than one. Unrolled (clang reads
// g++'s pragma too): g++ -O2 leaves the loops rolled and keeps the words
// in memory across them, which takes nearly twice the time.
inline philox_lanes ten_rounds_of_lanes(philox_lanes x, std::uint64_t k0, std::uint64_t k1)
{
#pragma GCC unroll 10
    for (int round = 0; round < philox_rounds; ++round) {
#pragma GCC unroll 4
        for (int l = 0; l < lanes; ++l) {
            x.block[l] = philox_round(x.block[l], k0, k1);
        }
        k0 += philox_weyl_0;
        k1 += philox_weyl_1;
    }
    return x;
}

// The two draws of a point whose block word is x.
inline void point_draws(std::uint64_t x, std::int32_t* to)
{
    to[0] = static_cast<std::int32_t>(x >> 49);
    to[1] = static_cast<std::int32_t>((x >> 34) & 0x7fffu);
}

}  // namespace

void philox4x64_10(const std::uint64_t counter[4], const std::uint64_t key[2], std::uint64_t out[4])
{
    // The rounds as the paper gives them, one block alone; the tests hold
    // seeded_draws' lanes of blocks to it.
    philox_words x = {counter[0], counter[1], counter[2], counter[3]};
    std::uint64_t k0 = key[0];
    std::uint64_t k1 = key[1];
    for (int round = 0; round < philox_rounds; ++round) {
        x = philox_round(x, k0, k1);
        k0 += philox_weyl_0;
        k1 += philox_weyl_1;
    }
    out[0] = x.x0;
    out[1] = x.x1;
    out[2] = x.x2;
    out[3] = x.x3;
}

void seeded_draws(std::uint64_t seed, std::uint64_t realisation, std::uint64_t channel, std::uint64_t first_point,
                  std::int32_t count, std::int32_t* draws)
{
    std::uint64_t point = first_point;
    std::int32_t done = 0;
    while (done < count) {
        // The block of the next point and the lanes - 1 after it: up to
        // 4 * lanes points, less the words before the next point in its
        // block.
        const std::uint64_t first_block = point / 4;
        philox_lanes x;
        for (int l = 0; l < lanes; ++l) {
            x.block[l] = {first_block + static_cast<std::uint64_t>(l), channel, 0, 0};
        }
        x = ten_rounds_of_lanes(x, seed, realisation);
        std::uint64_t words[4 * lanes];
        for (int l = 0; l < lanes; ++l) {
            words[4 * l] = x.block[l].x0;
            words[4 * l + 1] = x.block[l].x1;
            words[4 * l + 2] = x.block[l].x2;
            words[4 * l + 3] = x.block[l].x3;
        }
        const std::int32_t offset = static_cast<std::int32_t>(point % 4);
        std::int32_t take = count - done;
        if (take > 4 * lanes - offset) {
            take = 4 * lanes - offset;
        }
        // Past point 2^64 - 1 the points start again at 0, whose block is
        // block 0, not the one after the last lane's.
        const std::uint64_t before_wrap = 0 - point;
        if (before_wrap != 0 && before_wrap < static_cast<std::uint64_t>(take)) {
            take = static_cast<std::int32_t>(before_wrap);
        }
        std::int32_t* to = draws + 2 * static_cast<std::int64_t>(done);
        for (std::int32_t k = 0; k < take; ++k) {
            point_draws(words[offset + k], to + 2 * k);
        }
        done += take;
        point += static_cast<std::uint64_t>(take);
    }
}
