// SPDX-License-Identifier: MIT
#include "batch_messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Writes every message to one stream as a line headed "brellum-batch: ", and a progress line
// rewritten in place by carriage returns. progress_shown, shared by show_progress, clear_progress
// and report, holds the widest progress line since the last clearing, so shorter lines are padded
// with blanks and report clears the line before writing.
std::FILE* batch_message_stream = stderr;

// The characters of the progress line on show, 0 where none is.
static std::size_t progress_shown = 0;

void show_progress(const char* text)
{
    char line[256];
    const int length = std::snprintf(line, sizeof line, "brellum-batch: %s", text);
    if (length <= 0) {
        return;
    }
    // snprintf returns the untruncated length, so the characters actually kept in the 256-byte
    // buffer are counted instead.
    const std::size_t shown = std::strlen(line);
    std::fprintf(batch_message_stream, "\r%s", line);
    for (std::size_t i = shown; i < progress_shown; ++i) {
        std::fputc(' ', batch_message_stream);
    }
    std::fflush(batch_message_stream);
    // Keeping the widest lets a later line still cover an earlier tail: after 40 then 30
    // characters, 10 blanks follow and the width stays 40.
    progress_shown = shown > progress_shown ? shown : progress_shown;
}

void clear_progress()
{
    if (progress_shown == 0) {
        return;
    }
    std::fputc('\r', batch_message_stream);
    for (std::size_t i = 0; i < progress_shown; ++i) {
        std::fputc(' ', batch_message_stream);
    }
    std::fputc('\r', batch_message_stream);
    std::fflush(batch_message_stream);
    progress_shown = 0;
}

void report(const char* format, ...)
{
    clear_progress();
    std::fputs("brellum-batch: ", batch_message_stream);
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(batch_message_stream, format, arguments);
    va_end(arguments);
    std::fputc('\n', batch_message_stream);
}

void point_to_help()
{
    std::fputs("Try 'brellum-batch --help' for more information.\n", batch_message_stream);
}

const char* describe_system_error(int error_number)
{
    switch (error_number) {
    case ENOENT:
        return "No such file or directory";
    case EACCES:
    case EPERM:
        return "Permission denied";
    case EISDIR:
        return "Is a directory";
    case ENOSPC:
        return "No space left on device";
    case EPIPE:
        return "Broken pipe";
    default:
        return std::strerror(error_number);
    }
}
