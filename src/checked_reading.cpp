// SPDX-License-Identifier: MIT
// The reader's loop again, with the checks: the word and template routes of
// scan_checked_pairs_by_words (pair_scan.cpp) read the well-formed lines
// (and learn templates from them alone), and every pair they hand off is
// read here the careful way, each number followed by white space or the
// end, and, unless pairs may spread over lines, each time the first number
// of its line and its amplitude on the same line. So every line holds one
// pair or none.
//
// A line ends at a line feed, at a carriage return and line feed, or at a
// carriage return alone (old Mac files). A comment, from a '#' where a
// number is due to its line's end, is passed over with the white space; the
// word and template routes hand off at its '#', which is no number's byte. Between numbers any of CR and LF
// is a line end; only where lines are counted (--skip-lines) does a CR need
// the byte after it.
//
// A mistake is found at the offset of a number; for a line that is not one
// pair, the line's first number and its count are found afterwards, from the
// bytes (place_line_mistake), where a message needs them.
#include "checked_reading.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "input_block.h"
#include "number_scan.h"
#include "pair_scan.h"
#include "shared_data.h"

// ------------------------------------------------------------ the reading

// True when the byte at input->cursor, in hand, is a Ctrl+Z and the input's
// last byte (old DOS files end so).
static bool is_at_final_ctrl_z(input_block_data* input)
{
    if (*input->cursor != ctrl_z) {
        return false;
    }
    while (input->end - input->cursor < 2 && !input->ended) {
        refill_input_block(input);
    }
    return input->end - input->cursor == 1;
}

// Passes a comment, from its '#' to its line's end, which is left for the
// white space: a comment never ends a line itself. A final Ctrl+Z ends the
// input inside a comment too.
static void skip_input_comment(input_block_data* input)
{
    for (;;) {
        while (input->cursor < input->end && !is_line_end(*input->cursor) && *input->cursor != ctrl_z) {
            ++input->cursor;
        }
        if (input->cursor < input->end) {
            if (*input->cursor != ctrl_z || is_at_final_ctrl_z(input)) {
                return;
            }
            ++input->cursor;
            continue;
        }
        if (input->ended) {
            return;
        }
        refill_input_block(input);
    }
}

// Passes white space and comments, reading on at the end of the text in
// hand; true when it passed a line end. It is called where a number is due:
// at a line's start, or after a number and the white space that must
// follow it, so a '#' it meets starts a comment ("1.0#x" is a number
// followed by other text, found by the number's check).
static bool skip_input_white_space(input_block_data* input)
{
    bool passed_line_end = false;
    for (;;) {
        while (input->cursor < input->end && is_white_space(*input->cursor)) {
            passed_line_end = passed_line_end || is_line_end(*input->cursor);
            ++input->cursor;
        }
        if (input->cursor < input->end) {
            if (*input->cursor != comment_mark) {
                return passed_line_end;
            }
            skip_input_comment(input);
            continue;
        }
        if (input->ended) {
            return passed_line_end;
        }
        refill_input_block(input);
    }
}

// Passes skip_lines lines, or the whole input where it has fewer.
static void skip_input_lines(input_block_data* input, std::uint64_t skip_lines)
{
    for (std::uint64_t skipped = 0; skipped < skip_lines;) {
        const std::size_t in_hand = static_cast<std::size_t>(input->end - input->cursor);
        const char* const line_feed = static_cast<const char*>(std::memchr(input->cursor, '\n', in_hand));
        const char* const searched_to = line_feed != nullptr ? line_feed : input->end;
        const char* const carriage_return = static_cast<const char*>(
            std::memchr(input->cursor, '\r', static_cast<std::size_t>(searched_to - input->cursor)));
        if (carriage_return != nullptr && carriage_return + 1 == input->end && !input->ended) {
            // A CR LF whose LF is still to come must not count as two.
            input->cursor = carriage_return;
            refill_input_block(input);
            continue;
        }
        if (carriage_return != nullptr) {
            input->cursor = carriage_return + 1;
            if (input->cursor < input->end && *input->cursor == '\n') {
                ++input->cursor;
            }
            ++skipped;
        } else if (line_feed != nullptr) {
            input->cursor = line_feed + 1;
            ++skipped;
        } else {
            input->cursor = input->end;
            if (input->ended) {
                return;
            }
            refill_input_block(input);
        }
    }
}

static bool note_mistake(input_check_data* check, input_mistake_kind mistake, std::int64_t offset)
{
    check->mistake = mistake;
    check->mistake_offset = static_cast<std::size_t>(offset);
    check->line_numbers = 0;
    return false;
}

enum checked_number { number_taken, numbers_ended, number_mistaken };

