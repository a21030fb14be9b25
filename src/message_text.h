// SPDX-License-Identifier: MIT
// Messages made as text, for a program to report or to hand over: the
// printf formats of the messages, appended to a std::string, whatever their
// length (a record's name may be as long as a path).
#ifndef BRELLUM_MESSAGE_TEXT_H
#define BRELLUM_MESSAGE_TEXT_H

#include <string>

#if defined(__GNUC__)
#define BRELLUM_PRINTF_FORMAT(format_at, first_argument_at) \
    __attribute__((format(printf, format_at, first_argument_at)))
#else
#define BRELLUM_PRINTF_FORMAT(format_at, first_argument_at)
#endif

// Appends the text that format and what follows it make.
void append_text(std::string* text, const char* format, ...) BRELLUM_PRINTF_FORMAT(2, 3);

// The text that format and what follows it make.
std::string text_of(const char* format, ...) BRELLUM_PRINTF_FORMAT(1, 2);

#endif
