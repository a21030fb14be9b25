// SPDX-License-Identifier: MIT
// The pair scan: pairs of numbers read from the input into the arrays of
// points it is given (the tools': time_history).
// Most pairs are read from the text in hand by the word route a line at a
// time, and lines of a template already learned by their digits alone; the
// pair those hand off is read the careful way, a number at a time across
// the end of the text in hand (scan_input_number). The plain reading, which
// the dialogue tool's reader runs, and the loop of the checked reading.
#ifndef BRELLUM_PAIR_SCAN_H
#define BRELLUM_PAIR_SCAN_H

#include <cstdint>

#include "input_block.h"

// Where a reading stores its points: time[k] and amplitude[k] for k from 0
// on, count of them stored, never more than capacity. The tools give
// time_history's arrays with max_points; a reading of bytes in memory may
// give arrays only as long as those bytes can fill.
struct point_arrays {
    double* time;
    double* amplitude;
    std::int32_t capacity;
    std::int32_t count;
};

// Reads pairs of numbers by the word and template routes alone into
// time[0 .. count - 1] and amplitude[0 .. count - 1], from the cursor on,
// and returns how many pairs it read. It stops before the first pair of
// which either number the word route hands off, with the cursor at the
// start of that pair and nothing of it stored, so that the caller can read
// that pair the careful way. Every number it reads has the byte after it in
// hand. It never reads on.
int scan_pairs_by_words(input_block_data* input, double* time, double* amplitude, int count);

// As scan_pairs_by_words, for the checked reading: it also hands off a pair
// whose amplitude is not followed by white space or, unless
// pairs_across_lines, whose two numbers are not alone on one line: a line
// end (LF or CR) must lie between the last amplitude (or the cursor, unless
// at_line_start says it is where a line starts) and the time, and none
// between the time and its amplitude.
int scan_checked_pairs_by_words(input_block_data* input, double* time, double* amplitude, int count,
                                bool pairs_across_lines, bool at_line_start);

// Reads one pair the careful way into index points->count (below its
// capacity), without changing count: returns 2 (time and amplitude), 1 (time
// only) or 0 (nothing).
int read_pair_carefully(input_block_data* input, point_arrays* points);

// Where and why a plain reading stopped, for programs that tell the user
// more than the point count. Kept at no cost to the line loops: the offset
// is worked out once, when reading stops.
enum read_stop_reason {
    stopped_at_byte,       // a time could not be read: byte is the first byte it could not take
    stopped_at_input_end,  // the input ended (or a read failed) where a time was due
    stopped_at_max_points  // the arrays are full (max_points points for the tools); nothing after them was looked at
};

struct read_stop {
    read_stop_reason reason;
    // Bytes of the input before the stop: the offset of that byte (after
    // any white space, sign or point the failed scan consumed); the input's
    // length at its end; with the arrays full, where the last scan stopped
    // (just past the last pair's amplitude).
    std::int64_t offset;
    int byte;  // the byte found, 0 to 255, for stopped_at_byte; -1 otherwise
};

// The plain reading: fills points from the cursor on, from its first entry,
// until a time cannot be read or the arrays are full, and says where and why
// it stopped.
read_stop read_pairs_to_their_stop(input_block_data* input, point_arrays* points);

#endif
