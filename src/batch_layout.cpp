// SPDX-License-Identifier: MIT
// The layout mode walks the input's lines once (layout_fields.h), checking
// them and reading the noise columns' values with where each value's text
// lies; the output is the input's bytes with the noisy values' texts in
// those places. A regular file is walked in blocks, a line at a time in
// hand, and read again for the output; any other input is kept whole.
#include "batch_layout.h"

#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "at2_header.h"
#include "byte_digest.h"
#include "batch_options.h"
#include "checked_reading.h"
#include "float_bits.h"
#include "history_io.h"
#include "input_block.h"
#include "layout_fields.h"
#include "number_format.h"
#include "number_scan.h"
#include "number_scan_inline.h"
#include "platform.h"
#include "shared_data.h"

// The reading: the lines in hand, where they lie in the input, and what the
// walk has found so far.
struct layout_reading_data {
    const char* bytes;                  // the lines in hand: the whole input where it is kept
    std::size_t limit;                  // their end (before a final Ctrl+Z at the input's end)
    std::size_t base;                   // the offset in the input of bytes[0]
    std::size_t size;                   // the whole input's size, once read
    const char* kept;                   // the whole input where it is kept, else nullptr
    std::FILE* file;                    // the regular file read again for the output, else nullptr
    std::size_t block_size;             // the reads of that file
    digest_value digest;                // of the file's bytes as the walk read them
    file_identity identity;             // the file's, as the walk began
    std::size_t read_from;              // the first byte after the skipped lines
    // The walk's place, carried from one block's lines to the next.
    std::uint64_t line;                 // the next line's number, from 1
    std::uint64_t skipped;              // lines skipped so far
    bool skipping_done;                 // all of them: read_from is known
    bool columns_known;                 // the first line holding a field has given the columns
                                        // (at once for a series: every field is its value)
    std::uint64_t fields_wanted;        // that line's count of fields
    std::vector<int> channel_of_field;  // by field from 0: its channel, or -1
    std::vector<double> values[most_noise_columns];  // per channel, in line order
    // Per channel, where each value's text lies in the input: the rewriting
    // copies what lies between them and walks no line again.
    std::vector<std::size_t> field_start[most_noise_columns];
    std::vector<std::uint16_t> field_length[most_noise_columns];
    // Per channel but the last, its final noise; the last channel's stays in
    // noise_buffer, where the noise steps leave it.
    std::vector<double> noise[most_noise_columns];
    int order[most_noise_columns];                   // the channels by column, as the lines hold them
    std::uint64_t column[most_noise_columns];        // per channel, its column from 1
    std::string label[most_noise_columns];           // per channel, its words in messages
    std::int32_t value_count;                        // values of each channel
    // --format at2: the header line that holds NPTS, from 1 (0 for none
    // yet), where it starts in the input, and the count it gives.
    std::uint64_t npts_line;
    std::size_t npts_offset;
    npts_outcome npts;
    std::uint64_t npts_count;
};
static layout_reading_data reading;

// ------------------------------------------------------------ the columns

static bool note(layout_check_data* check, layout_mistake_kind mistake, std::size_t offset, std::uint64_t line,
                 std::uint64_t field)
{
    check->mistake = mistake;
    check->offset = offset;
    check->line = line;
    check->field = field;
    return false;
}

// The fields of the line at line_start, for the first line: their spans,
// or the place of a quote not closed.
static bool fields_of_line(std::size_t line_start, std::uint64_t line, std::vector<std::size_t>* spans,
                           layout_check_data* check)
{
    field_cursor cursor;
    start_fields(&cursor, reading.bytes, reading.limit, line_start, batch_options.delimiter);
    spans->clear();
    for (;;) {
        std::size_t start = 0;
        std::size_t end = 0;
        const field_outcome outcome = next_field(&cursor, &start, &end);
        if (outcome == fields_ended) {
            return true;
        }
        if (outcome == quote_not_closed) {
            return note(check, layout_quote_not_closed, start, line, spans->size() / 2 + 1);
        }
        spans->push_back(start);
        spans->push_back(end);
    }
}