// Reads the number at input->cursor, after its white space: numbers_ended at
// the end of the input or a final Ctrl+Z, number_mistaken (with the mistake
// in check) where the text is not one whole number.
static checked_number scan_checked_number(input_block_data* input, double* value, input_check_data* check)
{
    if (input->cursor == input->end || is_at_final_ctrl_z(input)) {
        return numbers_ended;
    }
    const std::int64_t start = offset_in_input(input, input->cursor);
    const std::int64_t sign = *input->cursor == '+' || *input->cursor == '-' ? 1 : 0;
    if (scan_input_number(input, value) == no_number) {
        note_mistake(check, mistake_not_a_number, start);
        return number_mistaken;
    }
    bring_next_byte_into_hand(input);
    if (input->cursor < input->end && !is_white_space(*input->cursor) && !is_at_final_ctrl_z(input)) {
        // The scan takes number_text_limit characters after the sign at
        // most; a longer text would be read as two numbers.
        const bool too_long = offset_in_input(input, input->cursor) - start - sign == number_text_limit;
        note_mistake(check, too_long ? mistake_number_too_long : mistake_numbers_run_together, start);
        return number_mistaken;
    }
    return number_taken;
}

// A number at number_at (already checked) makes its line other than one
// pair. The numbers after it on the line are checked too, so that a mistake
// in one of them is found first, as when the line is read in pairs; then
// the line is the mistake. *numbers counts the numbers read.
static bool check_rest_of_line(input_block_data* input, std::int64_t number_at, std::uint64_t* numbers,
                               input_check_data* check)
{
    double value = 0.0;
    for (;;) {
        while (input->cursor < input->end && is_white_space(*input->cursor) && !is_line_end(*input->cursor)) {
            ++input->cursor;
        }
        bring_next_byte_into_hand(input);
        if (input->cursor == input->end) {
            break;
        }
        if (is_white_space(*input->cursor)) {
            if (is_line_end(*input->cursor)) {
                break;
            }
            continue;
        }
        if (*input->cursor == comment_mark) {
            break;  // after white space: the rest of the line is a comment
        }
        const checked_number next = scan_checked_number(input, &value, check);
        if (next == number_mistaken) {
            check->number_count = *numbers;
            return false;
        }
        if (next == numbers_ended) {
            break;
        }
        ++*numbers;
    }
    check->number_count = *numbers;
    return note_mistake(check, mistake_line_not_a_pair, number_at);
}

// Passes the byte-order mark where the input begins with it: its first
// bytes are brought into hand (a pipe may give them one at a time).
static void pass_byte_order_mark(input_block_data* input)
{
    if (offset_in_input(input, input->cursor) != 0) {
        return;
    }
    while (input->end - input->cursor < static_cast<std::ptrdiff_t>(byte_order_mark_size) && !input->ended) {
        refill_input_block(input);
    }
    const std::size_t in_hand = static_cast<std::size_t>(input->end - input->cursor);
    input->cursor += after_byte_order_mark(input->cursor, in_hand, 0);
}

bool read_checked_pairs_into(input_block_data* input, std::uint64_t skip_lines, bool pairs_across_lines,
                             point_arrays* points, input_check_data* check)
{
    *check = input_check_data{no_mistake, 0, 0, 0, 0, 0};
    pass_byte_order_mark(input);
    skip_input_lines(input, skip_lines);
    const std::int64_t read_from = offset_in_input(input, input->cursor);
    check->read_from = static_cast<std::size_t>(read_from);
    const std::int32_t capacity = points->capacity;
    std::int32_t& k = points->count;
    k = 0;
    double value = 0.0;
    while (k < capacity) {
        k += scan_checked_pairs_by_words(input, points->time + k, points->amplitude + k, capacity - k,
                                         pairs_across_lines, k == 0);
        if (k == capacity) {
            break;
        }
        const bool on_a_new_line = skip_input_white_space(input) || k == 0;
        const std::int64_t time_at = offset_in_input(input, input->cursor);
        const checked_number time = scan_checked_number(input, &value, check);
        if (time == number_mistaken) {
            check->number_count = 2 * static_cast<std::uint64_t>(k);
            return false;
        }
        if (time == numbers_ended) {
            break;
        }
        points->time[k] = value;
        // From here a mistake comes after this pair's time.
        std::uint64_t numbers = 2 * static_cast<std::uint64_t>(k) + 1;
        check->number_count = numbers;
        if (!on_a_new_line && !pairs_across_lines) {
            return check_rest_of_line(input, time_at, &numbers, check);
        }
        if (skip_input_white_space(input) && !pairs_across_lines) {
            return note_mistake(check, mistake_line_not_a_pair, time_at);
        }
        const checked_number amplitude = scan_checked_number(input, &value, check);
        if (amplitude == number_mistaken) {
            return false;
        }
        if (amplitude == numbers_ended) {
            return note_mistake(check, pairs_across_lines ? mistake_odd_count : mistake_line_not_a_pair, time_at);
        }
        points->amplitude[k] = value;
        ++k;
    }
    if (k == capacity) {
        // Only white space may follow: a number past them is a mistake of
        // its own, after its text has been checked.
        check->number_count = 2 * static_cast<std::uint64_t>(k);
        skip_input_white_space(input);
        const std::int64_t number_at = offset_in_input(input, input->cursor);
        const checked_number next = scan_checked_number(input, &value, check);
        if (next == number_mistaken) {
            return false;
        }
        if (next == number_taken) {
            return note_mistake(check, mistake_too_many_points, number_at);
        }
    }
    // Reading ended at the input's end or at its final Ctrl+Z.
    const std::int64_t read_to = offset_in_input(input, input->cursor);
    check->read_from = static_cast<std::size_t>(read_from < read_to ? read_from : read_to);
    check->read_to = static_cast<std::size_t>(read_to);
    check->number_count = 2 * static_cast<std::uint64_t>(k);
    return true;
}

