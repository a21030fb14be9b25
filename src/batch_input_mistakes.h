// SPDX-License-Identifier: MIT
// The message of an input mistake that brellum-batch's checked reading
// found (checked_reading.h): it places the mistake by line and column in
// the input's bytes, shows the text found and, where the bytes show it,
// says what to do about it.
#ifndef BRELLUM_BATCH_INPUT_MISTAKES_H
#define BRELLUM_BATCH_INPUT_MISTAKES_H

#include <cstddef>

#include "checked_reading.h"

// Reports the message of check's mistake on the input called name, whose
// bytes are [bytes, bytes + size): its line (counted from 1 by line ends:
// LF, CR LF or a lone CR), its column in bytes from 1, at most 20 bytes of
// the text found (to the end of its line; bytes outside ' ' to '~' as
// \xHH) and, where the bytes show it, what to do: a header before the first
// numbers is skipped with --skip-lines N; a first line of numbers that is
// not one pair shows the file's columns. check is as place_line_mistake
// leaves it.
void report_input_mistake(const char* name, const char* bytes, std::size_t size, const input_check_data& check);

#endif
