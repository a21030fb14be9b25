// SPDX-License-Identifier: MIT
#include "batch_messages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

std::FILE* batch_message_stream = stderr;

void report(const char* format, ...)
{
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
