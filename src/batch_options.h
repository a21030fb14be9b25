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

#include "generator.h"  // last_realisation
#include "noise_steps.h"  // last_seeded_realisation
#include "platform.h"   // new_file_path_capacity
#include "record_options.h"

// The layout mode (--noise-columns LIST): the output is the input with
// every field of a noise column rewritten as its noisy value. LIST names at
// most most_noise_columns columns, each by its number (from 1) or, with
// --header, by its name in the header line. Channel j (the j-th entry of
// LIST, from 0) of realisation K takes the noise window K * C + j
// (noise_window), so K * C + C - 1 is at most last_realisation; with --seed
// S it takes seeded noise's stream (S, K, j), and K runs to
// last_seeded_realisation whatever C is.
// --series and --format at2 enter it too, with one channel whose values are
// every number of the lines read, any count to a line; --format at2 takes
// the four lines of a PEER header first, and their count of points (NPTS).

// The run as the command line asks for it. Exactly one of --sigma,
// --relative and --snr is given.
struct batch_options_data {
    bool relative;                // --relative F was given, not --sigma S
    double sigma;                 // S, finite
    double relative_factor;       // F, finite
    const char* sigma_text;       // S, F or DB as given
    std::int64_t realisation;     // K, 0 to last_realisation (with --seed last_seeded_realisation); A of A-B
    std::int64_t realisation_end; // B of --realisations A-B; K for one realisation
    bool many_realisations;       // --realisations A-B: OUTPUT holds {K}, an output per realisation
    record_options record;        // how INPUT is read and OUTPUT written
    const char* input_name;       // INPUT as given, "-" for standard input
    const char* output_name;      // OUTPUT as given, "-" for standard output
    bool snr;                     // --snr DB was given
    double snr_factor;            // F = 10^(-DB/20) of --snr DB, finite and above 0
    bool seeded;                  // --seed S: seeded noise (also in record.seeded), not the classic noise
    std::uint64_t seed;           // S, 0 to 2^64 - 1
};
extern batch_options_data batch_options;

// The room for OUTPUT with each {K} replaced: a path, with the room the
// hidden new file's name beside it takes.
constexpr std::size_t realisation_name_capacity = new_file_path_capacity;

// OUTPUT for realisation k into name (capacity bytes): with --realisations
// A-B, every {K} replaced by k written with as many digits as B has, zeros
// in front (noisy_{K}.txt with 0-99: noisy_00.txt ... noisy_99.txt);
// otherwise OUTPUT as given. False where it does not fit.
bool realisation_output_name(std::int64_t k, char* name, std::size_t capacity);

enum command_line_outcome { command_line_run, command_line_help, command_line_version, command_line_refused };

// Reads argv[1 .. argc - 1] into batch_options. On command_line_refused the
// reason has been reported (batch_messages.h), with a pointer to --help;
// help and version texts are left to the caller.
command_line_outcome read_command_line(int argc, char** argv);

#endif
