// SPDX-License-Identifier: MIT
// A compressed record is inflated twice: first into a small piece of
// memory, only to count its bytes (so that a stream that would inflate past
// the cap is refused having kept nothing), then into memory of exactly that
// size. Inflating costs far less than reading the text it gives, and the
// memory is the text's own, never a doubled allocation.
#include "gzip_stream.h"

#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "checked_reading.h"
#include "input_mistake_words.h"
#include "message_text.h"

// zlib takes at most 4 GiB - 1 bytes a call (its uInt): longer inputs and
// outputs are handed over in pieces of 1 GiB.
constexpr std::size_t zlib_piece = std::size_t{1} << 30;

// The largest window, which every deflate stream fits in, and 16 more:
// gzip's header and trailer, not zlib's own.
constexpr int gzip_window_bits = 15 + 16;

// ------------------------------------------------------------ reading

// Inflates [bytes, bytes + size) until room bytes have come, the stream
// ends or fails: into out (room bytes of it), or, where out is null, into a
// piece of scratch memory, only counted. *produced is the count inflated.
// Reaching room is inflate_too_large when counting, and the end when storing.
static inflate_outcome inflate_into(const char* bytes, std::size_t size, char* out, std::uint64_t room,
                                    std::uint64_t* produced)
{
    *produced = 0;
    z_stream stream{};
    if (inflateInit2(&stream, gzip_window_bits) != Z_OK) {
        return inflate_no_memory;
    }
    unsigned char scratch[1 << 15];
    std::size_t given = 0;  // bytes handed to zlib so far
    inflate_outcome outcome = inflate_whole;
    for (;;) {
        if (*produced == room) {
            break;  // all the text there is room for is stored
        }
        if (stream.avail_in == 0 && given < size) {
            const std::size_t piece = size - given < zlib_piece ? size - given : zlib_piece;
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes + given));
            stream.avail_in = static_cast<uInt>(piece);
            given += piece;
        }
        const std::uint64_t left = room - *produced;
        const std::size_t limit = out == nullptr ? sizeof scratch : zlib_piece;
        const std::size_t space = left < limit ? static_cast<std::size_t>(left) : limit;
        stream.next_out = out == nullptr ? scratch : reinterpret_cast<Bytef*>(out + *produced);
        stream.avail_out = static_cast<uInt>(space);
        const int result = inflate(&stream, Z_NO_FLUSH);
        *produced += space - stream.avail_out;
        if (out == nullptr && *produced == room) {
            outcome = inflate_too_large;  // one byte past the cap, whatever follows
            break;
        }
        if (result == Z_STREAM_END) {
            // Another member may follow: its text goes on the first's.
            const std::size_t consumed = given - stream.avail_in;
            if (consumed == size) {
                break;
            }
            if (!begins_as_gzip(bytes + consumed, size - consumed)) {
                outcome = inflate_damaged;
                break;
            }
            inflateReset(&stream);
            continue;
        }
        if (result == Z_MEM_ERROR) {
            outcome = inflate_no_memory;
            break;
        }
        if (result == Z_DATA_ERROR || result == Z_NEED_DICT || result == Z_STREAM_ERROR) {
            outcome = inflate_damaged;
            break;
        }
        // No progress with every byte handed over: the stream goes on past
        // the input's end.
        if (result == Z_BUF_ERROR && stream.avail_in == 0 && given == size) {
            outcome = inflate_cut_short;
            break;
        }
    }
    inflateEnd(&stream);
    return outcome;
}

inflate_outcome inflate_gzip(const char* bytes, std::size_t size, std::uint64_t limit, inflated_text* text)
{
    free_inflated_text(text);
    std::uint64_t count = 0;
    const inflate_outcome outcome = inflate_into(bytes, size, nullptr, limit + 1, &count);
    if (outcome == inflate_too_large || outcome == inflate_no_memory) {
        return outcome;
    }
    // One byte at least, so that an empty text has memory too.
    text->bytes = static_cast<char*>(std::malloc(count > 0 ? static_cast<std::size_t>(count) : 1));
    if (text->bytes == nullptr) {
        return inflate_no_memory;
    }
    std::uint64_t stored = 0;
    if (count > 0 && inflate_into(bytes, size, text->bytes, count, &stored) == inflate_no_memory) {
        free_inflated_text(text);
        return inflate_no_memory;
    }
    text->size = static_cast<std::size_t>(stored);
    return outcome;
}

void free_inflated_text(inflated_text* text)
{
    std::free(text->bytes);
    text->bytes = nullptr;
    text->size = 0;
}

