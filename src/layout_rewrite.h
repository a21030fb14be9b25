// SPDX-License-Identifier: MIT
// The layout mode's noisy copy of a record read by layout_reading.h: the
// record's bytes with every noise field's text replaced by its value plus
// its noise, written with the record options' digits (or, with
// --keep-notation, in the notation of the text it replaces: padded to the
// text's width, or taking blanks before it while one stays, or where its
// field may grow, as wide as it needs); every other byte copied as it
// stands (skipped lines, the header, comments, the other columns,
// delimiters, blanks, line ends, a final Ctrl+Z). A regular file is read
// again, a block at a time, and held to its first reading.
#ifndef BRELLUM_LAYOUT_REWRITE_H
#define BRELLUM_LAYOUT_REWRITE_H

#include <cstdint>

#include "layout_reading.h"
#include "output_block.h"

// With --keep-notation: whether each noisy value (channel j's value i plus
// noise[j][i]) fits its field in its notation; false with *misfit at the
// first one in the input that does not. Where all fit, unchanged[j] is
// the count of channel j's values whose noisy text reads as the value it
// replaces (the noise lost below the notation's last digit).
bool find_notation_misfit(const layout_reading* reading, const double* const* noise, layout_misfit* misfit,
                          std::int32_t* unchanged);

// Writes the copy to out, channel j's noise being noise[j][0 .. value count
// - 1], and flushes out. False where a regular file read again did not give
// the bytes it gave before: errno is that of a failed read, or 0 where they
// changed (another count, another hash, or the file written since); the
// copy is then not whole. The reading's options and input must be as they
// were when it was read.
bool write_layout_output(layout_reading* reading, const double* const* noise, output_block* out);

#endif
