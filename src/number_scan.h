// SPDX-License-Identifier: MIT
// The one syntax for numbers in text: the numbers of the input file and the
// standard deviation typed as an answer are read by the same scan.
#ifndef BRELLUM_NUMBER_SCAN_H
#define BRELLUM_NUMBER_SCAN_H

#include "number_text.h"

enum scan_outcome { no_number, number_read };

// True for the six white-space bytes: space, tab, LF, VT, FF and CR.
inline bool is_white_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads one number from the text [*cursor, end), where end is the end of the
// input. Skips white space, then consumes [+-]digits[.digits][e[+-]digits]
// (at least one digit before the exponent; 349 characters at most after the
// sign) and leaves *cursor after what it consumed, also when it fails: a lone
// sign or point stays consumed. On number_read, *value is the nearest double,
// an infinity or a signed zero where the value is out of range.
// Most numbers in a file take the word route, which reads a short form (at
// most 7 digits before the point, 16 in all, an exponent of 1 to 3 digits)
// followed by white space or another byte that cannot continue a number,
// where at least 33 bytes of text are left; every other text takes the byte
// route. Both give the same result.
scan_outcome scan_number(const char** cursor, const char* end, double* value);

// The two routes of scan_number, which the differential checks compare. The
// word route returns true where it read a number, with *cursor and *value as
// scan_number sets them, and false, changing nothing, where it hands off.
// The byte route reads every text: its record (recognise_number_text), by
// convert_number_exact.
bool scan_number_by_words(const char** cursor, const char* end, double* value);
scan_outcome scan_number_by_bytes(const char** cursor, const char* end, double* value);

#endif
