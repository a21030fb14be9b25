// SPDX-License-Identifier: MIT
#include "message_text.h"

#include <cstdarg>
#include <cstdio>

// Appends in two passes: the first vsnprintf only measures the text, the second writes it into the
// string's grown end.
static void append_text_list(std::string* text, const char* format, va_list arguments)
{
    va_list again;
    // The measuring pass uses up arguments, so the writing pass reads this copy.
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    // An empty text or a formatting error (negative length) appends nothing.
    if (length > 0) {
        const std::size_t at = text->size();
        // One byte more for the terminating NUL that vsnprintf writes, cut off by the next resize.
        text->resize(at + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(&(*text)[at], static_cast<std::size_t>(length) + 1, format, again);
        text->resize(at + static_cast<std::size_t>(length));
    }
    va_end(again);
}

void append_text(std::string* text, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    append_text_list(text, format, arguments);
    va_end(arguments);
}

std::string text_of(const char* format, ...)
{
    std::string text;
    va_list arguments;
    va_start(arguments, format);
    append_text_list(&text, format, arguments);
    va_end(arguments);
    return text;
}
