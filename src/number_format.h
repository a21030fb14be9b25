// SPDX-License-Identifier: MIT
// The tools' number format: a number in exponent notation with a
// three-digit exponent, d.ddddddde+ddd with the tools' eight significant
// digits (format_number, the fast route most values take), or with any
// count of them from 1 to 17 (format_number_digits: brellum-batch's
// --digits N and libbrellum).
#ifndef BRELLUM_NUMBER_FORMAT_H
#define BRELLUM_NUMBER_FORMAT_H

// Longest field format_number writes: a minus sign and 14 characters.
constexpr int number_field_limit = 15;

// Writes value as d.ddddddde+ddd (eight significant digits, three-digit
// exponent) into field, with a leading '-' for a negative value, and returns
// the length, 14 or 15. The digits come from the value's 17-digit form,
// rounded again to eight.
int format_number(double value, char* field);

// Longest field format_number_digits writes: a minus sign, 17 digits, the
// point and e+ddd.
constexpr int digits_field_limit = 24;
constexpr int most_significant_digits = 17;

// Writes value with digits significant digits (1 to 17) into field, laid out
// as format_number lays out its eight: the first digit, a point and the rest
// (no point for one digit), e, a sign and a three-digit exponent, a leading
// '-' for a negative value; returns the length, at most digits_field_limit.
// The digits are the value's 17-digit form rounded half up at digit
// digits + 1, so that 8 gives format_number's text and 17 a text that reads
// back as the same double. Zero has digits zeros and no sign; infinities
// and NaNs are written as format_number writes them, whatever digits.
int format_number_digits(double value, int digits, char* field);

// The two routes of format_number for a finite, non-zero value, which the
// differential checks compare. The fast one is the line route's decision of
// one field: it returns 0 where it cannot decide (a denormal, a value whose
// 17-digit form lies too close to a halfway point of the eighth digit, a
// rounding that carries into a ninth digit); the exact one rounds the
// value's 17-digit form from the library's exact conversion
// (round_to_eight_digits_exact).
int format_number_fast(double value, char* field);
int format_number_exact(double value, char* field);

#endif
