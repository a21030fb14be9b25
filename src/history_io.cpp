// SPDX-License-Identifier: MIT
#include "history_io.h"

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "number_format.h"
#include "number_scan.h"
#include "platform.h"
#include "shared_data.h"

// ------------------------------------------------------------- reading files

// The input is read in blocks of up to 1 MiB: a regular file fills each
// block, a pipe, FIFO or terminal gives what has arrived. A number is
// scanned in the text in hand and taken when the scan stopped before the end
// of that text (or the input has ended): only then is it decided, since a
// number that touches the end might go on in the next bytes. Otherwise more
// is read and the number scanned again. Nothing is asked for that the next
// number does not need, so reading ends as soon as the deciding bytes are in.
// The block's size is input_block_size (history_io.h).

static char input_block[input_block_size];
static const char* input_cursor = input_block;
static const char* input_end = input_block;
static bool input_ended = false;
static std::size_t input_bytes_read = 0;  // counted up to large_input_bytes
static std::int64_t input_block_offset = 0;  // the input's bytes before input_block[0]
// The byte input_block_offset counts from: input_block, or the first byte of
// an input held in memory.
static const char* input_text_start = input_block;
static read_stop input_stop = {stopped_at_input_end, 0, -1};

// The errno of a failed read (0 while none failed), and where the bytes the
// checked reading drops go when they are kept.
static int input_read_errno = 0;
static bool input_kept = false;
static char** kept_input = nullptr;
static std::size_t* kept_input_size = nullptr;
static std::size_t* kept_input_capacity = nullptr;

// Appends [input_block, input_cursor), which the next refill drops, to the
// kept bytes; a failed allocation is a failed read.
static void keep_dropped_bytes()
{
    const std::size_t dropped = static_cast<std::size_t>(input_cursor - input_block);
    if (dropped == 0) {
        return;
    }
    if (*kept_input_capacity - *kept_input_size < dropped) {
        std::size_t capacity = *kept_input_capacity == 0 ? input_block_size : *kept_input_capacity;
        while (capacity - *kept_input_size < dropped) {
            capacity *= 2;
        }
        char* grown = static_cast<char*>(std::realloc(*kept_input, capacity));
        if (grown == nullptr) {
            input_read_errno = ENOMEM;
            input_kept = false;
            return;
        }
        *kept_input = grown;
        *kept_input_capacity = capacity;
    }
    std::memcpy(*kept_input + *kept_input_size, input_block, dropped);
    *kept_input_size += dropped;
}

// A read of the input: 0 at the end, and also where the read failed, with
// its errno noted.
static std::size_t read_block_bytes(char* buffer, std::size_t capacity)
{
    const std::ptrdiff_t got = read_input_bytes(input_file, buffer, capacity);
    if (got < 0) {
        input_read_errno = errno;
        return 0;
    }
    return static_cast<std::size_t>(got);
}

// An input of a megabyte or more holds tens of thousands of points: then the
// per-point arrays are asked for huge pages. A regular file is asked before
// the first point is stored, as its first read fills the block. A small
// input keeps ordinary pages, so that it touches only the few pages it uses.
constexpr std::size_t large_input_bytes = std::size_t{1} << 20;

static void advise_huge_pages_for_large_input(std::size_t got)
{
    if (input_bytes_read >= large_input_bytes) {
        return;
    }
    input_bytes_read += got;
    if (input_bytes_read >= large_input_bytes) {
        advise_huge_pages(&time_history, sizeof time_history);
        advise_huge_pages(noise_buffer, sizeof noise_buffer);
    }
}

static std::int64_t offset_in_input(const char* p)
{
    return input_block_offset + (p - input_text_start);
}

// A reading from input_file starts with the block empty.
static void start_reading_from_file()
{
    input_cursor = input_block;
    input_end = input_block;
    input_text_start = input_block;
    input_ended = false;
    input_bytes_read = 0;
    input_block_offset = 0;
    input_read_errno = 0;
}

