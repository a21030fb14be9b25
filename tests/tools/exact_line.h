// SPDX-License-Identifier: MIT
// The output line as the exact route writes it, which the unit tests and the
// differential checker compare the line routes with.
#ifndef BRELLUM_EXACT_LINE_H
#define BRELLUM_EXACT_LINE_H

#include <cstddef>

#include "number_format.h"

// Writes time, a space, amplitude, a space, CR LF at line (at most
// line_limit bytes, see history_io.h) and returns the length:
// format_number_exact for a finite, non-zero value, format_number's fixed
// texts for the others.
inline std::size_t exact_line(double time, double amplitude, char* line)
{
    char* out = line;
    for (const double value : {time, amplitude}) {
        const bool finite_non_zero = value == value && value != 0.0 && value - value == 0.0;
        out += finite_non_zero ? format_number_exact(value, out) : format_number(value, out);
        *out++ = ' ';
    }
    *out++ = '\r';
    *out++ = '\n';
    return static_cast<std::size_t>(out - line);
}

#endif
