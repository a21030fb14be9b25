// SPDX-License-Identifier: MIT
// The input is read in blocks of up to 1 MiB: a regular file fills each
// block, a pipe, FIFO or terminal gives what has arrived. A number is
// scanned in the text in hand and taken when the scan stopped before the end
// of that text (or the input has ended): only then is it decided, since a
// number that touches the end might go on in the next bytes. Otherwise more
// is read and the number scanned again. Nothing is asked for that the next
// number does not need, so reading ends as soon as the deciding bytes are in.
// The block's size is input_block_size (input_block.h).
#include "input_block.h"

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform.h"

// What an empty input in memory points at, so that no memchr or pointer
// arithmetic ever sees a null pointer.
static const char no_bytes[1] = {'\0'};

// ------------------------------------------------------------ kept bytes

constexpr std::size_t large_kept_bytes = std::size_t{1} << 22;

// Makes room in the kept bytes for more bytes after kept_size: one growth
// rule for every byte kept, from a block's size on, doubling. False, with
// errno ENOMEM, when the memory cannot be had.
static bool make_room_to_keep(input_block_data* input, std::size_t more)
{
    if (input->kept_capacity - input->kept_size >= more) {
        return true;
    }
    std::size_t capacity = input->kept_capacity == 0 ? input_block_size : input->kept_capacity;
    while (capacity - input->kept_size < more) {
        capacity *= 2;
    }
    char* grown = static_cast<char*>(std::realloc(input->kept, capacity));
    if (grown == nullptr) {
        errno = ENOMEM;
        return false;
    }
    input->kept = grown;
    input->kept_capacity = capacity;
    // A large input kept whole (brellum-batch's layout mode keeps every
    // input so) is touched page by page as it is read: huge pages make that
    // cheaper, as for the per-point arrays.
    if (capacity >= large_kept_bytes) {
        advise_huge_pages(grown, capacity);
    }
    return true;
}

static void keep_bytes(input_block_data* input, const char* bytes, std::size_t count)
{
    if (count != 0) {
        std::memcpy(input->kept + input->kept_size, bytes, count);
        input->kept_size += count;
    }
}

// Appends [block, cursor), which the next refill drops, to the kept bytes;
// a failed allocation is a failed read, and ends the keeping.
static void keep_dropped_bytes(input_block_data* input)
{
    const std::size_t dropped = static_cast<std::size_t>(input->cursor - input->block);
    if (!make_room_to_keep(input, dropped)) {
        input->read_error = ENOMEM;
        input->keeping = false;
        return;
    }
    keep_bytes(input, input->block, dropped);
}

// ------------------------------------------------------------ reading

// A read of the file: 0 at the end, and also where the read failed, with
// its errno noted.
static std::size_t read_block_bytes(input_block_data* input, char* buffer, std::size_t capacity)
{
    const std::ptrdiff_t got = read_input_bytes(input->file, buffer, capacity);
    if (got < 0) {
        input->read_error = errno;
        return 0;
    }
    return static_cast<std::size_t>(got);
}

static void tell_of_large_input(input_block_data* input, std::size_t got)
{
    if (input->bytes_read >= large_input_bytes) {
        return;
    }
    input->bytes_read += got;
    if (input->bytes_read >= large_input_bytes) {
        if (input->on_large_input != nullptr) {
            input->on_large_input();
        }
    }
}

// A reading's start, the text [text, text + size) in hand: from file (no
// text yet), or the whole input in memory, which has ended.
static void start_input(input_block_data* input, std::FILE* file, const char* text, std::size_t size, bool keep)
{
    input->file = file;
    input->cursor = text;
    input->end = text + size;
    input->text_start = text;
    input->block_offset = 0;
    input->ended = file == nullptr;
    input->read_error = 0;
    input->bytes_read = 0;
    input->keeping = keep;
    input->kept_size = 0;
}

void start_input_from_file(input_block_data* input, std::FILE* file, bool keep, const input_head* head)
{
    assert(input->block != nullptr && file != nullptr);
    start_input(input, file, input->block, 0, keep);
    if (head != nullptr && head->size != 0) {
        // In hand as if the first read had brought them.
        std::memcpy(input->block, head->bytes, head->size);
        input->end = input->block + head->size;
        tell_of_large_input(input, head->size);
    }
}

void start_input_from_memory(input_block_data* input, const char* bytes, std::size_t size)
{
    start_input(input, nullptr, size != 0 ? bytes : no_bytes, size, false);
    tell_of_large_input(input, size);
}

void end_input_from_memory(input_block_data* input)
{
    input->cursor = no_bytes;
    input->end = no_bytes;
    input->text_start = no_bytes;
}

