// SPDX-License-Identifier: MIT
// Reading the time history from input_file and writing the result to
// output_file.
#ifndef BRELLUM_HISTORY_IO_H
#define BRELLUM_HISTORY_IO_H

#include <cstddef>

// Reads one pair into index point_count of time_history without changing
// point_count: returns 2 (time and amplitude), 1 (time only) or 0 (nothing).
int read_pair();

// Fills time_history from input_file, from its start, until a time cannot be
// read or max_points points are held. Leaves the file open.
void read_time_history();

// Fills time_history as read_time_history does, from the whole input held in
// memory at [bytes, bytes + size) instead of from input_file: the input has
// ended after the last byte. Returns the offset at which reading stopped.
// brellum-batch reads this way, after its checks have seen the whole input.
std::size_t read_time_history_from_bytes(const char* bytes, std::size_t size);

// Writes one line per point to output_file: time, a space, amplitude plus
// noise, a space, CR LF. Neither flushes nor closes the file.
void write_result();

#endif
