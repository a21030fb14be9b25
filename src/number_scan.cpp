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
// byte route's record and the exact conversion (convert_short_form_exact,
// number_exact.cpp).
//
// The byte route (recognise_number_text, number_text.cpp) is the one
// recogniser of the whole syntax, a byte at a time: it fills the number's
// record once (the span, the first 19 significant digits, the fraction
// digits, the exponent), and convert_number_exact (number_exact.cpp) takes
// that record: the one exact operation where it gives the nearest double,
// else the span to the build's exact reading (the standard library's
// from_chars, or fast_float's where the library has none).
// Both routes give the same bits and stop at the same byte; the
// differential checks hold them to it.
#include "number_scan.h"

#include <cstddef>

#include "number_exact.h"
#include "number_scan_inline.h"
#include "number_text.h"

// ------------------------------------------------------------ the scan

// The word route on the text at p, where no white space comes first, as
// read_word_number; on true, *stop and *value are set.
static BRELLUM_INLINE bool scan_words(const char* p, const char* end, const char** stop, double* value)
{
    if (end - p <= word_route_reach) {
        return false;  // too near the end of the input: room for the sign too
    }
    word_number number;
    if (!read_word_number(p, classify_bytes(p), &number)) {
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
