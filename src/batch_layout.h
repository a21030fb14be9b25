// SPDX-License-Identifier: MIT
// brellum-batch's layout mode: the noisy copy of a record in its own
// layout. The output is the input with every field of a noise column
// rewritten as its noisy value, written with batch_options.digits digits;
// every other byte is copied as it stands (skipped lines, the header,
// comments, the other columns, delimiters, blanks, line ends, a final
// Ctrl+Z). A regular file is read twice, in blocks: once to check it and
// read its values, once more to copy its bytes into the output; it is not
// kept in memory. The second reading must give the very bytes of the first
// (their count and a 128-bit hash of them), and the file must not have been
// written since the first began (its size, device, file and change time),
// so that a file changed meanwhile cannot mix two versions. A pipe or a terminal can be read only
// once: its bytes are kept whole. Each channel (noise column) keeps its
// values and, once made, its noise, so that the same reading can be given
// the noise of more than one realisation. Where each value's text lies is
// kept too, so that the output is written without walking a line again.
// A series (--series, --format at2) is one channel whose values are every
// field of the lines read, any count to a line; a PEER .AT2 record's four
// header lines are read as skipped lines, and the one that holds NPTS gives
// the count of values it must have.
#ifndef BRELLUM_BATCH_LAYOUT_H
#define BRELLUM_BATCH_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Where a layout mistake lies and what it is, for its message
// (batch_input_mistakes.h).
enum layout_mistake_kind {
    layout_no_mistake,
    layout_not_a_number,        // a noise column's field is not one whole number
    layout_number_too_long,     // a number text past number_text_limit characters
    layout_empty_field,         // a noise column's field is empty
    layout_quote_not_closed,    // a quoted field runs on to its line's end
    layout_field_count,         // a line with another count of fields than the first
    layout_too_many_values,     // a channel past max_points values
    layout_column_out_of_range, // a column number past the fields of the first line
    layout_name_not_found,      // a name not in the header
    layout_name_ambiguous,      // a name given to two columns of the header
    layout_column_twice,        // a name and a number, or two names, for one column
    layout_no_header,           // --header, but no line holds anything
    layout_numbers_run_together, // a noise field's number runs into another one
    layout_no_npts,             // --format at2: no header line holds NPTS
    layout_npts_without_count,  // --format at2: lines hold NPTS, but none gives a count
    layout_npts_differs,        // --format at2: another count of values than NPTS
    layout_input_changed,       // a regular file's mistake was not found when it was read again
};

struct layout_check_data {
    layout_mistake_kind mistake;
    std::size_t offset;            // where the text of the mistake begins
    std::uint64_t line;            // its line, from 1
    std::uint64_t field;           // its field, from 1 (0 where none)
    std::uint64_t count;           // layout_field_count: the line's fields; layout_npts_differs: NPTS
    std::uint64_t first_count;     // the fields of the first line
    std::uint64_t first_line;      // that line
    int entry;                     // the entry of LIST concerned, from 0
    std::uint64_t other;           // layout_name_ambiguous, layout_column_twice: the other column
};

// Reads the input from file and checks it by the layout options of
// batch_options, filling every channel's values: a regular_file in blocks
// (read_layout_file), anything else whole, its bytes kept. Returns 0, or
// the errno of a failed read (ENOMEM where memory fails); a mistake leaves
// the reading with it in *check, and the bytes for its message in
// layout_input_bytes.
int read_layout_input(std::FILE* file, bool regular_file, layout_check_data* check);

// The same for a regular file read from its start in reads of block_size
// bytes, with the lines in hand as it goes (a line longer than a block is
// gathered whole). Where it finds a mistake the file is read again whole,
// and walked again there to place it.
int read_layout_file(std::FILE* file, std::size_t block_size, layout_check_data* check);

// The same from the bytes [bytes, bytes + size), which must stay valid until
// the output is written (the fuzz target gives them).
void read_layout_bytes(const char* bytes, std::size_t size, layout_check_data* check);

// The input's bytes as read, for a mistake's message.
void layout_input_bytes(const char** bytes, std::size_t* size);

// The channels and the values each holds (the same count for every one).
int layout_channel_count();
std::int32_t layout_value_count();

// Channel j's values, in line order.
const double* layout_channel_values(int j);

// The words that name channel j in a message: the column's number and,
// where the header gives it, its name ("column 3 (acc_y)").
const char* layout_channel_label(int j);

// Takes the final noise of channel j from noise_buffer (its value count of
// them): the noise steps made it for that channel alone. Called for the
// channels in order; the last channel's noise is left where it is, in
// noise_buffer, which nothing may change before the output is written.
void keep_channel_noise(int j);

// Writes the output to output_file: the input with every noise field as
// value plus noise in batch_options.digits digits. Neither flushes nor
// closes the file. False where a regular file read again did not give the
// bytes it gave before: errno is that of a failed read, or 0 where they
// changed (another count, another digest, or the file written since).
bool write_layout_output();

#endif
