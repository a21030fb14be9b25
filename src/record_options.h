// SPDX-License-Identifier: MIT
// How a record is read and written: brellum-batch's options for its modes,
// the plain mode of time and amplitude pairs and the layout mode of a
// record in its own layout, in a struct of their own, so that every caller
// of the reading (brellum-batch, libbrellum) hands them over by pointer.
#ifndef BRELLUM_RECORD_OPTIONS_H
#define BRELLUM_RECORD_OPTIONS_H

#include <cstddef>
#include <cstdint>

// The noise columns a record may have: LIST names at most this many.
constexpr int most_noise_columns = 16;
// The greatest column number LIST takes: more columns than any record holds.
constexpr std::uint64_t column_number_limit = 1000000;
// A PEER .AT2 record's header: its first four lines, copied as they are.
constexpr std::uint64_t at2_header_lines = 4;
// The significant digits of a noisy value: the tools' own text, and the
// most, which give back every double exactly.
constexpr int tool_digits = 8;
constexpr int most_digits = 17;

// An entry of LIST: a column's number, or its name in the header.
struct noise_column_entry {
    std::uint64_t number;  // the column's number from 1, or 0 for a name
    const char* name;      // the name, name_length bytes (not ended by a zero); nullptr for a number
    std::size_t name_length;
};

struct record_options {
    std::uint64_t skip_lines;     // the lines passed over before reading (a header)
    bool pairs_across_lines;      // the plain mode: a line may hold another count of numbers than two
    bool allow_empty;             // a record with no points is not a mistake
    // The layout mode (--noise-columns, --series, --format at2): the output
    // is the record with every field of a noise column rewritten as its
    // noisy value, every other byte copied.
    bool layout;
    bool series;                  // --series or --format at2: every field of the lines read is a value
    bool at2;                     // --format at2: at2_header_lines header lines, one of them giving NPTS
    int noise_column_count;       // C, the entries of LIST (1 for a series), 1 to most_noise_columns
    noise_column_entry noise_columns[most_noise_columns];
    bool header;                  // the first line read holds the names
    char delimiter;               // ',', ';' or '\t'; 0 for runs of white space
    int digits;                   // the noisy values' significant digits, 1 to most_digits
    // --decimal-comma: ',' is the decimal point of the noise fields, as
    // read and as written (never with a delimiter of commas).
    bool decimal_comma;
    // The header's lines with --header or --header-lines N (1 with
    // --header; 0 taken as 1 where header is set): the first that holds
    // anything gives the names, the next N - 1 that hold anything (units,
    // descriptions) are copied as they are.
    std::uint64_t header_lines;
    // --keep-notation: each noisy value in the notation of the text it
    // replaces, right-aligned in the same width (not with --digits).
    bool keep_notation;
    // Seeded noise (--seed), which no channel's length exhausts: a channel
    // of the layout mode holds up to seeded_value_limit values. The plain
    // mode keeps its arrays of max_points, and its message for a longer
    // record names the layout mode.
    bool seeded;
};

#endif