// Gives each entry of LIST its column, from the first line read (the header
// with --header, else the first line of values), whose fields are spans.
static bool resolve_columns(const std::vector<std::size_t>& spans, std::size_t line_start, std::uint64_t line,
                            layout_check_data* check)
{
    const std::size_t fields = spans.size() / 2;
    check->first_count = fields;
    check->first_line = line;
    const int channels = batch_options.noise_column_count;
    for (int j = 0; j < channels; ++j) {
        const noise_column_entry& entry = batch_options.noise_columns[j];
        check->entry = j;
        std::uint64_t column = entry.number;
        if (entry.name == nullptr) {
            if (column > fields) {
                return note(check, layout_column_out_of_range, line_start, line, 0);
            }
        } else {
            const std::string wanted(entry.name, entry.name_length);
            column = 0;
            for (std::size_t f = 0; f < fields; ++f) {
                if (field_name(reading.bytes, spans[2 * f], spans[2 * f + 1]) != wanted) {
                    continue;
                }
                if (column != 0) {
                    check->other = column;
                    return note(check, layout_name_ambiguous, spans[2 * f], line, f + 1);
                }
                column = f + 1;
            }
            if (column == 0) {
                return note(check, layout_name_not_found, line_start, line, 0);
            }
        }
        for (int i = 0; i < j; ++i) {
            if (reading.column[i] == column) {
                check->other = static_cast<std::uint64_t>(i);
                return note(check, layout_column_twice, spans[2 * static_cast<std::size_t>(column - 1)], line, column);
            }
        }
        reading.column[j] = column;
        const std::size_t at = static_cast<std::size_t>(column - 1);  // column <= fields
        char words[48];
        std::snprintf(words, sizeof words, "column %llu", static_cast<unsigned long long>(column));
        reading.label[j] = words;
        if (batch_options.header) {
            reading.label[j] += " (" + field_name(reading.bytes, spans[2 * at], spans[2 * at + 1]) + ")";
        }
    }
    reading.channel_of_field.assign(fields, -1);
    int k = 0;
    for (std::size_t f = 0; f < fields; ++f) {
        for (int j = 0; j < channels; ++j) {
            if (reading.column[j] == f + 1) {
                reading.channel_of_field[f] = j;
                reading.order[k++] = j;
            }
        }
    }
    check->entry = 0;
    return true;
}

// ------------------------------------------------------------ the first walk

// The value of a noise column's field [start, end): one whole number in the
// tool's syntax, so its text is short enough for field_length.
static_assert(number_text_limit + 1 <= 65535, "a number's text with its sign fits field_length");
static bool read_field_value(std::size_t start, std::size_t end, std::uint64_t line, std::uint64_t field,
                             double* value, layout_check_data* check)
{
    if (start == end) {
        return note(check, layout_empty_field, start, line, field);
    }
    // The scan sees the input to its end, so that the word route can take
    // it; a field's number never runs past the field, whose end is white
    // space, padding, a delimiter, a line end or the input's end.
    const char* cursor = reading.bytes + start;
    const bool read = scan_number(&cursor, reading.bytes + reading.limit, value) == number_read;
    const std::size_t stop = static_cast<std::size_t>(cursor - reading.bytes);
    if (read && stop == end) {
        return true;
    }
    const std::size_t sign = reading.bytes[start] == '+' || reading.bytes[start] == '-' ? 1 : 0;
    const bool too_long = stop < end && stop - start - sign == number_text_limit;
    // A number that another one follows at once (-.1234E-02-.5678E-03, as
    // some fixed-width records have them) is two values run together.
    const char after = stop < end ? reading.bytes[stop] : ' ';
    const bool run_together =
        read && (after == '+' || after == '-' || after == '.' || (after >= '0' && after <= '9'));
    return note(check, too_long ? layout_number_too_long : run_together ? layout_numbers_run_together
                                                                        : layout_not_a_number, start, line, field);
}

// ------------------------------------------------------------ line templates

// A data line that lies whole in a window of word_route_reach bytes, ends in
// a line feed, and whose noise fields are short forms leaves a template: its
// window, its not-digit bits up to the next line (the key), and where each
// noise field lies with its number's shape. Every byte that decides where a
// field, a comment or the line ends, and every byte that decides a number's
// shape, is a not-digit byte: a later line whose window has the same
// not-digit bits and the same bytes in those places has its fields in the
// same places, so that only its noise fields' digits are read. A few
// templates are kept, as the signs of the values vary from line to line.
struct layout_line_template {
    std::uint32_t key;       // the not-digit bits of the line's bytes
    std::uint32_t key_mask;  // the bits of the line's bytes; none while unused
    int next;                // the next line's first byte
    int field_at[most_noise_columns];      // per channel, where its field starts
    int field_length[most_noise_columns];  // and its length
    word_number number[most_noise_columns];
    unsigned char bytes[word_route_reach];  // the window when it was learned
};
constexpr int layout_template_count = 4;
static layout_line_template line_templates[layout_template_count];
static int next_template_slot = 0;

