// SPDX-License-Identifier: MIT
// The layout mode's state: what a reading of a record in its own layout
// knows (layout_reading.h reads it, layout_lines.h walks its lines,
// layout_rewrite.h copies it), in one struct its caller owns, so that two
// records may be read and copied at once, each with its own; and where a
// mistake lies.
#ifndef BRELLUM_LAYOUT_STATE_H
#define BRELLUM_LAYOUT_STATE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "at2_header.h"
#include "byte_digest.h"
#include "input_block.h"
#include "line_template.h"
#include "number_notation.h"
#include "platform.h"
#include "record_options.h"

// Where a layout mistake lies and what it is, for its message
// (layout_mistake_words.h).
enum layout_mistake_kind {
    layout_no_mistake,
    layout_not_a_number,        // a noise column's field is not one whole number
    layout_number_too_long,     // a number text past number_text_limit characters
    layout_empty_field,         // a noise column's field is empty
    layout_quote_not_closed,    // a quoted field runs on to its line's end
    layout_field_count,         // a line with another count of fields than the first
    layout_too_many_values,     // a channel past layout_value_limit values
    layout_column_out_of_range, // a column number past the fields of the first line
    layout_name_not_found,      // a name not in the header
    layout_name_ambiguous,      // a name given to more than one column of the header
    layout_column_twice,        // a name and a number, or two names, for one column
    layout_no_header,           // --header, but no line holds anything
    layout_numbers_run_together, // a noise field's number runs into another one
    layout_no_npts,             // --format at2: no header line holds NPTS
    layout_npts_without_count,  // --format at2: lines hold NPTS, but none gives a count
    layout_npts_differs,        // --format at2: another count of values than NPTS
    layout_input_changed,       // a regular file's mistake was not found when it was read again
    layout_field_too_narrow,    // --keep-notation: a noisy value's text does not fit its field
    layout_units_row_of_numbers, // a header line under the names holds a number in every noise column
    layout_out_of_memory,       // not the record's mistake: the memory for its values cannot be had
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
    std::uint64_t other;           // layout_column_twice: the other entry
};

// --keep-notation: a noisy value whose text does not fit its field, the
// text and the blanks before it, keeping one blank where there was one
// (where it may not grow past them).
struct layout_misfit {
    int channel;                          // from 0
    std::int32_t value;                   // its index in the channel
    std::size_t text_start;               // where the replaced text begins in the input
    int width;                            // the field's: the replaced text and the blanks before it
    bool blank_kept;                      // a blank must stay before the new text
    char text[notation_text_limit + 1];   // the noisy value in its notation, zero-ended; empty where
                                          // it is longer than notation_text_limit
};

// The most values a channel holds, as the tools' arrays hold points.
constexpr std::int32_t layout_value_limit = 5000000;
// With seeded noise: as many as a count of values holds (2^31 - 1), so that
// memory, at about 26 bytes a value, is the limit in practice (100,000,000
// values of one channel take about 2.6 GB).
constexpr std::int32_t seeded_value_limit = 2147483647;

// The most values a channel of a record read by options holds.
inline std::int32_t channel_value_limit(const record_options& options)
{
    return options.seeded ? seeded_value_limit : layout_value_limit;
}

// The lines in hand: [bytes, bytes + limit), which end at a line end or at
// the input's end, bytes[0] being the input's byte base.
struct layout_text {
    const char* bytes;
    std::size_t limit;
    std::size_t base;
};

// Where the walk of the lines is, carried from one block's lines to the
// next.
struct layout_walk {
    std::uint64_t line;                 // the next line's number, from 1
    std::uint64_t skipped;              // lines skipped so far
    bool skipping_done;                 // all of them: read_from is known
    std::size_t read_from;              // the first byte after the skipped lines
    bool columns_known;                 // the first line holding a field has given the columns
                                        // (at once for a series: every field is its value)
    std::uint64_t fields_wanted;        // that line's count of fields
    std::vector<int> channel_of_field;  // by field from 0: its channel, or -1
    std::uint64_t header_lines_left;    // lines under the names still to be copied as the header
    // --format at2: the header line that gives NPTS with its count, or the
    // first that holds NPTS without one (0 while none has), where it starts
    // in the input, and what it gives.
    std::uint64_t npts_line;
    std::size_t npts_offset;
    npts_outcome npts;
    std::uint64_t npts_count;
};

// A few templates of the lines of the noise columns, as the signs of the
// values vary from line to line: used in turn.
constexpr int layout_template_count = 4;
struct layout_templates {
    line_template<most_noise_columns> slot[layout_template_count];
    int next_slot;
};

// --keep-notation: a value's own notation, and whether its noisy text may
// run on past the blanks before it, the copy's line growing by as much:
// where that moves no neighbour closer (a field between delimiters, the
// first of a line of white space), never on an .AT2 record's fixed-width
// line.
struct kept_notation {
    number_notation notation;
    bool may_grow;
};

// A channel (a noise column, or the series): its values in line order, and
// where each one's text lies in the input, so that the copy walks no line
// again. The arrays are on the heap (heap_array.h), capacity elements each,
// and grow together; count of them are the channel's so far. With
// --keep-notation a field is the value's text and the blanks (spaces, and
// tabs that are not the delimiter) just before it, and each value's
// notation is kept.
struct layout_channel {
    double* values = nullptr;
    std::size_t* field_start = nullptr;
    std::uint16_t* field_length = nullptr;
    kept_notation* notation = nullptr;    // --keep-notation alone
    std::size_t count = 0;
    std::size_t capacity = 0;
    std::uint64_t column = 0;           // its column from 1 (0 for a series)
    std::string label;                  // its words in messages: "column 3 (acc_y)", or empty
};

// The input the copy is made from: its bytes where they are kept, or the
// regular file read again, held to the first reading.
struct layout_source {
    const char* kept;                   // the whole input where it is kept, else nullptr
    std::size_t size;                   // the whole input's size, once read
    std::FILE* file;                    // the regular file read again for the copy, else nullptr
    std::size_t block_size;             // the reads of that file
    digest_value digest;                // of the file's bytes as the walk read them
    file_identity identity;             // the file's, as the walk began
};

struct layout_reading {
    const record_options* options;      // the caller's, for as long as the reading is used
    layout_text text;
    input_block_data whole;             // a pipe's bytes, or a file's read again for a mistake, kept whole
    // A regular file's lines in hand, a block at a time after the unfinished
    // line: lines_room bytes on the heap (heap_array.h).
    char* lines_in_hand = nullptr;
    std::size_t lines_room = 0;
    layout_walk walk;
    layout_templates templates;
    layout_source source;
    layout_channel channels[most_noise_columns];
    int order[most_noise_columns];      // the channels by column, as the lines hold them
    std::int32_t value_count;           // values of each channel
};

#endif
