// SPDX-License-Identifier: MIT
// A double and its 64 bits, one for the other, the same on every processor:
// the sign in bit 63, the biased exponent in bits 52 to 62, the fraction
// below; and the one NaN the tool writes, x86's, made the same everywhere.
// Used by the number routes, the noise, the tests, the checkers and the
// fuzzers.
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

// An invalid operation (0 times infinity, infinity minus infinity) yields a
// NaN whose bits differ between processors: x86 sets the sign bit, ARM, s390x
// and others clear it, and the written text differs with it. The tool keeps
// x86's NaN, sign and quiet bit set and every other fraction bit clear, on
// every processor, so the output bytes are the same everywhere. Every step
// that can yield a NaN passes its result through here.
constexpr std::uint64_t x86_invalid_nan_bits = 0xfff8000000000000u;

inline double with_x86_nan(double value)
{
    // A branch and a copy of the bits, not a select: on 32-bit x86 a select
    // of doubles may become the x87 unit's fcmov.
    if (value != value) {
        std::memcpy(&value, &x86_invalid_nan_bits, sizeof value);
    }
    return value;
}

#endif