static void forget_line_templates()
{
    for (layout_line_template& t : line_templates) {
        t.key = 1;  // no window matches: no bit is looked at
        t.key_mask = 0;
    }
    next_template_slot = 0;
}

// The template that the line at p matches, or nullptr; template_route_reach
// bytes from p are in hand.
static const layout_line_template* matching_template(const char* p)
{
    const std::uint32_t not_digit = classify_bytes(p).not_digit;
    for (const layout_line_template& t : line_templates) {
        if ((not_digit & t.key_mask) == t.key && (differing_bytes(p, t.bytes) & t.key) == 0) {
            return &t;
        }
    }
    return nullptr;
}

// Learns the line [line_start, next_line) of the lines in hand, whose
// channels' fields are [starts[j], ends[j]) and hold numbers, where it
// makes a template.
static void learn_line_template(std::size_t line_start, std::size_t next_line, const std::size_t* starts,
                                const std::size_t* ends)
{
    const char* const line = reading.bytes + line_start;
    const std::size_t length = next_line - line_start;
    if (length > static_cast<std::size_t>(word_route_reach) ||
        reading.limit - line_start <= static_cast<std::size_t>(template_route_reach) || line[length - 1] != '\n') {
        return;
    }
    const std::uint32_t not_digit = classify_bytes(line).not_digit;
    layout_line_template& t = line_templates[next_template_slot];
    for (int j = 0; j < batch_options.noise_column_count; ++j) {
        const int at = static_cast<int>(starts[j] - line_start);
        const int field_length = static_cast<int>(ends[j] - starts[j]);
        // The number ends where its field ends (at a delimiter too), inside
        // the window.
        const text_masks masks{not_digit >> at, std::uint32_t{1} << field_length};
        if (!read_word_number(line + at, masks, &t.number[j])) {
            t.key = 1;
            t.key_mask = 0;
            return;
        }
        t.field_at[j] = at;
        t.field_length[j] = field_length;
    }
    t.next = static_cast<int>(length);
    t.key_mask = length < 32 ? (std::uint32_t{1} << length) - 1 : ~std::uint32_t{0};
    t.key = not_digit & t.key_mask;
    std::memcpy(t.bytes, line, sizeof t.bytes);
    next_template_slot = (next_template_slot + 1) % layout_template_count;
}

