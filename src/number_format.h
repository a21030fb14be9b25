// SPDX-License-Identifier: MIT
// The one output number format: eight significant digits and a three-digit
// exponent, d.ddddddde+ddd.
#ifndef BRELLUM_NUMBER_FORMAT_H
#define BRELLUM_NUMBER_FORMAT_H

// Longest field format_number writes: a minus sign and 14 characters.
constexpr int number_field_limit = 15;

// Writes value as d.ddddddde+ddd (eight significant digits, three-digit
// exponent) into field, with a leading '-' for a negative value, and returns
// the length, 14 or 15. The digits come from the value's 17-digit form,
// rounded again to eight.
int format_number(double value, char* field);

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
