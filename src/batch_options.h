// SPDX-License-Identifier: MIT
// brellum-batch's command line: "--name VALUE" or "--name=VALUE", anywhere
// before a "--" that ends the options, each name given whole (an
// abbreviation is refused: a new option would make it ambiguous), -h and -V
// for --help and --version (and /? on Windows), and two operands, INPUT and
// OUTPUT ("-" for standard input or output). An unknown option is refused
// with the nearest known ones, from the one table of options.
#ifndef BRELLUM_BATCH_OPTIONS_H
#define BRELLUM_BATCH_OPTIONS_H

#include <cstdint>

#include "noise_steps.h"  // last_realisation

// The run as the command line asks for it. Exactly one of --sigma and
// --relative is given.
struct batch_options_data {
    bool relative;                // --relative F was given, not --sigma S
    double sigma;                 // S, finite
    double relative_factor;       // F, finite
    std::int32_t realisation;     // K, 0 to last_realisation
    std::uint64_t skip_lines;     // N, the lines skipped before reading
    bool pairs_across_lines;      // a line may hold another count of numbers than two
    bool allow_empty;             // an input with no points is not a mistake
    const char* input_name;       // INPUT as given, "-" for standard input
    const char* output_name;      // OUTPUT as given, "-" for standard output
};
extern batch_options_data batch_options;

enum command_line_outcome { command_line_run, command_line_help, command_line_version, command_line_refused };

// Reads argv[1 .. argc - 1] into batch_options. On command_line_refused the
// reason has been reported (batch_messages.h), with a pointer to --help;
// help and version texts are left to the caller.
command_line_outcome read_command_line(int argc, char** argv);

#endif