// Checks the lines in hand, [bytes, bytes + limit), which end at a line end
// or at the input's end, and reads their values; the walk's place carries
// on to the next lines.
static bool check_lines(layout_check_data* check)
{
    const char* const bytes = reading.bytes;
    const std::size_t limit = reading.limit;
    // The byte-order mark at the input's start is passed over, and copied.
    std::size_t position = reading.base == 0 ? after_byte_order_mark(bytes, limit, 0) : 0;
    for (; reading.skipped < batch_options.skip_lines && position < limit; ++reading.skipped) {
        const std::size_t line_end = line_end_from(bytes, limit, position);
        if (batch_options.at2 && reading.npts != npts_found) {
            // The header's first line that gives NPTS with a count gives the
            // count; where lines hold NPTS without one, the first is shown.
            std::uint64_t count = 0;
            const npts_outcome outcome = read_npts(bytes + position, line_end - position, &count);
            if (outcome == npts_found || (outcome == npts_without_count && reading.npts_line == 0)) {
                reading.npts = outcome;
                reading.npts_count = count;
                reading.npts_line = reading.line;
                reading.npts_offset = reading.base + position;
            }
        }
        position = after_line_end(bytes, limit, line_end);
        ++reading.line;
    }
    if (reading.skipped == batch_options.skip_lines && !reading.skipping_done) {
        reading.skipping_done = true;
        reading.read_from = reading.base + position;
    }
    std::vector<std::size_t> spans;
    const int channels = batch_options.noise_column_count;
    std::size_t starts[most_noise_columns];
    std::size_t ends[most_noise_columns];
    for (; position < limit; ++reading.line) {
        const std::uint64_t line = reading.line;
        const std::size_t line_start = position;
        if (reading.columns_known && limit - position > static_cast<std::size_t>(template_route_reach) &&
            reading.value_count < max_points) {
            const layout_line_template* const t = matching_template(bytes + position);
            if (t != nullptr) {
                for (int j = 0; j < channels; ++j) {
                    const word_number& number = t->number[j];
                    const char* const text = bytes + position + t->field_at[j];
                    reading.values[j].push_back(
                        with_sign(read_short_form(text + number.text_at, number.shape), number.sign_bit));
                    reading.field_start[j].push_back(reading.base + position + static_cast<std::size_t>(t->field_at[j]));
                    reading.field_length[j].push_back(static_cast<std::uint16_t>(t->field_length[j]));
                }
                ++reading.value_count;
                position += static_cast<std::size_t>(t->next);
                continue;
            }
        }
        if (!reading.columns_known) {
            // The first line that holds a field gives the columns: the
            // header's names, or the count of fields.
            if (!fields_of_line(line_start, line, &spans, check)) {
                return false;
            }
            if (!spans.empty()) {
                if (!resolve_columns(spans, line_start, line, check)) {
                    return false;
                }
                reading.columns_known = true;
                reading.fields_wanted = spans.size() / 2;
                if (batch_options.header) {
                    position = after_line_end(bytes, limit, line_end_from(bytes, limit, spans.back()));
                    continue;
                }
            }
        }
        field_cursor cursor;
        start_fields(&cursor, bytes, limit, line_start, batch_options.delimiter);
        std::size_t fields = 0;
        const std::size_t known_fields = reading.channel_of_field.size();
        // A series has no columns: every field is a value of its channel.
        const int other_field_channel = batch_options.series ? 0 : -1;
        for (;;) {
            std::size_t start = 0;
            std::size_t end = 0;
            double value = 0.0;
            const int channel = fields < known_fields ? reading.channel_of_field[fields] : other_field_channel;
            // A noise field that is one number is read as it is passed.
            const bool number_read = channel >= 0 && next_number_field(&cursor, &start, &end, &value);
            if (!number_read) {
                const field_outcome outcome = next_field(&cursor, &start, &end);
                if (outcome == fields_ended) {
                    break;
                }
                if (outcome == quote_not_closed) {
                    return note(check, layout_quote_not_closed, start, line, fields + 1);
                }
            }
            ++fields;
            if (channel < 0) {
                continue;
            }
            if (channel == 0 && reading.value_count == max_points) {
                return note(check, layout_too_many_values, start, line, fields);
            }
            if (!number_read && !read_field_value(start, end, line, fields, &value, check)) {
                return false;
            }
            starts[channel] = start;
            ends[channel] = end;
            reading.values[channel].push_back(value);
            reading.field_start[channel].push_back(reading.base + start);
            reading.field_length[channel].push_back(static_cast<std::uint16_t>(end - start));
            if (channel == 0) {
                ++reading.value_count;
            }
        }
        if (fields != 0 && fields != reading.fields_wanted && !batch_options.series) {
            check->count = fields;
            return note(check, layout_field_count, line_start, line, 0);
        }
        position = after_line_end(bytes, limit, line_end_from(bytes, limit, fields_end(&cursor)));
        // A template holds a field for each channel: a line of a series
        // with more than one value has none to give.
        if (fields != 0 && (!batch_options.series || fields == 1)) {
            learn_line_template(line_start, position, starts, ends);
        }
    }
    return true;
}

// After the last lines: --header wants a line that held one.
static bool check_end(layout_check_data* check)
{
    if (!reading.skipping_done) {
        reading.read_from = reading.base + reading.limit;  // fewer lines than were to be skipped
    }
    if (batch_options.header && !reading.columns_known) {
        return note(check, layout_no_header, reading.read_from, reading.line, 0);
    }
    if (batch_options.at2) {
        if (reading.npts_line == 0) {
            return note(check, layout_no_npts, 0, 1, 0);
        }
        if (reading.npts == npts_without_count) {
            return note(check, layout_npts_without_count, reading.npts_offset, reading.npts_line, 0);
        }
        if (reading.npts_count != static_cast<std::uint64_t>(reading.value_count)) {
            check->count = reading.npts_count;
            return note(check, layout_npts_differs, reading.npts_offset, reading.npts_line, 0);
        }
    }
    check->mistake = layout_no_mistake;
    return true;
}

