// SPDX-License-Identifier: MIT
// brellum-batch's checked input: the mistakes that the dialogue tool's
// reader would pass over silently (a header, a comma, two numbers run
// together, a time without its amplitude, a one- or three-column file, more
// points than max_points) are found as the input is read.
#ifndef BRELLUM_BATCH_INPUT_CHECK_H
#define BRELLUM_BATCH_INPUT_CHECK_H

#include <cstddef>
#include <cstdint>

enum input_mistake_kind {
    no_mistake,
    mistake_not_a_number,       // text where a number is due
    mistake_numbers_run_together,  // a number followed by something else than white space
    mistake_number_too_long,    // a number text past number_text_limit characters
    mistake_too_many_points,    // a time past max_points points
    mistake_odd_line,           // a line with an odd count of numbers
    mistake_odd_count,          // the last time has no amplitude
};

// The outcome of the check: where the numbers to read lie, or the mistake.
struct input_check_data {
    input_mistake_kind mistake;
    std::size_t mistake_offset;   // where the text of the mistake begins
    std::uint64_t line_numbers;   // for mistake_odd_line: the line's count
    std::size_t read_from;        // the first byte after the skipped lines
    std::size_t read_to;          // the end, before a final Ctrl+Z
    std::uint64_t number_count;   // numbers in [read_from, read_to); after a mistake,
                                  // the numbers read before it
};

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
