// SPDX-License-Identifier: MIT
// The page's engine without zlib: the page's worker inflates a record
// compressed by gzip in the browser (DecompressionStream) and hands the
// engine its text, so the engine never meets a gzip stream. Should one
// reach it all the same, it is refused as a mistake of the record, at its
// first place, rather than read as text. The engine writes no file, so the
// deflating half of gzip_stream.h has nothing here.
#include "gzip_stream.h"

#include <cstdlib>

#include "message_text.h"

inflate_outcome inflate_gzip(const char*, std::size_t, std::uint64_t, inflated_text* text)
{
    text->bytes = nullptr;
    text->size = 0;
    return inflate_damaged;
}

void free_inflated_text(inflated_text* text)
{
    std::free(text->bytes);
    text->bytes = nullptr;
    text->size = 0;
}

std::string inflate_mistake_message(const char* name, inflate_outcome, const inflated_text&)
{
    return text_of("%s: line 1, column 1: the gzip stream reached the page's engine, which inflates none: the page "
                   "reads a compressed record through the browser, so open the file again", name);
}
