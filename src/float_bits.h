// SPDX-License-Identifier: MIT
// A double and its 64 bits, one for the other, the same on every processor:
// the sign in bit 63, the biased exponent in bits 52 to 62, the fraction
// below. Used by the number routes, the tests, the checkers and the fuzzers.
#ifndef BRELLUM_FLOAT_BITS_H
#define BRELLUM_FLOAT_BITS_H

#include <cstdint>
#include <cstring>

inline std::uint64_t bits_of(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline double from_bits(std::uint64_t bits)
{
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

#endif