// ------------------------------------------------------------ the whole input in memory

bool check_input_text_into(const char* bytes, std::size_t size, std::uint64_t skip_lines, bool pairs_across_lines,
                           point_arrays* points, input_check_data* check)
{
    input_block_data input{};
    start_input_from_memory(&input, bytes, size);
    const bool passed = read_checked_pairs_into(&input, skip_lines, pairs_across_lines, points, check);
    // The span to read, also after a mistake: to the end, before a final
    // Ctrl+Z (which skipped lines may have passed).
    check->read_to = size_before_ctrl_z(bytes, size);
    if (check->read_from > check->read_to) {
        check->read_from = check->read_to;
    }
    place_line_mistake(bytes, size, check);
    return passed;
}

std::size_t size_before_ctrl_z(const char* bytes, std::size_t size)
{
    return size != 0 && bytes[size - 1] == ctrl_z ? size - 1 : size;
}

std::size_t skip_white_space_and_comments(const char* bytes, std::size_t size, std::size_t offset)
{
    std::size_t i = after_byte_order_mark(bytes, size, offset);
    while (i < size && (is_white_space(bytes[i]) || bytes[i] == comment_mark)) {
        if (bytes[i] == comment_mark) {
            while (i < size && !is_line_end(bytes[i])) {
                ++i;
            }
        } else {
            ++i;
        }
    }
    return i;
}

std::size_t line_start_of(const char* bytes, std::size_t offset)
{
    std::size_t i = offset;
    while (i > 0 && !is_line_end(bytes[i - 1])) {
        --i;
    }
    return i;
}

line_texts texts_of_line(const char* bytes, std::size_t size, std::size_t offset, std::size_t* next)
{
    line_texts line{0, 0};
    std::size_t i = after_byte_order_mark(bytes, size, offset);
    for (;;) {
        while (i < size && is_white_space(bytes[i]) && !is_line_end(bytes[i])) {
            ++i;
        }
        if (i < size && bytes[i] == comment_mark) {
            while (i < size && !is_line_end(bytes[i])) {
                ++i;
            }
        }
        if (i == size || is_line_end(bytes[i])) {
            break;
        }
        const std::size_t text = i;
        while (i < size && !is_white_space(bytes[i])) {
            ++i;
        }
        const char* cursor = bytes + text;
        double value = 0.0;
        ++line.texts;
        if (scan_number(&cursor, bytes + i, &value) == number_read && cursor == bytes + i) {
            ++line.numbers;
        }
    }
    // CR LF is one line end.
    if (i < size && bytes[i] == '\r' && i + 1 < size && bytes[i + 1] == '\n') {
        ++i;
    }
    *next = i < size ? i + 1 : size;
    return line;
}

void place_line_mistake(const char* bytes, std::size_t size, input_check_data* check)
{
    if (check->mistake != mistake_line_not_a_pair || check->line_numbers != 0) {
        return;
    }
    // The reader checked every number on the line before it named the line:
    // its texts, to its end, are its numbers.
    const std::size_t line_start = line_start_of(bytes, check->mistake_offset);
    std::size_t next = 0;
    check->line_numbers = texts_of_line(bytes, size_before_ctrl_z(bytes, size), line_start, &next).texts;
    std::size_t first = after_byte_order_mark(bytes, size, line_start);
    while (is_white_space(bytes[first])) {
        ++first;
    }
    check->mistake_offset = first;
}
