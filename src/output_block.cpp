// SPDX-License-Identifier: MIT
#include "output_block.h"

// Hands gathered bytes to the block's sink; the file sink always reports success, leaving errors
// to the stream's mark, and text longer than a block goes straight to the sink.
bool write_to_file(void* file, const char* bytes, std::size_t count)
{
    std::fwrite(bytes, 1, count, static_cast<std::FILE*>(file));
    return true;
}

void flush_output_block(output_block* out)
{
    if (out->used != 0 && !out->failed) {
        out->failed = !out->sink(out->to, out->bytes, out->used);
    }
    // Emptied even when the sink refused, so those bytes are dropped rather than offered again.
    out->used = 0;
}

void emit_long(output_block* out, const char* text, std::size_t length)
{
    // Flushing first keeps the sink's bytes in the order they were emitted.
    flush_output_block(out);
    if (length > out->capacity) {
        if (!out->failed) {
            out->failed = !out->sink(out->to, text, length);
        }
        return;
    }
    // The block was just emptied, so the text starts at its first byte.
    std::memcpy(out->bytes, text, length);
    out->used = length;
}