// A reading from the whole input held in memory at [bytes, bytes + size),
// which has ended after its last byte. An empty input may come as a null
// pointer (an empty vector's data()): the empty block stands for it, so that
// no memchr or pointer arithmetic ever sees a null pointer.
static void start_reading_from_memory(const char* bytes, std::size_t size)
{
    start_reading_from_file();
    if (size != 0) {
        input_cursor = bytes;
        input_end = bytes + size;
        input_text_start = bytes;
    }
    input_ended = true;
    advise_huge_pages_for_large_input(size);
}

// After reading from memory, the block is the reader's text again.
static void end_reading_from_memory()
{
    input_cursor = input_block;
    input_end = input_block;
    input_text_start = input_block;
}

// Keeps the text not yet taken, at the block's start, and appends what the
// next read gives. A read that gives nothing is the end of the input or a
// failed read; both end reading.
static void refill_input_block()
{
    const std::size_t kept = static_cast<std::size_t>(input_end - input_cursor);
    if (input_kept) {
        keep_dropped_bytes();
    }
    input_block_offset += input_cursor - input_block;
    std::memmove(input_block, input_cursor, kept);
    const std::size_t got = read_block_bytes(input_block + kept, input_block_size - kept);
    if (got == 0 || input_read_errno != 0) {
        input_ended = true;
    }
    advise_huge_pages_for_large_input(got);
    input_cursor = input_block;
    input_end = input_block + kept + got;
}

// True when the number text [start, stop) has the most characters a number
// may have: nothing that follows can be part of it.
static bool is_at_length_limit(const char* start, const char* stop)
{
    const std::ptrdiff_t sign = *start == '+' || *start == '-' ? 1 : 0;
    return stop - start - sign >= number_text_limit;
}

// The number scanned from input_cursor (white space first) stopped at stop,
// the end of the text in hand: it might go on. Reads on, and scans it again,
// until it is decided. Reached about once per block from a regular file; kept
// out of line, so that the scan of every other number stays short.
[[gnu::noinline]] static scan_outcome scan_input_number_to_its_end(const char* stop,
                                                                   scan_outcome outcome,
                                                                   double* value)
{
    for (;;) {
        // The white space goes, so that the text kept is the number's alone.
        while (input_cursor < stop && is_white_space(*input_cursor)) {
            ++input_cursor;
        }
        if (input_ended || (stop > input_cursor && is_at_length_limit(input_cursor, stop))) {
            break;
        }
        refill_input_block();
        stop = input_cursor;
        outcome = scan_number(&stop, input_end, value);
        if (stop < input_end) {
            break;
        }
    }
    input_cursor = stop;
    return outcome;
}

static scan_outcome scan_input_number(double* value)
{
    const char* stop = input_cursor;
    const scan_outcome outcome = scan_number(&stop, input_end, value);
    if (stop < input_end) {
        input_cursor = stop;
        return outcome;
    }
    return scan_input_number_to_its_end(stop, outcome, value);
}

int read_pair()
{
    const std::int32_t k = time_history.point_count;
    double value = 0.0;
    if (scan_input_number(&value) == no_number) {
        return 0;
    }
    time_history.time[k] = value;
    if (scan_input_number(&value) == no_number) {
        return 1;
    }
    time_history.amplitude[k] = value;
    return 2;
}

// Reads pairs from input_cursor on until a time cannot be read or max_points
// points are held, and notes where and why reading stopped.
static void read_pairs_to_their_stop()
{
    time_history.point_count = 0;
    for (;;) {
        // Most pairs are read by the word route straight from the text in
        // hand; the first pair it hands off (a long or unusual number, the
        // text near the block's end, the end of the numbers) is read the
        // careful way.
        std::int32_t& k = time_history.point_count;
        k += scan_pairs_by_words(&input_cursor, input_end, time_history.time + k,
                                 time_history.amplitude + k, max_points - k);
        if (k == max_points || read_pair() == 0) {
            break;
        }
        ++k;
        if (k == max_points) {
            break;
        }
    }
    // A failed time scan stopped at a byte in hand, or read on until the
    // input ended: it never stops at the end of the text in hand otherwise.
    input_stop.offset = offset_in_input(input_cursor);
    input_stop.byte = -1;
    if (time_history.point_count == max_points) {
        input_stop.reason = stopped_at_max_points;
    } else if (input_cursor < input_end) {
        input_stop.reason = stopped_at_byte;
        input_stop.byte = static_cast<unsigned char>(*input_cursor);
    } else {
        input_stop.reason = stopped_at_input_end;
    }
}

