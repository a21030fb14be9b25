// SPDX-License-Identifier: MIT
// The counter-based source of seeded noise: the Philox4x64-10 generator of
// Salmon, Moraes, Dror and Shaw ("Parallel random numbers: as easy as 1, 2,
// 3", SC 2011), and the map from a seed, a realisation, a channel and a
// point to that point's two draws. Any point of any channel is reached at
// once, with no state carried from one point to the next, and the draws are
// the same on every target: whole 64-bit words, no bytes read as words.
#ifndef BRELLUM_PHILOX_H
#define BRELLUM_PHILOX_H

#include <cstdint>

// The 128-bit product of two 64-bit words, as its high and low halves.
struct wide_product {
    std::uint64_t high;
    std::uint64_t low;
};

// The product from four 32-bit by 32-bit products, for the compilers with no
// 128-bit integer (32-bit x86 and the 32-bit Windows build). Always built,
// so that the tests hold it to the native product where both exist.
inline wide_product multiply_wide_portable(std::uint64_t a, std::uint64_t b)
{
    const std::uint64_t a_low = a & 0xffffffffu;
    const std::uint64_t a_high = a >> 32;
    const std::uint64_t b_low = b & 0xffffffffu;
    const std::uint64_t b_high = b >> 32;
    const std::uint64_t low_low = a_low * b_low;
    const std::uint64_t low_high = a_low * b_high;
    const std::uint64_t high_low = a_high * b_low;
    const std::uint64_t high_high = a_high * b_high;
    // The middle column: each term is below 2^32, so the sum of three fits
    // in 64 bits and its upper half is the carry into the high word.
    const std::uint64_t middle = (low_low >> 32) + (low_high & 0xffffffffu) + (high_low & 0xffffffffu);
    return {high_high + (low_high >> 32) + (high_low >> 32) + (middle >> 32),
            (middle << 32) | (low_low & 0xffffffffu)};
}

#if defined(__SIZEOF_INT128__)
// One instruction on the 64-bit targets. __extension__ keeps -Wpedantic
// quiet about the compiler's own type.
__extension__ typedef unsigned __int128 brellum_uint128;

inline wide_product multiply_wide_native(std::uint64_t a, std::uint64_t b)
{
    const brellum_uint128 product = static_cast<brellum_uint128>(a) * b;
    return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
}

inline wide_product multiply_wide(std::uint64_t a, std::uint64_t b)
{
    return multiply_wide_native(a, b);
}
#else
inline wide_product multiply_wide(std::uint64_t a, std::uint64_t b)
{
    return multiply_wide_portable(a, b);
}
#endif

// The generator's round multipliers and the Weyl steps its key takes between
// rounds, as the paper gives them.
constexpr std::uint64_t philox_multiplier_0 = 0xD2E7470EE14C6C93u;
constexpr std::uint64_t philox_multiplier_1 = 0xCA5A826395121157u;
constexpr std::uint64_t philox_weyl_0 = 0x9E3779B97F4A7C15u;
constexpr std::uint64_t philox_weyl_1 = 0xBB67AE8584CAA73Bu;

// Philox4x64-10: the block out[0 .. 3] of the counter counter[0 .. 3] under
// the key key[0 .. 1], word 0 of each first. A pure function of its inputs;
// out may overlap counter or key.
void philox4x64_10(const std::uint64_t counter[4], const std::uint64_t key[2], std::uint64_t out[4]);

// The draws of seeded noise. Realisation K of seed S has the key (S, K);
// point i of channel j takes word i % 4 of the block of the counter
// (i / 4, j, 0, 0). Of that word x, the magnitude draw is bits 49 to 63
// (x >> 49) and the sign draw bits 34 to 48 ((x >> 34) & 0x7fff), each a
// whole number from 0 to 32767, as the classic generator's draws are.
//
// Writes draws[0 .. 2 * count - 1] for the points first_point ..
// first_point + count - 1 of the channel: the magnitude draw, then the sign
// draw, of each point in turn. Any first point and any split of a run into
// pieces give the same draws. Point numbers are taken modulo 2^64; the tool
// keeps realisations below 2^32, but any 64-bit key word is accepted. A
// count of zero or less writes nothing. Cannot fail.
void seeded_draws(std::uint64_t seed, std::uint64_t realisation, std::uint64_t channel, std::uint64_t first_point,
                  std::int32_t count, std::int32_t* draws);

#endif
