// SPDX-License-Identifier: MIT
// Reading the time history and writing the result: the entry points the
// tools call. The reader's state is one struct, of which the tools keep one
// (input_block.h); the pieces the reading and the writing use are each in a
// file of their own: the input blocks, the pair scan (pair_scan.h), the
// checked reading (checked_reading.h) and the line format (line_format.h).
#ifndef BRELLUM_HISTORY_IO_H
#define BRELLUM_HISTORY_IO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "checked_reading.h"
#include "pair_scan.h"

// ------------------------------------------------------- reading

// Reads one pair from input_file into index point_count of time_history
// without changing point_count: returns 2 (time and amplitude), 1 (time
// only) or 0 (nothing). Goes on from where the last reading of input_file
// stopped, or starts one at the file's position.
int read_pair();

// Fills time_history from input_file, from its start, until a time cannot be
// read or max_points points are held. Leaves the file open.
void read_time_history();

// Where and why the last read_time_history (or read_time_history_from_bytes)
// stopped, for programs that tell the user more than the point count.
read_stop last_read_stop();

// Fills time_history as read_time_history does, from the whole input held in
// memory at [bytes, bytes + size) instead of from input_file: the input has
// ended after the last byte. Returns the offset at which reading stopped.
// The fuzz target compares it with the checked reading from memory.
std::size_t read_time_history_from_bytes(const char* bytes, std::size_t size);

// ------------------------------------------------------- checked reading
//
// brellum-batch's reading: the same reader, with the checks of
// read_checked_pairs (checked_reading.h), from file in blocks or from
// memory. Fills check and time_history; true when there is no mistake.

// Reads file from its current position, after head (may be null) where
// its first bytes were read before. With keep, the bytes the reading drops
// are kept, for an input that cannot be read again from its start, so that
// a message can still show where a mistake lies
// (keep_rest_of_checked_input).
bool read_checked_time_history(std::FILE* file, bool keep, std::uint64_t skip_lines, bool pairs_across_lines,
                               input_check_data* check, const input_head* head = nullptr);

// read_checked_pairs_into and check_input_text_into (checked_reading.h) into
// time_history, from the reader state given or the whole input in memory.
bool read_checked_pairs(input_block_data* input, std::uint64_t skip_lines, bool pairs_across_lines,
                        input_check_data* check);
bool check_input_text(const char* bytes, std::size_t size, std::uint64_t skip_lines, bool pairs_across_lines,
                      input_check_data* check);

// As read_checked_time_history, from the whole input at [bytes, bytes + size).
bool read_checked_time_history_from_bytes(const char* bytes, std::size_t size, std::uint64_t skip_lines,
                                          bool pairs_across_lines, input_check_data* check);

// After read_checked_time_history: a read of its file failed (its errno,
// else 0). A failed allocation of the kept bytes counts as one (ENOMEM).
int checked_read_error();

// After a read_checked_time_history with keep: reads the rest of its file
// and gives the whole input, from its first byte, in [*bytes, *bytes +
// *size), valid until the next reading. False, with errno set, when a read
// or the memory fails.
bool keep_rest_of_checked_input(const char** bytes, std::size_t* size);

// The whole of file, from its current position, read into memory as the
// kept bytes are (for a regular file read again from its start), in
// [*bytes, *bytes + *size), valid until the next reading; expected_size,
// where it is known (a regular file's size; 0 otherwise), is made room for
// at once. False, with errno set, when a read or the memory fails.
bool read_whole_input(std::FILE* file, std::size_t expected_size, const char** bytes, std::size_t* size);

// ------------------------------------------------------- writing

// Writes one line per point to output_file: time, a space, amplitude plus
// noise, a space, CR LF. Neither flushes nor closes the file.
void write_result();

#endif
