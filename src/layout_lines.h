// SPDX-License-Identifier: MIT
// The checks of a record's lines in the layout mode, a block of lines at a
// time: the skipped lines (and an .AT2 header's NPTS), the first line's
// columns, then each line's fields, its noise fields read as values with
// where their texts lie, and the templates that lines of one shape leave.
// The walk's place carries on from one block's lines to the next in the
// reading (layout_state.h); layout_reading.h gives the lines.
#ifndef BRELLUM_LAYOUT_LINES_H
#define BRELLUM_LAYOUT_LINES_H

#include <cstddef>

#include "layout_state.h"

// The reading's walk at its start, for an input of about size bytes (a
// hint, for the room the values are given: more may come).
void start_layout_walk(layout_reading* reading, std::size_t size);

// Frees the channels' arrays (the reading may start again after it).
void free_layout_channels(layout_reading* reading);

// Checks the lines in hand (reading->text), which end at a line end or at
// the input's end, and reads their values; false with *check filled at the
// first mistake, or with layout_out_of_memory where the memory for a value
// cannot be had.
bool check_layout_lines(layout_reading* reading, layout_check_data* check);

// After the last lines: a header that --header wants, and an .AT2 record's
// count of values. False with *check filled at a mistake; *check says
// layout_no_mistake otherwise.
bool check_layout_end(layout_reading* reading, layout_check_data* check);

#endif
