// SPDX-License-Identifier: MIT
// One number's text and its record: the one recogniser of the whole number
// syntax, a byte at a time. Every text the word route does not read whole
// is recognised here (the byte route of scan_number), and so are the short
// forms that the word route's one exact operation cannot convert; the
// record is what convert_number_exact (number_exact.h) takes.
#ifndef BRELLUM_NUMBER_TEXT_H
#define BRELLUM_NUMBER_TEXT_H

#include <cstdint>

// The most characters one number's text may have, leading sign not counted.
constexpr int number_text_limit = 349;

// 19 digits always fit in 64 bits.
constexpr int number_mantissa_digits = 19;

// One number's text as the byte route recognises it, the sign left out:
// [start, stop) is the text (digits, point, exponent part), and its value
// is mantissa * 10^(exponent - fraction_digits), exact while
// significant_digits <= number_mantissa_digits.
struct number_text {
    const char* start;
    const char* stop;
    std::uint64_t mantissa;  // the first 19 significant digits
    int significant_digits;  // digits from the first non-zero one on
    int fraction_digits;     // digits after the point, leading zeros too
    int exponent;            // the exponent part, capped far outside any double
};

// The record of the unsigned number text from text on (digits, point,
// exponent part), at most number_text_limit characters and none at or
// after end. Its stop is where scan_number stops after a sign; a text with
// no digit is no number (stop at text, or just past a lone point).
number_text recognise_number_text(const char* text, const char* end);

#endif