void read_time_history()
{
    start_reading_from_file();
    read_pairs_to_their_stop();
}

read_stop last_read_stop()
{
    return input_stop;
}

// ----------------------------------------------------------- writing files

constexpr std::size_t output_block_size = std::size_t{1} << 20;

static char output_block[output_block_size];
static_assert(output_block_size > line_limit, "a batch holds at least one line and the byte after it");

void write_result()
{
    std::size_t used = 0;
    const std::int32_t n = time_history.point_count;
    std::int32_t i = 0;
    while (i < n) {
        // As many lines as surely fit, with the byte the formatter may write
        // after the last; the block is written out when not one more fits.
        // The outcome is looked at once, after the last line: a failed write
        // leaves the stream's error mark set.
        std::size_t room = (output_block_size - used - 1) / line_limit;
        if (room == 0) {
            std::fwrite(output_block, 1, used, output_file);
            used = 0;
            room = (output_block_size - 1) / line_limit;
        }
        const std::int32_t fit = static_cast<std::int32_t>(room);  // about 30,000 at most
        const std::int32_t count = n - i < fit ? n - i : fit;
        // The formatter adds the noise line by line; infinite amplitude plus
        // noise of the other sign is an invalid operation, written as x86's
        // NaN. The line end is written as its two bytes on every platform.
        char* const end = format_noisy_lines(time_history.time + i, time_history.amplitude + i, noise_buffer + i,
                                             count, output_block + used);
        // The formatter may write the byte at end: it must lie in the block.
        assert(end < output_block + output_block_size);
        used = static_cast<std::size_t>(end - output_block);
        i += count;
    }
    if (used > 0) {
        std::fwrite(output_block, 1, used, output_file);
    }
}

// ---------------------------------------------------- reading from memory

std::size_t read_time_history_from_bytes(const char* bytes, std::size_t size)
{
    // The whole input is in hand: no number touches the end of the text and
    // goes on, so nothing is ever read on. Huge pages as for a large file.
    start_reading_from_memory(bytes, size);
    read_pairs_to_their_stop();
    end_reading_from_memory();
    return static_cast<std::size_t>(input_stop.offset);
}

// ------------------------------------------------------- checked reading
//
// The reader's loop again, with the checks: the word and template routes of
// scan_checked_pairs_by_words read the well-formed lines (and learn layouts
// from them alone), and every pair they hand off is read here the careful
// way, each number followed by white space or the end, and, unless pairs may
// spread over lines, each time the first number of its line and its
// amplitude on the same line. So every line holds one pair or none.
//
// A line ends at a line feed, at a carriage return and line feed, or at a
// carriage return alone (old Mac files). Between numbers any of CR and LF
// is a line end; only where lines are counted (--skip-lines) does a CR need
// the byte after it.

constexpr char ctrl_z = '\x1a';

static bool is_line_end(char c)
{
    return c == '\n' || c == '\r';
}

// Reads on while the text in hand is all taken and the input goes on, so
// that the byte after the last one taken is in hand (or the input has
// ended). A number that reaches the length limit at the end of the text in
// hand is taken without reading on, as the dialogue tool's reader must (on
// a pipe it would wait for the next bytes); the check needs the byte after
// it.
static void bring_next_byte_into_hand()
{
    while (input_cursor == input_end && !input_ended) {
        refill_input_block();
    }
}

