// SPDX-License-Identifier: MIT
// brellum-batch's OUTPUT: nothing is lost. A regular file (or a name not yet
// taken, or a link to either) is written to a new hidden file in the same
// folder, with the owner, group and permissions of the file it replaces,
// which is made durable and then replaces OUTPUT; on a failure or an
// interrupt it is removed and an existing OUTPUT stays as it was. An
// OUTPUT the user could not write in place, or whose owner the new file
// could not have, is refused before anything is written. "-", FIFOs and
// devices are written directly and never replaced.
#ifndef BRELLUM_BATCH_OUTPUT_H
#define BRELLUM_BATCH_OUTPUT_H

// Opens OUTPUT (name, "-" for standard output) as output_file. False after
// the reason is reported: OUTPUT cannot be created.
bool open_batch_output(const char* name);

// Flushes and closes output_file and, for a regular OUTPUT, makes the new
// file durable and puts it in OUTPUT's place. False after the reason is
// reported: OUTPUT cannot be written, flushed or closed; the new file is
// gone.
bool finish_batch_output(const char* name);

// Closes output_file without putting it anywhere: a new file is removed and
// OUTPUT stays as it was ("-", FIFOs and devices keep what was written).
void abandon_batch_output();

#endif
