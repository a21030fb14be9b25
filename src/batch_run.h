// SPDX-License-Identifier: MIT
// brellum-batch: the dialogue tool's noise from the command line, for
// scripts and pipelines, with exit statuses, checked input and independent
// realisations of the noise.
#ifndef BRELLUM_BATCH_RUN_H
#define BRELLUM_BATCH_RUN_H

#include <cstdint>

// The exit statuses, the values of sysexits.h.
constexpr int exit_success = 0;
constexpr int exit_usage = 64;         // the command line
constexpr int exit_data_error = 65;    // INPUT malformed
constexpr int exit_no_input = 66;      // INPUT cannot be opened or read
constexpr int exit_cannot_create = 73; // OUTPUT cannot be created
constexpr int exit_io_error = 74;      // OUTPUT cannot be written, flushed or closed

// The root mean square of the amplitudes of time_history as read (the mean
// not removed), in this order of double operations, so that it is the same
// on every processor: s = 0; s = s + a * a for each point in order;
// sqrt(s / n). --relative F makes the standard deviation F times it. NaN for
// no points.
double root_mean_square_of_amplitudes();

// One whole run from the command line (UTF-8 arguments); returns the exit
// status.
int run_batch(int argc, char** argv);

#endif
