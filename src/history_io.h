// SPDX-License-Identifier: MIT
// Reading the time history from input_file and writing the result to
// output_file.
#ifndef BRELLUM_HISTORY_IO_H
#define BRELLUM_HISTORY_IO_H

#include <cstdint>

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

// Writes one line per point to output_file: time, a space, amplitude plus
// noise, a space, CR LF. Neither flushes nor closes the file.
void write_result();

#endif
