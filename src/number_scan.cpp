// SPDX-License-Identifier: MIT
// scan_number: the word route for the short forms, the byte route for every
// other text.
//
// The word route (number_scan_inline.h) classifies the 32 bytes from a
// number's first character at once and reads a short form whole: at most 7
// digits before the point, 16 in all, an exponent of 1 to 3 digits, ended by
// a byte that cannot continue a number, with more than word_route_reach
// bytes of input left. Its digits become a mantissa below 10^16 and its
// value one exact multiplication or division by a power of ten of at most
// 22 (scale_by_power_of_ten). It hands off every other text, and a text near
// the end of the input, to the byte route, having changed nothing; a short
// form whose mantissa passes 2^53 or whose power passes 22 it hands to the
// byte route's record and the exact conversion (convert_short_form_exact).
//
// The byte route (recognise_number_text) is the one recogniser of the whole
// syntax, a byte at a time: it fills the number's record once (the span, the
// first 19 significant digits, the fraction digits, the exponent), and
// convert_number_exact (number_exact.cpp) takes that record: the one exact
// operation where it gives the nearest double, else the span to from_chars.
// Both routes give the same bits and stop at the same byte; the
// differential checks hold them to it.
#include "number_scan.h"

#include <cassert>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "number_exact.h"
#include "number_scan_inline.h"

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

// ------------------------------------------------------- the byte route
//
// The one recogniser of the whole syntax, a byte at a time: every text the
// word routes do not read whole comes here, and so do the short forms that
// their one exact operation cannot convert.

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

// A short form that one exact operation cannot convert (a power of ten past
// 22, a mantissa past 2^53): its record from the byte route, converted
// exactly. Rare, and kept out of the word routes' loops.
BRELLUM_NOINLINE double convert_short_form_exact(const char* text, int length)
{
    return convert_number_exact(recognise_number_text(text, text + length));
}

// ------------------------------------------------------------ the scan

// The word route on the text at p, where no white space comes first, as
// learn_masked_words; on true, *stop and *value are set.
static BRELLUM_INLINE bool scan_words(const char* p, const char* end, const char** stop, double* value)
{
    if (end - p <= word_route_reach) {
        return false;  // too near the end of the input: room for the sign too
    }
    word_number number;
    if (!learn_masked_words(p, classify_bytes(p), &number)) {
        return false;
    }
    *stop = p + number.length;
    *value = with_sign(read_short_form(p + number.text_at, number.shape), number.sign_bit);
    return true;
}

// The byte route from p, past any white space; kept out of line, so that
// the word route's registers stay free.
BRELLUM_NOINLINE static scan_outcome scan_bytes(const char** cursor, const char* p, const char* end, double* value);

scan_outcome scan_number(const char** cursor, const char* end, double* value)
{
    const char* const p = skip_white_space(*cursor, end);
    if (scan_words(p, end, cursor, value)) {
        return number_read;
    }
    return scan_bytes(cursor, p, end, value);
}

bool scan_number_by_words(const char** cursor, const char* end, double* value)
{
    return scan_words(skip_white_space(*cursor, end), end, cursor, value);
}

scan_outcome scan_number_by_bytes(const char** cursor, const char* end, double* value)
{
    return scan_bytes(cursor, skip_white_space(*cursor, end), end, value);
}

static scan_outcome scan_bytes(const char** cursor, const char* p, const char* end, double* value)
{
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    const number_text text = recognise_number_text(p, end);
    *cursor = text.stop;
    if (text.stop == p || (text.stop - p == 1 && *p == '.')) {
        return no_number;  // no digit: a lone sign or point stays consumed
    }
    const double magnitude = convert_number_exact(text);
    *value = negative ? -magnitude : magnitude;
    return number_read;
}
