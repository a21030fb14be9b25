// SPDX-License-Identifier: MIT
// brellum-batch's checked input: the mistakes that the dialogue tool's
// reader would pass over silently (a header, a comma, two numbers run
// together, a time without its amplitude, a file of one, three or four
// columns, more points than max_points) are found as the input is read, by
// the checked reader of history_io.h, whose input_check_data says what it
// found. Here: the check of an input held in memory, and the messages that
// place a mistake by line and column and say what to do about it.
#ifndef BRELLUM_BATCH_INPUT_CHECK_H
#define BRELLUM_BATCH_INPUT_CHECK_H

#include <cstddef>
#include <cstdint>

#include "history_io.h"

// Checks the whole input [bytes, bytes + size): after skip_lines lines, every
// white-space separated text must be one whole number in the tool's syntax,
// at most 2 * max_points of them and an even count, and each line must hold
// one pair or none unless pairs_across_lines (then the count alone must be
// even). Lines end at LF, CR LF or a lone CR. A single Ctrl+Z as the very
// last byte ends the input (old DOS files). Returns true when there is no
// mistake; either way fills *check.
bool check_input_text(const char* bytes, std::size_t size, std::uint64_t skip_lines, bool pairs_across_lines,
                      input_check_data* check);

// For a line that is not one pair as read_checked_time_history notes it (a
// number on the line, no count), finds the line's first number and its
// count of numbers in the input [bytes, bytes + size); else does nothing.
void place_line_mistake(const char* bytes, std::size_t size, input_check_data* check);

// Writes the message of check's mistake on the input called name: its line
// (counted from 1 by line ends: LF, CR LF or a lone CR), its column in bytes
// from 1, at most 20 bytes of the text found (to the end of its line; bytes
// outside ' ' to '~' as \xHH) and, where the bytes show it, what to do: a
// header before the first numbers is skipped with --skip-lines N; a first
// line of numbers that is not one pair shows the file's columns.
void report_input_mistake(const char* name, const char* bytes, std::size_t size, const input_check_data& check);

#endif
