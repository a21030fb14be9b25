// SPDX-License-Identifier: MIT
// brellum-batch's OUTPUT: nothing is lost. A regular file (or a name not yet
// taken) is written to a new file in the same folder, which replaces OUTPUT
// only after it has been flushed and closed without an error; on a failure
// it is removed and an existing OUTPUT stays as it was. "-", FIFOs and
// devices are written directly and never replaced.
#ifndef BRELLUM_BATCH_OUTPUT_H
#define BRELLUM_BATCH_OUTPUT_H

// Opens OUTPUT (name, "-" for standard output) as output_file. False after
// the reason is reported: OUTPUT cannot be created.
bool open_batch_output(const char* name);

// Flushes and closes output_file and, for a regular OUTPUT, puts the new
// file in OUTPUT's place. False after the reason is reported: OUTPUT cannot
// be written, flushed or closed; the new file is gone.
bool finish_batch_output(const char* name);

// The words for errno's value: the same on every platform for the failures
// that scripts meet most, the C library's text for the rest.
const char* describe_system_error(int error_number);

#endif
