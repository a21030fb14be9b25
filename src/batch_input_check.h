// SPDX-License-Identifier: MIT
// brellum-batch's checked input: the mistakes that the dialogue tool's
// reader would pass over silently (a header, a comma, two numbers run
// together, a time without its amplitude, a one- or three-column file, more
// points than max_points) are found as the input is read, by the checked
// reader of history_io.h, whose input_check_data says what it found. Here:
// the check of an input held in memory, and the messages that place a
// mistake by line and column.
#ifndef BRELLUM_BATCH_INPUT_CHECK_H
#define BRELLUM_BATCH_INPUT_CHECK_H

#include <cstddef>
#include <cstdint>

#include "history_io.h"

// Checks the whole input [bytes, bytes + size): after skip_lines lines, every
// white-space separated text must be one whole number in the tool's syntax,
// at most 2 * max_points of them and an even count, and each line must hold
// an even count unless pairs_across_lines. A single Ctrl+Z as the very last
// byte ends the input (old DOS files). Returns true when there is no
// mistake; either way fills *check.
bool check_input_text(const char* bytes, std::size_t size, std::uint64_t skip_lines, bool pairs_across_lines,
                      input_check_data* check);

// For an odd line as read_checked_time_history notes it (the offset of the
// time without its amplitude, no count), finds the line's first number and
// its count of numbers in the input [bytes, bytes + size); else does nothing.
void find_odd_line(const char* bytes, std::size_t size, input_check_data* check);

// Writes the message of check's mistake on the input called name: its line
// (counted by line feeds from 1), its column in bytes from 1, and at most 20
// bytes of the text found, bytes outside '!' to '~' as \xHH.
void report_input_mistake(const char* name, const char* bytes, std::size_t size, const input_check_data& check);

#endif
