// SPDX-License-Identifier: MIT
// brellum-batch's command line: "--name VALUE" or "--name=VALUE", anywhere
// before a "--" that ends the options, each name given whole (an
// abbreviation is refused: a new option would make it ambiguous), -h and -V
// for --help and --version (and /? on Windows), and two operands, INPUT and
// OUTPUT ("-" for standard input or output). An unknown option is refused
// with the nearest known ones, from the one table of options.
#ifndef BRELLUM_BATCH_OPTIONS_H
#define BRELLUM_BATCH_OPTIONS_H

#include <cstddef>
#include <cstdint>

#include "noise_steps.h"  // last_realisation

// The layout mode (--noise-columns LIST): the output is the input with
// every field of a noise column rewritten as its noisy value. LIST names at
// most most_noise_columns columns, each by its number (from 1) or, with
// --header, by its name in the header line. Channel j (the j-th entry of
// LIST, from 0) of realisation K takes the noise window K * C + j of
// realisation_draws draws, so K * C + C - 1 is at most last_realisation.
// --series and --format at2 enter it too, with one channel whose values are
// every number of the lines read, any count to a line; --format at2 takes
// the four lines of a PEER header first, and their count of points (NPTS).
constexpr int most_noise_columns = 16;
// The greatest column number LIST takes: more columns than any record holds.
constexpr std::uint64_t column_number_limit = 1000000;

struct noise_column_entry {
    std::uint64_t number;  // the column's number from 1, or 0 for a name
    const char* name;      // the name, name_length bytes inside LIST; nullptr for a number
    std::size_t name_length;
};

// The noise window of channel j of realisation k with channels noise columns.
inline std::int32_t noise_window(std::int32_t k, int channels, int j)
{
    return k * channels + j;
}

// The run as the command line asks for it. Exactly one of --sigma and
// --relative is given.
struct batch_options_data {
    bool relative;                // --relative F was given, not --sigma S
    double sigma;                 // S, finite
    double relative_factor;       // F, finite
    const char* sigma_text;       // S or F as given
    std::int32_t realisation;     // K, 0 to last_realisation; A of --realisations A-B
    std::int32_t realisation_end; // B of --realisations A-B; K for one realisation
    bool many_realisations;       // --realisations A-B: OUTPUT holds {K}, an output per realisation
    std::uint64_t skip_lines;     // N, the lines skipped before reading
    bool pairs_across_lines;      // a line may hold another count of numbers than two
    bool allow_empty;             // an input with no points is not a mistake
    bool layout;                  // --noise-columns, --series or --format at2: the layout mode
    bool series;                  // --series or --format at2: every field of the lines read is a value
    bool at2;                     // --format at2: four header lines, one of them giving NPTS
    int noise_column_count;       // C, the entries of LIST, 1 to most_noise_columns
    noise_column_entry noise_columns[most_noise_columns];
    bool header;                  // --header: the first line read holds the names
    char delimiter;               // --delimiter: ',', ';' or '\t'; 0 for runs of white space
    int digits;                   // --digits N: the noisy values' significant digits, 1 to 17
    const char* input_name;       // INPUT as given, "-" for standard input
    const char* output_name;      // OUTPUT as given, "-" for standard output
};
extern batch_options_data batch_options;

// A PEER .AT2 record's header: its first four lines, copied as they are.
constexpr std::uint64_t at2_header_lines = 4;

// The room for OUTPUT with each {K} replaced: a folder's path and a name.
constexpr std::size_t realisation_name_capacity = 4096 + 64;

// OUTPUT for realisation k into name (capacity bytes): with --realisations
// A-B, every {K} replaced by k written with as many digits as B has, zeros
// in front (noisy_{K}.txt with 0-99: noisy_00.txt ... noisy_99.txt);
// otherwise OUTPUT as given. False where it does not fit.
bool realisation_output_name(std::int32_t k, char* name, std::size_t capacity);

enum command_line_outcome { command_line_run, command_line_help, command_line_version, command_line_refused };

// Reads argv[1 .. argc - 1] into batch_options. On command_line_refused the
// reason has been reported (batch_messages.h), with a pointer to --help;
// help and version texts are left to the caller.
command_line_outcome read_command_line(int argc, char** argv);

#endif