// Passes white space, reading on at the end of the text in hand; true when
// it passed a line end.
static bool skip_input_white_space()
{
    bool passed_line_end = false;
    for (;;) {
        while (input_cursor < input_end && is_white_space(*input_cursor)) {
            passed_line_end = passed_line_end || is_line_end(*input_cursor);
            ++input_cursor;
        }
        if (input_cursor < input_end || input_ended) {
            return passed_line_end;
        }
        refill_input_block();
    }
}

// Passes skip_lines lines, or the whole input where it has fewer.
static void skip_input_lines(std::uint64_t skip_lines)
{
    for (std::uint64_t skipped = 0; skipped < skip_lines;) {
        const std::size_t in_hand = static_cast<std::size_t>(input_end - input_cursor);
        const char* const line_feed = static_cast<const char*>(std::memchr(input_cursor, '\n', in_hand));
        const char* const searched_to = line_feed != nullptr ? line_feed : input_end;
        const char* const carriage_return = static_cast<const char*>(
            std::memchr(input_cursor, '\r', static_cast<std::size_t>(searched_to - input_cursor)));
        if (carriage_return != nullptr && carriage_return + 1 == input_end && !input_ended) {
            // A CR LF whose LF is still to come must not count as two.
            input_cursor = carriage_return;
            refill_input_block();
            continue;
        }
        if (carriage_return != nullptr) {
            input_cursor = carriage_return + 1;
            if (input_cursor < input_end && *input_cursor == '\n') {
                ++input_cursor;
            }
            ++skipped;
        } else if (line_feed != nullptr) {
            input_cursor = line_feed + 1;
            ++skipped;
        } else {
            input_cursor = input_end;
            if (input_ended) {
                return;
            }
            refill_input_block();
        }
    }
}

// True when the byte at input_cursor, in hand, is a Ctrl+Z and the input's
// last byte (old DOS files end so).
static bool is_at_final_ctrl_z()
{
    if (*input_cursor != ctrl_z) {
        return false;
    }
    while (input_end - input_cursor < 2 && !input_ended) {
        refill_input_block();
    }
    return input_end - input_cursor == 1;
}

static bool note_mistake(input_check_data* check, input_mistake_kind mistake, std::int64_t offset)
{
    check->mistake = mistake;
    check->mistake_offset = static_cast<std::size_t>(offset);
    check->line_numbers = 0;
    return false;
}

enum checked_number { number_taken, numbers_ended, number_mistaken };

// Reads the number at input_cursor, after its white space: numbers_ended at
// the end of the input or a final Ctrl+Z, number_mistaken (with the mistake
// in check) where the text is not one whole number.
static checked_number scan_checked_number(double* value, input_check_data* check)
{
    if (input_cursor == input_end || is_at_final_ctrl_z()) {
        return numbers_ended;
    }
    const std::int64_t start = offset_in_input(input_cursor);
    const std::int64_t sign = *input_cursor == '+' || *input_cursor == '-' ? 1 : 0;
    if (scan_input_number(value) == no_number) {
        note_mistake(check, mistake_not_a_number, start);
        return number_mistaken;
    }
    bring_next_byte_into_hand();
    if (input_cursor < input_end && !is_white_space(*input_cursor) && !is_at_final_ctrl_z()) {
        // The scan takes number_text_limit characters after the sign at
        // most; a longer text would be read as two numbers.
        const bool too_long = offset_in_input(input_cursor) - start - sign == number_text_limit;
        note_mistake(check, too_long ? mistake_number_too_long : mistake_numbers_run_together, start);
        return number_mistaken;
    }
    return number_taken;
}

