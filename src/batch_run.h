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
constexpr int exit_no_memory = 71;     // memory for the record cannot be had (EX_OSERR: the system's resources)
constexpr int exit_cannot_create = 73; // OUTPUT cannot be created
constexpr int exit_io_error = 74;      // OUTPUT cannot be written, flushed or closed

// One whole run from the command line (UTF-8 arguments); returns the exit
// status.
int run_batch(int argc, char** argv);

#endif
