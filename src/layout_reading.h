// SPDX-License-Identifier: MIT
// The layout mode's reading of a record in its own layout: the record's
// lines walked once (layout_lines.h), checked by the record's options, each
// noise column's values read with where each value's text lies, so that
// the noisy copy (layout_rewrite.h) is the record's bytes with the noisy
// values' texts in those places. A regular file is read in blocks, a line
// at a time in hand, and read again for the copy: the second reading must
// give the very bytes of the first (their count and a 128-bit hash of
// them), and the file must not have been written since the first began (its
// size, device, file and change time), so that a file changed meanwhile
// cannot mix two versions. A pipe or a terminal can be read only once: its
// bytes are kept whole, and so are the bytes a caller hands over. A series
// (--series, --format at2) is one channel whose values are every field of
// the lines read, any count to a line; a PEER .AT2 record's header lines
// are read as skipped lines, and the one that gives NPTS gives the count of
// values it must have.
//
// Everything a reading knows is in its layout_reading (layout_state.h),
// which its caller owns: two records may be read and copied at once, each
// with its own.
#ifndef BRELLUM_LAYOUT_READING_H
#define BRELLUM_LAYOUT_READING_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "layout_state.h"
#include "record_options.h"

// Reads the input from file and checks it by options: a regular_file in
// blocks (read_layout_file, from its first byte), anything else whole, its
// bytes kept, after head (may be null) where its first bytes were read
// before. Returns 0, or the errno of a failed read (ENOMEM where memory
// fails); a mistake leaves the reading with it in *check, and the bytes for
// its message in layout_input_bytes.
int read_layout_input(layout_reading* reading, const record_options* options, std::FILE* file, bool regular_file,
                      layout_check_data* check, const input_head* head = nullptr);

// The same for a regular file read from its start in reads of block_size
// bytes, with the lines in hand as it goes (a line longer than a block is
// gathered whole). Where it finds a mistake the file is read again whole,
// and walked again there to place it: bytes that do not hold the same
// mistake in the same place are layout_input_changed. Memory that cannot be
// had, for the values or the lines in hand, is ENOMEM.
int read_layout_file(layout_reading* reading, const record_options* options, std::FILE* file,
                     std::size_t block_size, layout_check_data* check);

// The same from the bytes [bytes, bytes + size), which must stay valid as
// long as the reading is used; memory that cannot be had for the values is
// the mistake layout_out_of_memory, which has no place and no message.
void read_layout_bytes(layout_reading* reading, const record_options* options, const char* bytes, std::size_t size,
                       layout_check_data* check);

// Frees what a reading keeps on the heap: the bytes of an input kept
// whole, the lines in hand, the channels' arrays. The reading may be used
// again after it.
void free_layout_reading(layout_reading* reading);

// The input's bytes as read, for a mistake's message: kept where a mistake
// was found, or where the input was kept whole.
void layout_input_bytes(const layout_reading* reading, const char** bytes, std::size_t* size);

// The input's bytes again, after a reading without a mistake, for a message
// about a place in them (a noisy value that does not fit its field): the
// kept bytes, or a regular file read again whole, which must give the bytes
// of its first reading (as many, with the same hash) and not have been
// written since. Returns 0, the errno of a failed read, or -1 where the
// file changed.
int layout_input_again(layout_reading* reading, const char** bytes, std::size_t* size);

// The channels (the entries of LIST; one for a series) and the values each
// holds (the same count for every one).
inline int layout_channel_count(const layout_reading* reading)
{
    return reading->options->noise_column_count;
}

inline std::int32_t layout_value_count(const layout_reading* reading)
{
    return reading->value_count;
}

// Channel j's values, in line order.
inline const double* layout_channel_values(const layout_reading* reading, int j)
{
    return reading->channels[j].values;
}

// The words that name channel j in a message: the column's number and,
// where the header gives it, its name ("column 3 (acc_y)"); empty for a
// series.
inline const char* layout_channel_label(const layout_reading* reading, int j)
{
    return reading->channels[j].label.c_str();
}

#endif