// From this many values on, the channels' arrays are asked for huge pages,
// as the per-point arrays are for a large input.
constexpr std::size_t many_values = std::size_t{1} << 17;

// A new reading of an input of about size bytes (a hint: more may come).
static void start_reading(std::size_t size)
{
    reading.bytes = nullptr;
    reading.limit = 0;
    reading.base = 0;
    reading.size = 0;
    reading.kept = nullptr;
    reading.file = nullptr;
    reading.block_size = 0;
    reading.digest = digest_value{};
    reading.identity = file_identity{};
    reading.read_from = 0;
    reading.line = 1;
    reading.skipped = 0;
    reading.skipping_done = false;
    reading.columns_known = batch_options.series;
    reading.fields_wanted = 0;
    reading.npts_line = 0;
    reading.npts_offset = 0;
    reading.npts = npts_absent;
    reading.npts_count = 0;
    reading.channel_of_field.clear();
    forget_line_templates();
    // Room for as many values as the input can hold, so that no vector grows
    // (a growth copies every value again), and no more than that, which a
    // 32-bit process could not have for 16 channels: a line of values holds
    // C numbers, C - 1 separators and a line end, 2 C bytes.
    const std::size_t channels = static_cast<std::size_t>(batch_options.noise_column_count);
    const std::size_t lines_of_values = (size + 1) / (2 * (channels > 0 ? channels : 1)) + 1;
    const std::size_t most_values =
        lines_of_values < static_cast<std::size_t>(max_points) ? lines_of_values : static_cast<std::size_t>(max_points);
    for (int j = 0; j < most_noise_columns; ++j) {
        reading.values[j].clear();
        reading.field_start[j].clear();
        reading.field_length[j].clear();
        reading.noise[j].clear();
        reading.column[j] = 0;
        reading.label[j].clear();
        reading.order[j] = j;
        if (j < batch_options.noise_column_count) {
            reading.values[j].reserve(most_values);
            reading.field_start[j].reserve(most_values);
            reading.field_length[j].reserve(most_values);
            if (most_values >= many_values) {
                advise_huge_pages(reading.values[j].data(), most_values * sizeof(double));
                advise_huge_pages(reading.field_start[j].data(), most_values * sizeof(std::size_t));
                advise_huge_pages(reading.field_length[j].data(), most_values * sizeof(std::uint16_t));
            }
        }
    }
    reading.value_count = 0;
    if (most_values >= many_values) {
        advise_huge_pages(noise_buffer, sizeof noise_buffer);
    }
}

