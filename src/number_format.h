// SPDX-License-Identifier: MIT
// The one output number format: eight significant digits and a three-digit
// exponent, d.ddddddde+ddd.
#ifndef BRELLUM_NUMBER_FORMAT_H
#define BRELLUM_NUMBER_FORMAT_H

#include <cstdint>

// Longest field format_number writes: a minus sign and 14 characters.
constexpr int number_field_limit = 15;

// Longest line format_line writes: two fields, two spaces, CR LF.
constexpr int line_limit = 2 * number_field_limit + 4;

// Writes value as d.ddddddde+ddd (eight significant digits, three-digit
// exponent) into field, with a leading '-' for a negative value, and returns
// the length, 14 or 15. The digits come from the value's 17-digit form,
// rounded again to eight.
int format_number(double value, char* field);

// The two routes of format_number for a finite, non-zero value, which the
// differential checks compare. The fast one returns 0 where it cannot decide
// (a denormal, or a value whose 17-digit form lies too close to a halfway
// point of the eighth digit); the exact one rounds the value's 17-digit form
// from the library's exact conversion.
int format_number_fast(double value, char* field);
int format_number_exact(double value, char* field);

// Writes one output line, time, a space, amplitude, a space, CR LF, at line
// and returns the end of what it wrote: at most 2 * number_field_limit + 4
// bytes, and no byte beyond them is touched. The same bytes as format_number
// for each field; most lines take the fast route whole, in a few wide stores.
char* format_line(double time, double amplitude, char* line);

// The line route of format_line, which the differential checks compare with
// the exact route: writes the line and returns its end where it decides
// both fields; otherwise returns nullptr and leaves line untouched. A field
// is not decided where it is zero, a denormal, infinite or NaN, where its
// value scaled to eight digits before the point lies within 2^-30 of a
// halfway point, and where its rounding carries into a ninth digit.
char* format_line_fast(double time, double amplitude, char* line);

// Writes count lines at out as format_line does, line i of time[i] and
// amplitude[i] + noise[i] (a NaN sum as with_x86_nan makes it), and returns
// the end of the last. It may also write the byte at that end: out needs
// room for count * line_limit + 1 bytes.
char* format_noisy_lines(const double* time, const double* amplitude, const double* noise, std::int32_t count,
                         char* out);

#endif
