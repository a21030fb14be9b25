// SPDX-License-Identifier: MIT
// Reading the time history from input_file and writing the result to
// output_file.
#ifndef BRELLUM_HISTORY_IO_H
#define BRELLUM_HISTORY_IO_H

#include <cstddef>
#include <cstdint>

#include "number_format.h"
#include "number_scan.h"

// The input is read in blocks of input_block_size bytes: 1 MiB. The fuzz
// build gives a small one (BRELLUM_INPUT_BLOCK_SIZE), so that block edges
// fall inside its short inputs. A block holds at least the longest number
// text with its sign, which is kept whole while more is read, and the byte
// after it.
#ifndef BRELLUM_INPUT_BLOCK_SIZE
#define BRELLUM_INPUT_BLOCK_SIZE (std::size_t{1} << 20)
#endif
constexpr std::size_t input_block_size = BRELLUM_INPUT_BLOCK_SIZE;
static_assert(input_block_size >= number_text_limit + 2, "a block holds a whole number and the byte after it");

// Reads one pair into index point_count of time_history without changing
// point_count: returns 2 (time and amplitude), 1 (time only) or 0 (nothing).
int read_pair();

// Fills time_history from input_file, from its start, until a time cannot be
// read or max_points points are held. Leaves the file open.
void read_time_history();

// Where and why the last read_time_history stopped, for programs that tell
// the user more than the point count. Kept by the reader at no cost to its
// line loops: the offset is worked out once, when reading stops.
enum read_stop_reason {
    stopped_at_byte,       // a time could not be read: byte is the first byte it could not take
    stopped_at_input_end,  // the input ended (or a read failed) where a time was due
    stopped_at_max_points  // max_points points are held; nothing after them was looked at
};

struct read_stop {
    read_stop_reason reason;
    // Bytes of the input before the stop: the offset of that byte (after
    // any white space, sign or point the failed scan consumed); the input's
    // length at its end; at max_points, where the last scan stopped (just
    // past the max_points-th pair's amplitude).
    std::int64_t offset;
    int byte;  // the byte found, 0 to 255, for stopped_at_byte; -1 otherwise
};

read_stop last_read_stop();

// Fills time_history as read_time_history does, from the whole input held in
// memory at [bytes, bytes + size) instead of from input_file: the input has
// ended after the last byte. Returns the offset at which reading stopped.
// The fuzz target compares it with the checked reading from memory.
std::size_t read_time_history_from_bytes(const char* bytes, std::size_t size);

// ------------------------------------------------------- checked reading
//
// brellum-batch's reading: the same reader, in blocks from input_file (or
// from memory), checking the input as it goes: the mistakes that the
// dialogue tool's reader would pass over silently are found and placed.
// The line loops pay for them only where they learn a layout: a layout is
// learned only from a well-formed line. A line ends at a line feed, a
// carriage return and line feed, or a carriage return alone. Fills check
// (the mistake and its offset from the input's first byte, or the span read
// and its count of numbers) and time_history; true when there is no
// mistake. For a line that is not one pair, mistake_offset is that of a
// number on it (the third, or a time without its amplitude), every number
// on it has been checked, and line_numbers is 0: the caller, who has the
// bytes, finds the line's first number and its count (place_line_mistake in
// batch_input_check.cpp). Every decision is made with the byte after the
// text it decides in hand, so that the outcome is the same wherever the
// blocks and the reads of a pipe end.
enum input_mistake_kind {
    no_mistake,
    mistake_not_a_number,       // text where a number is due
    mistake_numbers_run_together,  // a number followed by something else than white space
    mistake_number_too_long,    // a number text past number_text_limit characters
    mistake_too_many_points,    // a time past max_points points
    mistake_line_not_a_pair,    // a line with another count of numbers than two
    mistake_odd_count,          // the last time has no amplitude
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

bool read_checked_time_history(std::uint64_t skip_lines, bool pairs_across_lines, input_check_data* check);

// As read_checked_time_history, from the whole input at [bytes, bytes + size).
bool read_checked_time_history_from_bytes(const char* bytes, std::size_t size, std::uint64_t skip_lines,
                                          bool pairs_across_lines, input_check_data* check);

// After read_checked_time_history: a read of input_file failed (its errno,
// else 0).
int checked_read_error();

// The bytes that read_checked_time_history consumed and dropped from its
// block are appended to *kept (grown with realloc, *kept_size bytes of
// *kept_capacity) while keep is true: for an input that cannot be read again
// from its start, so that a message can show where a mistake lies.
void keep_consumed_input(bool keep, char** kept, std::size_t* kept_size, std::size_t* kept_capacity);

// The bytes of the block not yet dropped: [*first, *first + *size).
void held_input_bytes(const char** first, std::size_t* size);

// Writes one line per point to output_file: time, a space, amplitude plus
// noise, a space, CR LF. Neither flushes nor closes the file.
void write_result();

// ------------------------------------------------- the loops over lines
//
// The steps of the reader and the writer that work on text in memory,
// which the checks also run on their own.

// Reads pairs of numbers by the word route alone into time[0 .. count - 1]
// and amplitude[0 .. count - 1], from *cursor on, and returns how many pairs
// it read. It stops before the first pair of which either number the word
// route hands off, with *cursor at the start of that pair and nothing of it
// stored, so that the caller can read that pair by scan_number. Every number
// it reads has the byte after it in [*cursor, end).
int scan_pairs_by_words(const char** cursor, const char* end, double* time, double* amplitude, int count);

// As scan_pairs_by_words, for the checked reading: it also hands off a pair
// whose amplitude is not followed by white space or, unless
// pairs_across_lines, whose two numbers are not alone on one line: a line
// end (LF or CR) must lie between the last amplitude (or *cursor, unless
// at_line_start says it is where a line starts) and the time, and none
// between the time and its amplitude.
int scan_checked_pairs_by_words(const char** cursor, const char* end, double* time, double* amplitude, int count,
                                bool pairs_across_lines, bool at_line_start);

// Longest line format_line writes: two fields, two spaces, CR LF.
constexpr int line_limit = 2 * number_field_limit + 4;

// Writes one output line, time, a space, amplitude, a space, CR LF, at line
// and returns the end of what it wrote: at most 2 * number_field_limit + 4
// bytes, and no byte beyond them is touched. The same bytes as format_number
// for each field; most lines take the fast route whole, in a few wide stores.
char* format_line(double time, double amplitude, char* line);

// The line route of format_line, which the differential checks compare with
// the exact route: writes the line and returns its end where it decides
// both fields; otherwise returns nullptr and leaves line untouched. A field
// is not decided where it is zero, a denormal, infinite or NaN, where its
// value scaled to eight digits before the point lies within 2^-30 of a
// halfway point, and where its rounding carries into a ninth digit.
char* format_line_fast(double time, double amplitude, char* line);

// Writes count lines at out as format_line does, line i of time[i] and
// amplitude[i] + noise[i] (a NaN sum as with_x86_nan makes it), and returns
// the end of the last. It may also write the byte at that end: out needs
// room for count * line_limit + 1 bytes.
char* format_noisy_lines(const double* time, const double* amplitude, const double* noise, std::int32_t count,
                         char* out);

#endif
