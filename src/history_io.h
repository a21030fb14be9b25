// SPDX-License-Identifier: MIT
// Reading the time history from input_file and writing the result to
// output_file.
#ifndef BRELLUM_HISTORY_IO_H
#define BRELLUM_HISTORY_IO_H

// Reads one pair into index point_count of time_history without changing
// point_count: returns 2 (time and amplitude), 1 (time only) or 0 (nothing).
int read_pair();

// Fills time_history from input_file, from its start, until a time cannot be
// read or max_points points are held. Leaves the file open.
void read_time_history();

// Writes one line per point to output_file: time, a space, amplitude plus
// noise, a space, CR LF. Neither flushes nor closes the file.
void write_result();

#endif