void refill_input_block(input_block_data* input)
{
    const std::size_t kept = static_cast<std::size_t>(input->end - input->cursor);
    if (input->keeping) {
        keep_dropped_bytes(input);
    }
    input->block_offset += input->cursor - input->block;
    std::memmove(input->block, input->cursor, kept);
    const std::size_t got = read_block_bytes(input, input->block + kept, input_block_size - kept);
    if (got == 0 || input->read_error != 0) {
        input->ended = true;
    }
    tell_of_large_input(input, got);
    input->cursor = input->block;
    input->end = input->block + kept + got;
}

void bring_next_byte_into_hand(input_block_data* input)
{
    while (input->cursor == input->end && !input->ended) {
        refill_input_block(input);
    }
}

// True when the number text [start, stop) has the most characters a number
// may have: nothing that follows can be part of it.
static bool is_at_length_limit(const char* start, const char* stop)
{
    const std::ptrdiff_t sign = *start == '+' || *start == '-' ? 1 : 0;
    return stop - start - sign >= number_text_limit;
}

// The number scanned from the cursor (white space first) stopped at stop,
// the end of the text in hand: it might go on. Reads on, and scans it again,
// until it is decided. Reached about once per block from a regular file; kept
// out of line, so that the scan of every other number stays short.
[[gnu::noinline]] static scan_outcome scan_input_number_to_its_end(input_block_data* input, const char* stop,
                                                                   scan_outcome outcome, double* value)
{
    for (;;) {
        // The white space goes, so that the text kept is the number's alone.
        while (input->cursor < stop && is_white_space(*input->cursor)) {
            ++input->cursor;
        }
        if (input->ended || (stop > input->cursor && is_at_length_limit(input->cursor, stop))) {
            break;
        }
        refill_input_block(input);
        stop = input->cursor;
        outcome = scan_number(&stop, input->end, value);
        if (stop < input->end) {
            break;
        }
    }
    input->cursor = stop;
    return outcome;
}

scan_outcome scan_input_number(input_block_data* input, double* value)
{
    const char* stop = input->cursor;
    const scan_outcome outcome = scan_number(&stop, input->end, value);
    if (stop < input->end) {
        input->cursor = stop;
        return outcome;
    }
    return scan_input_number_to_its_end(input, stop, outcome, value);
}

// ------------------------------------------------------------ the whole input

void held_input_bytes(const input_block_data* input, const char** first, std::size_t* size)
{
    *first = input->text_start;
    *size = static_cast<std::size_t>(input->end - input->text_start);
}

bool reserve_kept_input(input_block_data* input, std::size_t count)
{
    return make_room_to_keep(input, count);
}

bool keep_rest_of_input(input_block_data* input, const char** bytes, std::size_t* size)
{
    // The reads go straight into the kept bytes, a piece at a time.
    constexpr std::size_t read_piece = std::size_t{1} << 16;
    assert(input->file != nullptr);
    const std::size_t held = static_cast<std::size_t>(input->end - input->text_start);
    if (!make_room_to_keep(input, held)) {
        return false;
    }
    keep_bytes(input, input->text_start, held);
    // Nothing is held any more, and the reading has ended.
    input->block_offset += input->end - input->text_start;
    input->cursor = input->text_start;
    input->end = input->text_start;
    input->ended = true;
    for (;;) {
        if (!make_room_to_keep(input, read_piece)) {
            return false;
        }
        const std::ptrdiff_t got =
            read_input_bytes(input->file, input->kept + input->kept_size, input->kept_capacity - input->kept_size);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        input->kept_size += static_cast<std::size_t>(got);
        input->block_offset += got;
    }
    *bytes = input->kept;
    *size = input->kept_size;
    return true;
}

bool read_whole_file(input_block_data* input, std::FILE* file, std::size_t expected_size, const char** bytes,
                     std::size_t* size, const input_head* head)
{
    // No block: nothing is held, and the reads go straight into the kept
    // bytes, after the head.
    start_input(input, file, no_bytes, 0, true);
    const std::size_t head_size = head != nullptr ? head->size : 0;
    if (!reserve_kept_input(input, expected_size + head_size)) {
        return false;
    }
    if (head_size != 0) {
        keep_bytes(input, head->bytes, head_size);
        input->block_offset += static_cast<std::int64_t>(head_size);
    }
    return keep_rest_of_input(input, bytes, size);
}

void free_kept_input(input_block_data* input)
{
    std::free(input->kept);
    input->kept = nullptr;
    input->kept_size = 0;
    input->kept_capacity = 0;
}
