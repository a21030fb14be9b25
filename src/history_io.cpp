// SPDX-License-Identifier: MIT
#include "history_io.h"

#include <cassert>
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
constexpr std::size_t input_block_size = std::size_t{1} << 20;

static char input_block[input_block_size];
static const char* input_cursor = input_block;
static const char* input_end = input_block;
static bool input_ended = false;
static std::size_t input_bytes_read = 0;  // counted up to input_block_size
static std::int64_t input_block_offset = 0;  // the input's bytes before input_block[0]
static read_stop input_stop = {stopped_at_input_end, 0, -1};

// An input of a megabyte or more holds tens of thousands of points: then the
// per-point arrays are asked for huge pages. A regular file is asked before
// the first point is stored, as its first read fills the block. A small
// input keeps ordinary pages, so that it touches only the few pages it uses.
static void advise_huge_pages_for_large_input(std::size_t got)
{
    if (input_bytes_read >= input_block_size) {
        return;
    }
    input_bytes_read += got;
    if (input_bytes_read >= input_block_size) {
        advise_huge_pages(&time_history, sizeof time_history);
        advise_huge_pages(noise_buffer, sizeof noise_buffer);
    }
}

// Keeps the text not yet taken, at the block's start, and appends what the
// next read gives. A read that gives nothing is the end of the input or a
// failed read; both end reading.
static void refill_input_block()
{
    const std::size_t kept = static_cast<std::size_t>(input_end - input_cursor);
    input_block_offset += input_cursor - input_block;
    std::memmove(input_block, input_cursor, kept);
    const std::size_t got = read_arrived_bytes(input_file, input_block + kept, input_block_size - kept);
    if (got == 0) {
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
// points are held, and notes where and why reading stopped; text_start is
// the byte that input_block_offset counts from.
static void read_pairs_to_their_stop(const char* text_start)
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
    input_stop.offset = input_block_offset + (input_cursor - text_start);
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
    input_cursor = input_block;
    input_end = input_block;
    input_ended = false;
    input_bytes_read = 0;
    input_block_offset = 0;
    read_pairs_to_their_stop(input_block);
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
    input_cursor = bytes;
    input_end = bytes + size;
    input_ended = true;
    input_bytes_read = 0;
    input_block_offset = 0;
    advise_huge_pages_for_large_input(size);
    read_pairs_to_their_stop(bytes);
    input_cursor = input_block;
    input_end = input_block;
    return static_cast<std::size_t>(input_stop.offset);
}
