// SPDX-License-Identifier: MIT
// The line format: the writer's lines, time, a space, amplitude, a space,
// CR LF, each field as format_number writes it. Most lines take the line
// route whole, two fields in a few wide stores.
#ifndef BRELLUM_LINE_FORMAT_H
#define BRELLUM_LINE_FORMAT_H

#include <cstdint>

#include "number_format.h"

// Longest line format_line writes: two fields, two spaces, CR LF.
constexpr int line_limit = 2 * number_field_limit + 4;

// Writes one output line, time, a space, amplitude, a space, CR LF, at line
// and returns the end of what it wrote: at most line_limit bytes, and no
// byte beyond them is touched. The same bytes as format_number for each
// field; most lines take the fast route whole, in a few wide stores.
char* format_line(double time, double amplitude, char* line);

// The line route of format_line, which the differential checks compare with
// the exact route: writes the line and returns its end where it decides
// both fields; otherwise returns nullptr and leaves line untouched. A field
// is not decided where it is zero, a denormal, infinite or NaN, where its
// value scaled to eight digits before the point lies within 2^-30 of a
// halfway point, and where its rounding carries into a ninth digit.
char* format_line_fast(double time, double amplitude, char* line);

// Where times written with digits significant digits first lose a
// difference: the smallest i with time[i] != time[i + 1] whose texts are
// the same (absolute time stamps of ten digits written with the tools'
// eight), or -1 where none.
std::int64_t first_time_collision(const double* time, std::int64_t count, int digits);

// Writes count lines at out as format_line does, line i of time[i] and
// amplitude[i] + noise[i] (a NaN sum as with_x86_nan makes it), and returns
// the end of the last. It may also write the byte at that end: out needs
// room for count * line_limit + 1 bytes.
char* format_noisy_lines(const double* time, const double* amplitude, const double* noise, std::int32_t count,
                         char* out);

#endif
