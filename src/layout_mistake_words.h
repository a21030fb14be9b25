// SPDX-License-Identifier: MIT
// The message of a layout mistake (layout_reading.h), for brellum-batch and
// libbrellum alike: the record's name as its caller names it, the line, the
// field and its column in bytes from 1, the text found, and, where the
// bytes show it, what to do; a mistake about LIST's columns names the entry.
#ifndef BRELLUM_LAYOUT_MISTAKE_WORDS_H
#define BRELLUM_LAYOUT_MISTAKE_WORDS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "input_mistake_words.h"
#include "layout_reading.h"

// The message of check's mistake in the record called name, whose bytes are
// [bytes, bytes + size), as reading (the reading that found it) read them,
// its advice worded by wording; empty for layout_no_mistake.
std::string layout_mistake_message(const char* name, const char* bytes, std::size_t size,
                                   const layout_check_data& check, const layout_reading* reading,
                                   const advice_wording& wording);

// The message of misfit (--keep-notation) in realisation k of the record
// called name, whose bytes are [bytes, bytes + size), as reading read
// them; *check gets its place (kind layout_field_too_narrow, the offset,
// line and field of the value's text, count the field's width).
std::string misfit_message(const char* name, const char* bytes, std::size_t size, const layout_reading* reading,
                           const layout_misfit& misfit, std::int64_t k, layout_check_data* check);

#endif
