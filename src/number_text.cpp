// SPDX-License-Identifier: MIT
// recognise_number_text: a byte at a time, [digits][.digits][e[+-]digits],
// at most number_text_limit characters. It fills the record once (the span,
// the first 19 significant digits, the count of fraction digits, the
// exponent) for the exact conversion to take.
#include "number_text.h"

#include <cstdint>

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

static void take_digit(number_text* text, char c)
{
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (text->significant_digits > 0 || d != 0) {
        if (text->significant_digits < number_mantissa_digits) {
            text->mantissa = text->mantissa * 10 + d;
        }
        ++text->significant_digits;
    }
}

number_text recognise_number_text(const char* text, const char* end)
{
    number_text record{text, text, 0, 0, 0, 0};
    // Every character after the sign counts against the limit; the byte that
    // would come after the 349th stays in the stream.
    const char* const limit = end - text > number_text_limit ? text + number_text_limit : end;
    const char* p = text;
    bool has_digit = false;
    for (; p < limit && is_digit(*p); ++p) {
        take_digit(&record, *p);
        has_digit = true;
    }
    if (p < limit && *p == '.') {
        const char* const fraction = ++p;
        for (; p < limit && is_digit(*p); ++p) {
            take_digit(&record, *p);
        }
        record.fraction_digits = static_cast<int>(p - fraction);
        has_digit = has_digit || p != fraction;
    }
    if (has_digit && p < limit && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative_exponent = false;
        if (p < limit && (*p == '+' || *p == '-')) {
            negative_exponent = *p == '-';
            ++p;
        }
        for (; p < limit && is_digit(*p); ++p) {
            // A million is far past any double's range; stopping there keeps
            // the sum with the fraction digits (at most 349) from overflowing.
            if (record.exponent < 1000000) {
                record.exponent = record.exponent * 10 + (*p - '0');
            }
        }
        if (negative_exponent) {
            record.exponent = -record.exponent;
        }
    }
    record.stop = p;
    return record;
}
