// SPDX-License-Identifier: MIT
// Random number texts shared by the unit tests and the differential
// checker, so that both draw from the same shapes: decimal texts of every
// kind, and texts shaped like the word route's short forms and just outside
// them. Each takes the generator it draws from and writes at most 48 bytes.
#ifndef BRELLUM_NUMBER_SAMPLES_H
#define BRELLUM_NUMBER_SAMPLES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>

// A decimal text of 1 to 19 digits with the point anywhere (or nowhere) and
// an exponent part of varied size, or none.
inline std::size_t random_decimal_text(std::mt19937_64& generator, char* text)
{
    std::size_t n = 0;
    if (generator() % 4 == 0) {
        text[n++] = '-';
    }
    const int digit_count = 1 + static_cast<int>(generator() % 19);
    const int point = static_cast<int>(generator() % static_cast<std::uint64_t>(digit_count + 2)) - 1;
    const int style = static_cast<int>(generator() % 8);
    for (int i = 0; i < digit_count; ++i) {
        if (i == point) {
            text[n++] = '.';
        }
        int digit = static_cast<int>(generator() % 10);
        if (style == 0 && i > 0) {
            digit = generator() % 4 == 0 ? static_cast<int>(generator() % 10) : (generator() % 2 ? 0 : 9);
        }
        text[n++] = static_cast<char>('0' + digit);
    }
    if (point == digit_count) {
        text[n++] = '.';
    }
    const int exponent_kind = static_cast<int>(generator() % 4);
    if (exponent_kind != 0) {
        int bound = exponent_kind == 1 ? 25 : exponent_kind == 2 ? 60 : 340;
        const int exponent = static_cast<int>(generator() % static_cast<std::uint64_t>(2 * bound + 1)) - bound;
        n += static_cast<std::size_t>(std::snprintf(text + n, 16, "e%+d", exponent));
    }
    return n;
}

inline char random_digit(std::mt19937_64& generator, int style)
{
    switch (style) {
    case 0: return '0';
    case 1: return '9';
    default: return static_cast<char>('0' + generator() % 10);
    }
}

// A text shaped like the short forms and just outside them: 0 to 9 digits
// before the point, 0 to 18 after it, exponents of 0 to 5 digits, signs,
// points and markers alone.
inline std::size_t random_short_form(std::mt19937_64& generator, char* text)
{
    std::size_t n = 0;
    const int sign = static_cast<int>(generator() % 4);
    if (sign == 1) {
        text[n++] = '-';
    } else if (sign == 2) {
        text[n++] = '+';
    }
    const int style = static_cast<int>(generator() % 5);
    const int integer_digits = static_cast<int>(generator() % 10);
    for (int i = 0; i < integer_digits; ++i) {
        text[n++] = random_digit(generator, style);
    }
    if (generator() % 4 != 0) {
        text[n++] = '.';
        const int fraction_digits = static_cast<int>(generator() % 19);
        for (int i = 0; i < fraction_digits; ++i) {
            text[n++] = random_digit(generator, style);
        }
    }
    if (generator() % 2 == 0) {
        text[n++] = generator() % 2 ? 'e' : 'E';
        const int exponent_sign = static_cast<int>(generator() % 3);
        if (exponent_sign != 0) {
            text[n++] = exponent_sign == 1 ? '-' : '+';
        }
        const int exponent_digits = static_cast<int>(generator() % 6);
        for (int i = 0; i < exponent_digits; ++i) {
            text[n++] = static_cast<char>('0' + generator() % (i == 0 ? 4 : 10));
        }
    }
    return n;
}

#endif
