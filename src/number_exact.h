// SPDX-License-Identifier: MIT
// The exact conversions, reading and writing: where every fast route hands
// off what it cannot decide, and what the checks hold the fast routes to.
#ifndef BRELLUM_NUMBER_EXACT_H
#define BRELLUM_NUMBER_EXACT_H

#include <cstdint>

#include "number_text.h"

// A mantissa of at most 2^53 is a double exactly.
constexpr std::uint64_t exact_mantissa_limit = std::uint64_t{1} << 53;

// Every power of ten up to 10^22 is a double exactly (5^22 < 2^53).
constexpr double exact_powers_of_ten[23] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// One multiplication or division by an exact power of ten: for a mantissa
// of at most 2^53, a double exactly, and a power of at most 22 either way,
// rounded once, it gives the nearest double. A zero mantissa gives zero
// whatever the power, so that it is tested only where the power is out of
// reach. False where one operation cannot give the nearest double. The word
// routes call it for every number, so it is inlined into their loops.
inline bool scale_by_power_of_ten(std::uint64_t mantissa, int power, double* value)
{
    // Every caller's mantissa is at most 2^53, so the signed conversion is
    // exact; the unsigned one would, on 32-bit x86, add 2^64 on the x87 unit.
    const double m = static_cast<double>(static_cast<std::int64_t>(mantissa));
    if (power >= 0 && power <= 22) {
        *value = m * exact_powers_of_ten[power];
        return true;
    }
    if (power < 0 && power >= -22) {
        *value = m / exact_powers_of_ten[-power];
        return true;
    }
    if (mantissa == 0) {
        *value = 0.0;  // all digits zero: zero whatever the exponent
        return true;
    }
    return false;
}

// The nearest double to the number text: by one exact operation where that
// gives it, else by a correctly rounding conversion of the span; infinity
// above the range of doubles, a denormal or 0.0 below it.
double convert_number_exact(const number_text& text);

// A short form that the word route's one exact operation cannot convert (a
// power of ten past 22, a mantissa past 2^53): the text [text, text +
// length), its sign left out, recognised by the byte route and converted
// exactly. Rare, and kept out of the word routes' loops.
double convert_short_form_exact(const char* text, int length);

// A finite, non-zero value's 17-digit form: its 17 significant digits,
// '0' to '9', correctly rounded from the exact value, and the decimal
// exponent of the first. The sign is not looked at.
struct seventeen_digit_form {
    char digits[17];
    int exponent;
};
seventeen_digit_form seventeen_digits_exact(double value);

// The two routes behind convert_number_exact and seventeen_digits_exact,
// which the build chooses between (BRELLUM_PORTABLE_NUMBERS): the standard
// library's from_chars and to_chars, where it has them for doubles
// (BRELLUM_LIBRARY_NUMBERS), and our own, built everywhere, for a library
// without them (emscripten's): fast_float's reading and an exact printing
// of the double's binary value. Both give the same double and the same
// digits for every input; the tests hold each to the other.
double convert_number_portable(const number_text& text);
seventeen_digit_form seventeen_digits_portable(double value);
#if BRELLUM_LIBRARY_NUMBERS
double convert_number_library(const number_text& text);
seventeen_digit_form seventeen_digits_library(double value);
#endif

// A finite, non-zero value's field digits: its 17-digit form (rounded to
// nearest from the exact value) rounded again at the ninth digit, half up,
// as eight digits from 10^7 to 10^8 - 1 and the decimal exponent of the
// first. The sign is not looked at.
struct eight_digits {
    std::uint32_t digits;
    int exponent;
};
eight_digits round_to_eight_digits_exact(double value);

#endif
