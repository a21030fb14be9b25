// SPDX-License-Identifier: MIT
// gzip's streams (RFC 1952), through zlib: a record whose first bytes are
// gzip's magic is inflated whole before it is read, so that its reading,
// its messages and its copy are those of the text it holds; an OUTPUT whose
// name ends in .gz is deflated as it is written, with no time stamp and no
// name in its header, so that one build gives the same bytes for the same
// text every time. brellum-batch and libbrellum's record calls use these;
// the dialogue tool reads text alone.
#ifndef BRELLUM_GZIP_STREAM_H
#define BRELLUM_GZIP_STREAM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "output_block.h"

// gzip's magic: the first two bytes of every member of a stream. No text
// record begins so (0x1F is no character of one).
constexpr std::size_t gzip_magic_size = 2;
inline bool begins_as_gzip(const char* bytes, std::size_t size)
{
    return size >= gzip_magic_size && static_cast<unsigned char>(bytes[0]) == 0x1F &&
           static_cast<unsigned char>(bytes[1]) == 0x8B;
}

// The most bytes a compressed record may inflate to: 2 GiB, far more than
// a record of 5,000,000 points takes. A stream of two megabytes can inflate
// to more (deflate packs up to 1032 bytes into one); it is refused once one
// byte past the cap has been inflated, with nothing of it kept.
constexpr std::uint64_t most_inflated_bytes = std::uint64_t{1} << 31;

enum inflate_outcome {
    inflate_whole,       // every member inflated and checked
    inflate_cut_short,   // the bytes end before the stream does
    inflate_damaged,     // bytes that are not a deflate stream, a failed check, or bytes after a member that are not one
    inflate_too_large,   // more than the cap would come
    inflate_no_memory,
};

// A text inflated: in memory of its own (malloc'd), for as long as the
// reading of it lasts.
struct inflated_text {
    char* bytes = nullptr;
    std::size_t size = 0;
};

// Inflates the stream [bytes, bytes + size), one member or several one
// after the other (as cat a.gz b.gz makes them: their texts one after the
// other), into *text. The stream is inflated twice: once to count its bytes
// (in a small piece of memory, stopping once past limit), then into memory
// of that size. Where the stream is cut short or damaged, *text holds what
// inflated before the place, for a message to place it by.
inflate_outcome inflate_gzip(const char* bytes, std::size_t size, std::uint64_t limit, inflated_text* text);

void free_inflated_text(inflated_text* text);

// The message of a stream that did not inflate whole (not for no memory):
// the record's name, and where in its text the stream fails (a line and a
// column, counted as the mistakes of a text are), or by how much it passes
// the cap.
std::string inflate_mistake_message(const char* name, inflate_outcome outcome, const inflated_text& text);

// ------------------------------------------------------------ writing

// True where a name ends in ".gz" (in any case: ".GZ" too).
bool names_gzip_file(const char* name);

// An output block's sink that deflates what it is given into a file, the
// gzip header first; finish_gzip_output adds the stream's end. Its state is
// zlib's, kept by gzip_stream.cpp.
struct gzip_deflation;
struct gzip_output {
    std::FILE* file;
    gzip_deflation* deflation;
};

// Starts a stream into file: false where zlib has no memory (errno ENOMEM).
bool start_gzip_output(gzip_output* gz, std::FILE* file);

// A block whose bytes go through gz to its file.
output_block output_block_to_gzip(char* bytes, std::size_t capacity, gzip_output* gz);

// Ends the stream (the last deflated bytes, the check and the length) and
// frees zlib's state. The file's own outcome is its owner's to look at, as
// for a block written to a file; false where zlib failed (errno ENOMEM).
bool finish_gzip_output(gzip_output* gz);

// Frees zlib's state without ending the stream.
void abandon_gzip_output(gzip_output* gz);

#endif