void read_layout_bytes(const char* bytes, std::size_t size, layout_check_data* check)
{
    *check = layout_check_data{};
    start_reading(size);
    reading.bytes = bytes;
    reading.limit = size_before_ctrl_z(bytes, size);
    reading.size = size;
    reading.kept = bytes;
    if (check_lines(check)) {
        check_end(check);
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

// The lines of a regular file in hand, as the walk goes: a block read at a
// time after the unfinished line of the last.
static std::vector<char> lines_in_hand;

// A regular file's mistake is placed in its bytes, read whole: a second
// walk finds it again there, where the message can show it.
static int read_again_for_mistake(std::FILE* file, layout_check_data* check)
{
    const char* bytes = nullptr;
    std::size_t size = 0;
    if (!read_input_again(file) || !read_whole_input(file, input_bytes_left(file), &bytes, &size)) {
        return errno != 0 ? errno : EIO;
    }
    const layout_check_data first = *check;
    read_layout_bytes(bytes, size, check);
    // Bytes that do not hold the same mistake in the same place are not
    // the bytes the first reading judged: no message may speak of them.
    if (check->mistake != first.mistake || check->line != first.line || check->field != first.field) {
        check->mistake = layout_input_changed;
    }
    return 0;
}

int read_layout_file(std::FILE* file, std::size_t block_size, layout_check_data* check)
{
    *check = layout_check_data{};
    file_identity identity{};
    if (!identify_open_file(file, &identity) || !read_input_again(file)) {
        return errno != 0 ? errno : EIO;
    }
    start_reading(input_bytes_left(file));
    reading.identity = identity;
    byte_digest digest;
    start_digest(&digest);
    std::size_t unfinished = 0;  // the bytes of a line not yet ended, at the front
    if (lines_in_hand.size() < 2 * block_size) {
        lines_in_hand.resize(2 * block_size);
    }
    for (;;) {
        if (lines_in_hand.size() - unfinished < block_size) {
            lines_in_hand.resize(2 * lines_in_hand.size());  // a line longer than what was in hand
        }
        const std::ptrdiff_t got = read_input_bytes(file, lines_in_hand.data() + unfinished, block_size);
        if (got < 0) {
            return errno != 0 ? errno : EIO;
        }
        add_to_digest(&digest, lines_in_hand.data() + unfinished, static_cast<std::size_t>(got));
        const std::size_t in_hand = unfinished + static_cast<std::size_t>(got);
        reading.bytes = lines_in_hand.data();
        if (got == 0) {
            // The input's end: its last line, and a final Ctrl+Z, are in hand.
            reading.limit = size_before_ctrl_z(reading.bytes, in_hand);
            if (!check_lines(check) || !check_end(check)) {
                return read_again_for_mistake(file, check);
            }
            reading.size = reading.base + in_hand;
            break;
        }
        reading.limit = after_last_line_end(reading.bytes, in_hand);
        if (!check_lines(check)) {
            return read_again_for_mistake(file, check);
        }
        unfinished = in_hand - reading.limit;
        std::memmove(lines_in_hand.data(), lines_in_hand.data() + reading.limit, unfinished);
        reading.base += reading.limit;
    }
    reading.bytes = nullptr;
    reading.limit = 0;
    reading.file = file;
    reading.block_size = block_size;
    reading.digest = finish_digest(&digest);
    return 0;
}

int read_layout_input(std::FILE* file, bool regular_file, layout_check_data* check)
{
    if (regular_file) {
        return read_layout_file(file, input_block_size, check);
    }
    // The bytes of a pipe or a terminal are kept for the output. A file's
    // size is known (from where the reading starts) for its one allocation.
    const char* bytes = nullptr;
    std::size_t size = 0;
    if (!read_whole_input(file, input_bytes_left(file), &bytes, &size)) {
        *check = layout_check_data{};
        return errno != 0 ? errno : EIO;
    }
    read_layout_bytes(bytes, size, check);
    return 0;
}

void layout_input_bytes(const char** bytes, std::size_t* size)
{
    *bytes = reading.kept;
    *size = reading.size;
}

int layout_channel_count()
{
    return batch_options.noise_column_count;
}

std::int32_t layout_value_count()
{
    return reading.value_count;
}

const double* layout_channel_values(int j)
{
    return reading.values[j].data();
}

const char* layout_channel_label(int j)
{
    return reading.label[j].c_str();
}

void keep_channel_noise(int j)
{
    if (j + 1 < batch_options.noise_column_count) {
        reading.noise[j].assign(noise_buffer, noise_buffer + reading.value_count);
    }
}

// Channel j's final noise, as keep_channel_noise took it.
static const double* channel_noise(int j)
{
    return j + 1 < batch_options.noise_column_count ? reading.noise[j].data() : noise_buffer;
}

// ------------------------------------------------------------ the rewriting

// The output is gathered in a block and written out when it is full.
constexpr std::size_t layout_block_size = std::size_t{1} << 20;
static char layout_block[layout_block_size];
static std::size_t layout_block_used = 0;

static void emit_through_full_block(const char* text, std::size_t length)
{
    std::fwrite(layout_block, 1, layout_block_used, output_file);
    layout_block_used = 0;
    if (length > layout_block_size) {
        std::fwrite(text, 1, length, output_file);
        return;
    }
    std::memcpy(layout_block, text, length);
    layout_block_used = length;
}

static inline void emit(const char* text, std::size_t length)
{
    if (length > layout_block_size - layout_block_used) {
        emit_through_full_block(text, length);
        return;
    }
    char* const to = layout_block + layout_block_used;
    layout_block_used += length;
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

// A noisy value's text: value plus noise, a NaN sum as the plain mode
// writes it, in the asked digits; eight are format_number's fast route.
static inline void emit_noisy_value(double value, double noise)
{
    const double sum = with_x86_nan(value + noise);
    if (layout_block_size - layout_block_used >= static_cast<std::size_t>(digits_field_limit)) {
        char* const field = layout_block + layout_block_used;
        layout_block_used += static_cast<std::size_t>(format_number_digits(sum, batch_options.digits, field));
        return;
    }
    char field[digits_field_limit];
    const int length = format_number_digits(sum, batch_options.digits, field);
    emit(field, static_cast<std::size_t>(length));
}

// The rewriting walks the noise fields in the order the lines hold them,
// value by value and, within a value's line, by column; the input's bytes
// come a piece at a time (the whole input where it is kept, else a block of
// the second reading).
struct rewriting_data {
    std::size_t copied_to;   // the input's bytes before it are out, copied or rewritten
    std::size_t value;       // the next field's value, from 0
    int column;              // and its place in order[]
    bool value_written;      // the next field's noisy value is out, its bytes not all passed
    const double* noise[most_noise_columns];
};
static rewriting_data rewriting;

// Writes the output for the input's bytes [piece_start, piece_start + size),
// at piece, which follow those already passed.
static void rewrite_piece(const char* piece, std::size_t piece_start, std::size_t size)
{
    const std::size_t piece_end = piece_start + size;
    const std::size_t count = static_cast<std::size_t>(reading.value_count);
    const int channels = batch_options.noise_column_count;
    while (rewriting.value < count) {
        const int j = reading.order[rewriting.column];
        const std::size_t start = reading.field_start[j][rewriting.value];
        const std::size_t end = start + reading.field_length[j][rewriting.value];
        if (rewriting.copied_to < start) {
            const std::size_t to = start < piece_end ? start : piece_end;
            emit(piece + (rewriting.copied_to - piece_start), to - rewriting.copied_to);
            rewriting.copied_to = to;
            if (to == piece_end) {
                return;
            }
        }
        if (!rewriting.value_written) {
            emit_noisy_value(reading.values[j][rewriting.value], rewriting.noise[j][rewriting.value]);
            rewriting.value_written = true;
        }
        if (end > piece_end) {
            rewriting.copied_to = piece_end;  // the field runs on into the next piece
            return;
        }
        rewriting.copied_to = end;
        rewriting.value_written = false;
        if (++rewriting.column == channels) {
            rewriting.column = 0;
            ++rewriting.value;
        }
    }
    // The rest is copied: comments and blank lines after the last values, a
    // last line without a line end, a final Ctrl+Z.
    emit(piece + (rewriting.copied_to - piece_start), piece_end - rewriting.copied_to);
    rewriting.copied_to = piece_end;
}

bool write_layout_output()
{
    rewriting = rewriting_data{};
    for (int j = 0; j < batch_options.noise_column_count; ++j) {
        rewriting.noise[j] = channel_noise(j);
    }
    layout_block_used = 0;
    bool same_bytes = true;
    if (reading.file == nullptr) {
        rewrite_piece(reading.kept, 0, reading.size);
    } else {
        // The second reading: the file must give the bytes it gave, as many
        // and with the same digest, and then end, and must not have been
        // written since the first began (its size, place and change time).
        byte_digest digest;
        start_digest(&digest);
        if (!read_input_again(reading.file)) {
            return false;
        }
        lines_in_hand.resize(reading.block_size > lines_in_hand.size() ? reading.block_size : lines_in_hand.size());
        char* const block = lines_in_hand.data();
        std::size_t position = 0;
        for (;;) {
            const std::ptrdiff_t got = read_input_bytes(reading.file, block, reading.block_size);
            if (got < 0) {
                return false;
            }
            if (got == 0) {
                break;
            }
            add_to_digest(&digest, block, static_cast<std::size_t>(got));
            if (position + static_cast<std::size_t>(got) > reading.size) {
                same_bytes = false;  // more than there were: the file grew
                break;
            }
            rewrite_piece(block, position, static_cast<std::size_t>(got));
            position += static_cast<std::size_t>(got);
        }
        file_identity identity{};
        if (!identify_open_file(reading.file, &identity)) {
            return false;
        }
        same_bytes = same_bytes && position == reading.size && same_digest(finish_digest(&digest), reading.digest) &&
                     same_file_identity(identity, reading.identity);
    }
    std::fwrite(layout_block, 1, layout_block_used, output_file);
    layout_block_used = 0;
    if (!same_bytes) {
        errno = 0;
    }
    return same_bytes;
}
