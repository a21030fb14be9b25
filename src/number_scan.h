// The one syntax for numbers in text: the numbers of the input file and the
// standard deviation typed as an answer are read by the same scan.
#ifndef BRELLUM_NUMBER_SCAN_H
#define BRELLUM_NUMBER_SCAN_H

// The most characters one number's text may have, leading sign not counted.
constexpr int number_text_limit = 349;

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
// Most texts convert by a fast route that is exact where it applies and
// hands every other text to convert_number_exact.
scan_outcome scan_number(const char** cursor, const char* end, double* value);

// The exact route, which the differential checks compare the fast one with:
// the nearest double to the unsigned number text [text, end) as scan_number
// consumed it (digits, point, exponent part); infinity above the range of
// doubles, a denormal or 0.0 below it.
double convert_number_exact(const char* text, const char* end);

#endif