// A number at number_at (already checked) makes its line other than one
// pair. The numbers after it on the line are checked too, so that a mistake
// in one of them is found first, as when the line is read in pairs; then
// the line is the mistake. *numbers counts the numbers read.
static bool check_rest_of_line(std::int64_t number_at, std::uint64_t* numbers, input_check_data* check)
{
    double value = 0.0;
    for (;;) {
        while (input_cursor < input_end && is_white_space(*input_cursor) && !is_line_end(*input_cursor)) {
            ++input_cursor;
        }
        bring_next_byte_into_hand();
        if (input_cursor == input_end) {
            break;
        }
        if (is_white_space(*input_cursor)) {
            if (is_line_end(*input_cursor)) {
                break;
            }
            continue;
        }
        const checked_number next = scan_checked_number(&value, check);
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

static bool read_checked_pairs(std::uint64_t skip_lines, bool pairs_across_lines, input_check_data* check)
{
    *check = input_check_data{no_mistake, 0, 0, 0, 0, 0};
    skip_input_lines(skip_lines);
    const std::int64_t read_from = offset_in_input(input_cursor);
    check->read_from = static_cast<std::size_t>(read_from);
    time_history.point_count = 0;
    std::int32_t& k = time_history.point_count;
    double value = 0.0;
    while (k < max_points) {
        k += scan_checked_pairs_by_words(&input_cursor, input_end, time_history.time + k,
                                         time_history.amplitude + k, max_points - k, pairs_across_lines, k == 0);
        if (k == max_points) {
            break;
        }
        const bool on_a_new_line = skip_input_white_space() || k == 0;
        const std::int64_t time_at = offset_in_input(input_cursor);
        const checked_number time = scan_checked_number(&value, check);
        if (time == number_mistaken) {
            check->number_count = 2 * static_cast<std::uint64_t>(k);
            return false;
        }
        if (time == numbers_ended) {
            break;
        }
        time_history.time[k] = value;
        // From here a mistake comes after this pair's time.
        std::uint64_t numbers = 2 * static_cast<std::uint64_t>(k) + 1;
        check->number_count = numbers;
        if (!on_a_new_line && !pairs_across_lines) {
            return check_rest_of_line(time_at, &numbers, check);
        }
        if (skip_input_white_space() && !pairs_across_lines) {
            return note_mistake(check, mistake_line_not_a_pair, time_at);
        }
        const checked_number amplitude = scan_checked_number(&value, check);
        if (amplitude == number_mistaken) {
            return false;
        }
        if (amplitude == numbers_ended) {
            return note_mistake(check, pairs_across_lines ? mistake_odd_count : mistake_line_not_a_pair, time_at);
        }
        time_history.amplitude[k] = value;
        ++k;
    }
    if (k == max_points) {
        // Only white space may follow: a number past them is a mistake of
        // its own, after its text has been checked.
        check->number_count = 2 * static_cast<std::uint64_t>(k);
        skip_input_white_space();
        const std::int64_t number_at = offset_in_input(input_cursor);
        const checked_number next = scan_checked_number(&value, check);
        if (next == number_mistaken) {
            return false;
        }
        if (next == number_taken) {
            return note_mistake(check, mistake_too_many_points, number_at);
        }
    }
    // Reading ended at the input's end or at its final Ctrl+Z.
    const std::int64_t read_to = offset_in_input(input_cursor);
    check->read_from = static_cast<std::size_t>(read_from < read_to ? read_from : read_to);
    check->read_to = static_cast<std::size_t>(read_to);
    check->number_count = 2 * static_cast<std::uint64_t>(k);
    return true;
}

bool read_checked_time_history(std::uint64_t skip_lines, bool pairs_across_lines, input_check_data* check)
{
    start_reading_from_file();
    return read_checked_pairs(skip_lines, pairs_across_lines, check);
}

bool read_checked_time_history_from_bytes(const char* bytes, std::size_t size, std::uint64_t skip_lines,
                                          bool pairs_across_lines, input_check_data* check)
{
    start_reading_from_memory(bytes, size);
    const bool passed = read_checked_pairs(skip_lines, pairs_across_lines, check);
    end_reading_from_memory();
    return passed;
}

int checked_read_error()
{
    return input_read_errno;
}

void keep_consumed_input(bool keep, char** kept, std::size_t* kept_size, std::size_t* kept_capacity)
{
    input_kept = keep;
    kept_input = kept;
    kept_input_size = kept_size;
    kept_input_capacity = kept_capacity;
}

void held_input_bytes(const char** first, std::size_t* size)
{
    *first = input_block;
    *size = static_cast<std::size_t>(input_end - input_block);
}
