// SPDX-License-Identifier: MIT
// The layout mode's readings: of bytes in memory, kept whole, and of a
// regular file in blocks, with the lines in hand as the walk goes
// (layout_lines.h) and the file's hash and identity for its second reading.
#include "layout_reading.h"

#include <cerrno>
#include <cstring>

#include "checked_reading.h"
#include "heap_array.h"
#include "layout_lines.h"

// A new reading of an input of about size bytes (a hint: more may come).
static void start_reading(layout_reading* reading, const record_options* options, std::size_t size)
{
    reading->options = options;
    reading->text = layout_text{nullptr, 0, 0};
    reading->source = layout_source{};
    start_layout_walk(reading, size);
}

void read_layout_bytes(layout_reading* reading, const record_options* options, const char* bytes, std::size_t size,
                       layout_check_data* check)
{
    *check = layout_check_data{};
    start_reading(reading, options, size);
    reading->text = layout_text{bytes, size_before_ctrl_z(bytes, size), 0};
    reading->source.kept = bytes;
    reading->source.size = size;
    if (check_layout_lines(reading, check)) {
        check_layout_end(reading, check);
    }
}

// Where the last whole line of [bytes, bytes + size) ends, with more of the
// input to come: after its last line feed, or its last carriage return
// whose next byte is in hand (a line feed after it would have been found
// first). 0 where no line has ended.
static std::size_t after_last_line_end(const char* bytes, std::size_t size)
{
    for (std::size_t i = size; i > 0; --i) {
        if (bytes[i - 1] == '\n' || (bytes[i - 1] == '\r' && i < size)) {
            return i;
        }
    }
    return 0;
}

// A regular file's mistake is placed in its bytes, read whole: a second
// walk finds it again there, where the message can show it. Bytes that do
// not hold the same mistake in the same place are not the bytes the first
// reading judged: no message may speak of them.
static int read_again_for_mistake(layout_reading* reading, std::FILE* file, layout_check_data* check)
{
    const char* bytes = nullptr;
    std::size_t size = 0;
    if (!read_input_again(file) || !read_whole_file(&reading->whole, file, input_bytes_left(file), &bytes, &size)) {
        return errno != 0 ? errno : EIO;
    }
    const layout_check_data first = *check;
    read_layout_bytes(reading, reading->options, bytes, size, check);
    if (check->mistake == layout_out_of_memory) {
        *check = layout_check_data{};
        return ENOMEM;
    }
    if (check->mistake != first.mistake || check->line != first.line || check->field != first.field) {
        check->mistake = layout_input_changed;
    }
    return 0;
}

// Where the walk of a regular file stopped: a mistake to be placed in the
// file read again, or (ENOMEM) memory that could not be had.
static int after_mistake(layout_reading* reading, std::FILE* file, layout_check_data* check)
{
    if (check->mistake == layout_out_of_memory) {
        *check = layout_check_data{};
        return ENOMEM;
    }
    return read_again_for_mistake(reading, file, check);
}

// At least room bytes for the lines in hand, keeping those in hand.
static bool make_room_in_hand(layout_reading* reading, std::size_t room)
{
    if (reading->lines_room >= room) {
        return true;
    }
    if (!resize_heap_array(&reading->lines_in_hand, room)) {
        return false;
    }
    reading->lines_room = room;
    return true;
}

int read_layout_file(layout_reading* reading, const record_options* options, std::FILE* file,
                     std::size_t block_size, layout_check_data* check)
{
    *check = layout_check_data{};
    file_identity identity{};
    if (!identify_open_file(file, &identity) || !read_input_again(file)) {
        return errno != 0 ? errno : EIO;
    }
    start_reading(reading, options, input_bytes_left(file));
    reading->source.identity = identity;
    byte_digest digest;
    start_digest(&digest);
    std::size_t unfinished = 0;  // the bytes of a line not yet ended, at the front
    if (!make_room_in_hand(reading, 2 * block_size)) {
        return ENOMEM;
    }
    layout_text& text = reading->text;
    for (;;) {
        // A line longer than what was in hand doubles the room.
        if (reading->lines_room - unfinished < block_size && !make_room_in_hand(reading, 2 * reading->lines_room)) {
            return ENOMEM;
        }
        char* const lines_in_hand = reading->lines_in_hand;
        const std::ptrdiff_t got = read_input_bytes(file, lines_in_hand + unfinished, block_size);
        if (got < 0) {
            return errno != 0 ? errno : EIO;
        }
        add_to_digest(&digest, lines_in_hand + unfinished, static_cast<std::size_t>(got));
        const std::size_t in_hand = unfinished + static_cast<std::size_t>(got);
        text.bytes = lines_in_hand;
        if (got == 0) {
            // The input's end: its last line, and a final Ctrl+Z, are in hand.
            text.limit = size_before_ctrl_z(text.bytes, in_hand);
            if (!check_layout_lines(reading, check) || !check_layout_end(reading, check)) {
                return after_mistake(reading, file, check);
            }
            reading->source.size = text.base + in_hand;
            break;
        }
        text.limit = after_last_line_end(text.bytes, in_hand);
        if (!check_layout_lines(reading, check)) {
            return after_mistake(reading, file, check);
        }
        unfinished = in_hand - text.limit;
        std::memmove(lines_in_hand, lines_in_hand + text.limit, unfinished);
        text.base += text.limit;
    }
    text.bytes = nullptr;
    text.limit = 0;
    reading->source.file = file;
    reading->source.block_size = block_size;
    reading->source.digest = finish_digest(&digest);
    return 0;
}

int read_layout_input(layout_reading* reading, const record_options* options, std::FILE* file, bool regular_file,
                      layout_check_data* check, const input_head* head)
{
    if (regular_file) {
        return read_layout_file(reading, options, file, input_block_size, check);
    }
    // The bytes of a pipe or a terminal are kept for the output. A file's
    // size is known (from where the reading starts) for its one allocation.
    const char* bytes = nullptr;
    std::size_t size = 0;
    if (!read_whole_file(&reading->whole, file, input_bytes_left(file), &bytes, &size, head)) {
        *check = layout_check_data{};
        return errno != 0 ? errno : EIO;
    }
    read_layout_bytes(reading, options, bytes, size, check);
    if (check->mistake == layout_out_of_memory) {
        *check = layout_check_data{};
        return ENOMEM;
    }
    return 0;
}

void free_layout_reading(layout_reading* reading)
{
    free_kept_input(&reading->whole);
    free_layout_channels(reading);
    free_heap_array(&reading->lines_in_hand);
    reading->lines_room = 0;
}

int layout_input_again(layout_reading* reading, const char** bytes, std::size_t* size)
{
    const layout_source& source = reading->source;
    if (source.file == nullptr) {
        layout_input_bytes(reading, bytes, size);
        return 0;
    }
    errno = 0;
    if (!read_input_again(source.file) ||
        !read_whole_file(&reading->whole, source.file, input_bytes_left(source.file), bytes, size)) {
        return errno != 0 ? errno : EIO;
    }
    byte_digest digest;
    start_digest(&digest);
    add_to_digest(&digest, *bytes, *size);
    file_identity identity{};
    if (!identify_open_file(source.file, &identity)) {
        return errno != 0 ? errno : EIO;
    }
    const bool same = *size == source.size && same_digest(finish_digest(&digest), source.digest) &&
                      same_file_identity(identity, source.identity);
    return same ? 0 : -1;
}

void layout_input_bytes(const layout_reading* reading, const char** bytes, std::size_t* size)
{
    *bytes = reading->source.kept;
    *size = reading->source.size;
}