std::string inflate_mistake_message(const char* name, inflate_outcome outcome, const inflated_text& text)
{
    if (outcome == inflate_too_large) {
        return text_of("%s: the gzip stream inflates to more than %s bytes (2 GiB), the most a compressed record "
                       "may hold (decompress it first; see INPUT MISTAKES in brellum-batch(1))", name,
                       thousands_text(most_inflated_bytes).c_str());
    }
    // The place: the first byte of the text that did not come.
    const std::size_t at = text.size;
    const unsigned long long line = line_number_of(text.bytes, at, at);
    const unsigned long long column = at - line_start_of(text.bytes, at) + 1;
    if (outcome == inflate_cut_short) {
        return text_of("%s: line %llu, column %llu: the gzip stream is cut short here: its text stops before "
                       "its end (compress or copy the file again; see INPUT MISTAKES in brellum-batch(1))", name,
                       line, column);
    }
    return text_of("%s: line %llu, column %llu: the gzip stream is damaged here: its text does not inflate past "
                   "this place, or fails its check (see INPUT MISTAKES in brellum-batch(1))", name, line, column);
}

// ------------------------------------------------------------ writing

bool names_gzip_file(const char* name)
{
    std::size_t length = 0;
    while (name[length] != '\0') {
        ++length;
    }
    if (length < 3) {
        return false;
    }
    const char* const end = name + length - 3;
    return end[0] == '.' && (end[1] == 'g' || end[1] == 'G') && (end[2] == 'z' || end[2] == 'Z');
}

// The compressed bytes are written to the file a piece at a time.
constexpr std::size_t deflated_piece = std::size_t{1} << 16;

struct gzip_deflation {
    z_stream stream;
    gz_header header;
    unsigned char out[deflated_piece];
};

// Deflates what stream holds, by flush, writing every compressed piece to
// file; false where zlib fails. A failed write is the file's to tell.
static bool deflate_pending(gzip_deflation* d, std::FILE* file, int flush)
{
    for (;;) {
        d->stream.next_out = d->out;
        d->stream.avail_out = static_cast<uInt>(sizeof d->out);
        const int result = deflate(&d->stream, flush);
        const std::size_t made = sizeof d->out - d->stream.avail_out;
        if (made != 0) {
            std::fwrite(d->out, 1, made, file);
        }
        if (result == Z_STREAM_END) {
            return true;
        }
        if (result == Z_BUF_ERROR) {
            return flush != Z_FINISH;  // no progress: nothing was left to deflate
        }
        if (result != Z_OK) {
            return false;
        }
        // Without Z_FINISH, deflate has taken everything once it leaves
        // room in the piece; with it, it ends with Z_STREAM_END.
        if (flush != Z_FINISH && d->stream.avail_in == 0 && d->stream.avail_out != 0) {
            return true;
        }
    }
}

static bool deflate_to_file(void* to, const char* bytes, std::size_t count)
{
    gzip_output* const gz = static_cast<gzip_output*>(to);
    while (count > 0) {
        const std::size_t piece = count < zlib_piece ? count : zlib_piece;
        gz->deflation->stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
        gz->deflation->stream.avail_in = static_cast<uInt>(piece);
        if (!deflate_pending(gz->deflation, gz->file, Z_NO_FLUSH)) {
            return false;
        }
        bytes += piece;
        count -= piece;
    }
    return true;
}

bool start_gzip_output(gzip_output* gz, std::FILE* file)
{
    gz->file = file;
    gz->deflation = new (std::nothrow) gzip_deflation{};
    if (gz->deflation == nullptr) {
        errno = ENOMEM;
        return false;
    }
    // gzip's default level, and a header of no time stamp (0: none) and no
    // name, made on an unknown system (255), so that the bytes depend on
    // the text alone.
    gzip_deflation* const d = gz->deflation;
    d->header.os = 255;
    if (deflateInit2(&d->stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzip_window_bits, 8, Z_DEFAULT_STRATEGY) !=
            Z_OK ||
        deflateSetHeader(&d->stream, &d->header) != Z_OK) {
        delete d;
        gz->deflation = nullptr;
        errno = ENOMEM;
        return false;
    }
    return true;
}

output_block output_block_to_gzip(char* bytes, std::size_t capacity, gzip_output* gz)
{
    return output_block{bytes, capacity, 0, deflate_to_file, gz, false};
}

bool finish_gzip_output(gzip_output* gz)
{
    gz->deflation->stream.next_in = nullptr;
    gz->deflation->stream.avail_in = 0;
    const bool ended = deflate_pending(gz->deflation, gz->file, Z_FINISH);
    abandon_gzip_output(gz);
    if (!ended) {
        errno = ENOMEM;
    }
    return ended;
}

void abandon_gzip_output(gzip_output* gz)
{
    if (gz->deflation != nullptr) {
        deflateEnd(&gz->deflation->stream);
        delete gz->deflation;
        gz->deflation = nullptr;
    }
}
