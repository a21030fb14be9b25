// SPDX-License-Identifier: MIT
// The tools' reader and writer. The reader's state is the tools' one
// input_block_data, tool_input, with its 1 MiB block; every reading starts
// it afresh. The writer formats the lines a batch at a time into the tools'
// output block and writes the block out when it is full.
#include "history_io.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "checked_reading.h"
#include "input_block.h"
#include "line_format.h"
#include "output_block.h"
#include "pair_scan.h"
#include "platform.h"
#include "shared_data.h"

// Once an input has proved large, the per-point arrays are asked for huge
// pages (see large_input_bytes).
static void advise_huge_pages_for_points()
{
    advise_huge_pages(&time_history, sizeof time_history);
    advise_huge_pages(noise_buffer, sizeof noise_buffer);
}

static char tool_input_block[input_block_size];
static input_block_data tool_input{tool_input_block, advise_huge_pages_for_points};

// The tools' arrays, which every reading fills from their first entry.
static point_arrays tool_points()
{
    return point_arrays{time_history.time, time_history.amplitude, max_points, 0};
}

// A reading's points, told to the tools' shared data.
static void note_points_read(const point_arrays& points)
{
    time_history.point_count = points.count;
}
static read_stop last_stop = {stopped_at_input_end, 0, -1};

// ------------------------------------------------------------- reading

int read_pair()
{
    // Where no reading of input_file has started, one starts at its
    // position.
    if (tool_input.file != input_file) {
        start_input_from_file(&tool_input, input_file, false);
    }
    point_arrays points = tool_points();
    points.count = time_history.point_count;
    return read_pair_carefully(&tool_input, &points);
}

void read_time_history()
{
    start_input_from_file(&tool_input, input_file, false);
    point_arrays points = tool_points();
    last_stop = read_pairs_to_their_stop(&tool_input, &points);
    note_points_read(points);
}

read_stop last_read_stop()
{
    return last_stop;
}

std::size_t read_time_history_from_bytes(const char* bytes, std::size_t size)
{
    // The whole input is in hand: no number touches the end of the text and
    // goes on, so nothing is ever read on. Huge pages as for a large file.
    start_input_from_memory(&tool_input, bytes, size);
    point_arrays points = tool_points();
    last_stop = read_pairs_to_their_stop(&tool_input, &points);
    note_points_read(points);
    end_input_from_memory(&tool_input);
    return static_cast<std::size_t>(last_stop.offset);
}

// ------------------------------------------------------- checked reading

bool read_checked_time_history(std::FILE* file, bool keep, std::uint64_t skip_lines, bool pairs_across_lines,
                               input_check_data* check, const input_head* head)
{
    start_input_from_file(&tool_input, file, keep, head);
    return read_checked_pairs(&tool_input, skip_lines, pairs_across_lines, check);
}

bool read_checked_pairs(input_block_data* input, std::uint64_t skip_lines, bool pairs_across_lines,
                        input_check_data* check)
{
    point_arrays points = tool_points();
    const bool passed = read_checked_pairs_into(input, skip_lines, pairs_across_lines, &points, check);
    note_points_read(points);
    return passed;
}

bool check_input_text(const char* bytes, std::size_t size, std::uint64_t skip_lines, bool pairs_across_lines,
                      input_check_data* check)
{
    point_arrays points = tool_points();
    const bool passed = check_input_text_into(bytes, size, skip_lines, pairs_across_lines, &points, check);
    note_points_read(points);
    return passed;
}

bool read_checked_time_history_from_bytes(const char* bytes, std::size_t size, std::uint64_t skip_lines,
                                          bool pairs_across_lines, input_check_data* check)
{
    start_input_from_memory(&tool_input, bytes, size);
    const bool passed = read_checked_pairs(&tool_input, skip_lines, pairs_across_lines, check);
    end_input_from_memory(&tool_input);
    return passed;
}

int checked_read_error()
{
    return tool_input.read_error;
}

bool keep_rest_of_checked_input(const char** bytes, std::size_t* size)
{
    return keep_rest_of_input(&tool_input, bytes, size);
}

bool read_whole_input(std::FILE* file, std::size_t expected_size, const char** bytes, std::size_t* size)
{
    return read_whole_file(&tool_input, file, expected_size, bytes, size);
}

// ------------------------------------------------------------- writing

static char tool_output_bytes[output_block_size];
static_assert(output_block_size > line_limit, "a batch holds at least one line and the byte after it");

void write_result()
{
    output_block out = output_block_to_file(tool_output_bytes, output_block_size, output_file);
    const std::int32_t n = time_history.point_count;
    std::int32_t i = 0;
    while (i < n) {
        // As many lines as surely fit, with the byte the formatter may write
        // after the last; the block is written out when not one more fits.
        // The outcome is looked at once, after the last line: a failed write
        // leaves the stream's error mark set.
        char* const at = output_room(&out, line_limit + 1);
        const std::size_t room = (out.capacity - out.used - 1) / line_limit;
        const std::int32_t fit = static_cast<std::int32_t>(room);  // about 30,000 at most
        const std::int32_t count = n - i < fit ? n - i : fit;
        // The formatter adds the noise line by line; infinite amplitude plus
        // noise of the other sign is an invalid operation, written as x86's
        // NaN. The line end is written as its two bytes on every platform.
        char* const end = format_noisy_lines(time_history.time + i, time_history.amplitude + i, noise_buffer + i,
                                             count, at);
        // The formatter may write the byte at end: it must lie in the block.
        assert(end < out.bytes + out.capacity);
        output_written(&out, static_cast<std::size_t>(end - at));
        i += count;
    }
    flush_output_block(&out);
}
