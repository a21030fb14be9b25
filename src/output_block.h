// SPDX-License-Identifier: MIT
// The output gathered in a block of memory and given to its sink when the
// block is full, and at the end: one write for about a megabyte, not one
// per line or field. The tools' writer formats its lines straight into the
// block, the layout mode copies the record's bytes and its noisy values
// into it. The sink is a file (write_to_file) or whatever its owner gives:
// bytes kept in memory, for a program that wants them.
#ifndef BRELLUM_OUTPUT_BLOCK_H
#define BRELLUM_OUTPUT_BLOCK_H

#include <cstddef>
#include <cstdio>
#include <cstring>

// The size of the tools' blocks: large enough that the writes cost little
// beside the formatting, small enough to stay in the caches' reach.
constexpr std::size_t output_block_size = std::size_t{1} << 20;

// Takes count bytes out of a full block; false where they cannot be taken
// (its owner says why). The stream's outcome of a file is looked at once,
// at the end, by its owner: a failed write leaves its error mark set.
using output_sink = bool (*)(void* to, const char* bytes, std::size_t count);

bool write_to_file(void* file, const char* bytes, std::size_t count);

struct output_block {
    char* bytes;            // capacity bytes, given by the owner
    std::size_t capacity;
    std::size_t used;       // gathered, not yet given to the sink
    output_sink sink;
    void* to;               // the sink's own: a std::FILE*, or its owner's
    bool failed;            // a sink refused bytes; nothing more is given to it
};

inline output_block output_block_to_file(char* bytes, std::size_t capacity, std::FILE* file)
{
    return output_block{bytes, capacity, 0, write_to_file, file, false};
}

// Gives the gathered bytes to the sink; the block is empty after.
void flush_output_block(output_block* out);

// Appends [text, text + length): into the block, which is flushed first
// where they do not fit; text longer than a block goes to the sink at once.
void emit_long(output_block* out, const char* text, std::size_t length);

inline void emit(output_block* out, const char* text, std::size_t length)
{
    if (length > out->capacity - out->used) {
        emit_long(out, text, length);
        return;
    }
    char* const to = out->bytes + out->used;
    out->used += length;
    // Most copies are a field or the bytes between two: a call of memcpy
    // for each would cost more than the copy. Two copies of a fixed size
    // that overlap cover 4 to 16 bytes.
    if (length >= 8 && length <= 16) {
        std::memcpy(to, text, 8);
        std::memcpy(to + length - 8, text + length - 8, 8);
    } else if (length >= 4 && length < 8) {
        std::memcpy(to, text, 4);
        std::memcpy(to + length - 4, text + length - 4, 4);
    } else if (length != 0) {
        std::memcpy(to, text, length);  // an empty input in memory may come as a null pointer
    }
}

// Room for at least wanted bytes at the block's end, the block flushed
// first where there is less (wanted at most the capacity): where the next
// bytes are to be written, to be taken with output_written.
inline char* output_room(output_block* out, std::size_t wanted)
{
    if (out->capacity - out->used < wanted) {
        flush_output_block(out);
    }
    return out->bytes + out->used;
}

inline void output_written(output_block* out, std::size_t count)
{
    out->used += count;
}

#endif
