// SPDX-License-Identifier: MIT
// brellum-batch's messages: every one goes to standard error as one line,
// "brellum-batch: " and its text, in the words of brellum-batch(1); a refused
// command line adds the line that points to --help. The words for a system
// error are the same on every platform for the failures scripts meet most.
#ifndef BRELLUM_BATCH_MESSAGES_H
#define BRELLUM_BATCH_MESSAGES_H

#include <cstdio>

// Where messages go: standard error (the fuzz target points it elsewhere).
extern std::FILE* batch_message_stream;

// Writes "brellum-batch: " and the formatted text, then a line end.
void report(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Writes the line that sends a refused command line to --help.
void point_to_help();

// A progress line, "brellum-batch: " and text, shown in place of the one
// shown before it: a carriage return, the text, and blanks over what is
// left of a longer line before it, with no line end. Only for a terminal;
// report() clears it before its message.
void show_progress(const char* text);

// Blanks over the progress line shown, the cursor back at its start;
// nothing where none is shown.
void clear_progress();


// The words for errno's value: the same on every platform for the failures
// that scripts meet most, the C library's text for the rest.
const char* describe_system_error(int error_number);

#endif
