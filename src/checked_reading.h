// SPDX-License-Identifier: MIT
// The checked reading: brellum-batch's reading of the input, the same reader
// with the checks made as it reads. The mistakes that the dialogue tool's
// reader would pass over silently (a header, a comma, two numbers run
// together, a time without its amplitude, a file of one, three or four
// columns, more points than max_points) are found and placed by their
// offset in the input; the messages that place them by line and column are
// brellum-batch's (batch_input_mistakes.h).
#ifndef BRELLUM_CHECKED_READING_H
#define BRELLUM_CHECKED_READING_H

#include <cstddef>
#include <cstdint>

#include "input_block.h"
#include "pair_scan.h"

// A byte 26 (Ctrl+Z) as the very last byte ends the input (old DOS files).
constexpr char ctrl_z = '\x1a';

// A '#' at the start of a line or after white space begins a comment, which
// runs to the end of its line and is passed over like white space (it never
// ends the line itself). A '#' right after other text is part of that text.
constexpr char comment_mark = '#';

// UTF-8's byte-order mark, which some programs write at the start of a text
// file: at the input's very start it says only that the text is UTF-8, and
// brellum-batch's readings pass it over (the dialogue tool reads it as text
// that is not a number). Columns on the first line still count its bytes.
constexpr char byte_order_mark[] = "\xEF\xBB\xBF";
constexpr std::size_t byte_order_mark_size = sizeof byte_order_mark - 1;

// offset, or the byte after the mark where offset is the input's start and
// [bytes, bytes + size) begins with it.
inline std::size_t after_byte_order_mark(const char* bytes, std::size_t size, std::size_t offset)
{
    return offset == 0 && size >= byte_order_mark_size && bytes[0] == byte_order_mark[0] &&
                   bytes[1] == byte_order_mark[1] && bytes[2] == byte_order_mark[2]
               ? byte_order_mark_size
               : offset;
}

enum input_mistake_kind {
    no_mistake,
    mistake_not_a_number,          // text where a number is due
    mistake_numbers_run_together,  // a number followed by something else than white space
    mistake_number_too_long,       // a number text past number_text_limit characters
    mistake_too_many_points,       // a time past max_points points
    mistake_line_not_a_pair,       // a line with another count of numbers than two
    mistake_odd_count,             // the last time has no amplitude
};

// The outcome of the check: where the numbers to read lie, or the mistake.
struct input_check_data {
    input_mistake_kind mistake;
    std::size_t mistake_offset;   // where the text of the mistake begins
    std::uint64_t line_numbers;   // for mistake_line_not_a_pair: the line's count
    std::size_t read_from;        // the first byte after the skipped lines
    std::size_t read_to;          // the end, before a final Ctrl+Z
    std::uint64_t number_count;   // numbers in [read_from, read_to); after a mistake,
                                  // the numbers read before it
};

// Reads the input from the cursor on into points, from its first entry,
// checking it: after skip_lines lines, every white-space separated text
// outside comments must be one whole number in the tool's syntax, at most 2 * capacity of
// them (the tools' capacity is max_points) and an even count, and each line
// must hold one pair or none unless pairs_across_lines (then the count alone
// must be even). A line ends at a line feed, a carriage return and line
// feed, or a carriage return alone. A single Ctrl+Z as the very last byte
// ends the input. Fills check (the mistake and its offset from the input's
// first byte, or the span read and its count of numbers) and points (count
// the pairs read); true when there is no mistake. A number past capacity
// pairs is mistake_too_many_points. For a line that is not one pair,
// mistake_offset is that of a number on it (the third, or a time without
// its amplitude), every number on it has been checked, and line_numbers is
// 0: place_line_mistake, given the bytes, finds the line's first number and
// its count. Every decision is made with the byte after the text it decides
// in hand, so that the outcome is the same wherever the blocks and the reads
// of a pipe end. The line loops pay for the checks only where they learn a
// template: a template is learned only from a well-formed line.
bool read_checked_pairs_into(input_block_data* input, std::uint64_t skip_lines, bool pairs_across_lines,
                             point_arrays* points, input_check_data* check);

// The check of the whole input [bytes, bytes + size) into points, as
// read_checked_pairs_into makes it, with the span to read (to the end,
// before a final Ctrl+Z) also after a mistake, and a line's mistake placed.
// Returns true when there is no mistake; either way fills *check.
bool check_input_text_into(const char* bytes, std::size_t size, std::uint64_t skip_lines, bool pairs_across_lines,
                           point_arrays* points, input_check_data* check);

// For a line that is not one pair as read_checked_pairs notes it (a number
// on the line, no count), finds the line's first number and its count of
// numbers in the input [bytes, bytes + size); else does nothing.
void place_line_mistake(const char* bytes, std::size_t size, input_check_data* check);

// ------------------------------------------- lines of an input in memory

inline bool is_line_end(char c)
{
    return c == '\n' || c == '\r';
}

// The input without a final Ctrl+Z, which ends it: its size.
std::size_t size_before_ctrl_z(const char* bytes, std::size_t size);

// The first byte of the line that holds offset.
std::size_t line_start_of(const char* bytes, std::size_t offset);

// The first byte from offset on that is neither white space nor in a
// comment (size where there is none); offset is a line's start or a byte
// after white space.
std::size_t skip_white_space_and_comments(const char* bytes, std::size_t size, std::size_t offset);

// The line from offset on: how many white-space separated texts it holds
// before its end or its comment (or the input's end), and how many of them
// are whole numbers. *next is where the next line starts (size at the end).
struct line_texts {
    std::uint64_t texts;
    std::uint64_t numbers;
};
line_texts texts_of_line(const char* bytes, std::size_t size, std::size_t offset, std::size_t* next);

#endif
