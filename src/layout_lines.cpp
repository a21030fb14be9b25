// SPDX-License-Identifier: MIT
// The walk of the lines, phase by phase: skip_lines passes the lines before
// the record's text (noting an .AT2 header's NPTS), take_columns gives each
// entry of LIST its column from the first line that holds a field, and
// check_line reads a line's fields, its noise fields as values; a line of a
// template already learned is read by its digits alone (read_by_template),
// and a line that leaves one is learned (learn_line_template). With
// --decimal-comma each noise field is read by the byte route from a copy in
// the syntax's own point, and no template is learned.
#include "layout_lines.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "checked_reading.h"
#include "heap_array.h"
#include "layout_fields.h"
#include "number_scan.h"
#include "number_scan_inline.h"
#include "platform.h"

static bool note(layout_check_data* check, layout_mistake_kind mistake, std::size_t offset, std::uint64_t line,
                 std::uint64_t field)
{
    check->mistake = mistake;
    check->offset = offset;
    check->line = line;
    check->field = field;
    return false;
}

// ------------------------------------------------------------ the columns

// The fields of the line at line_start, for the first line: their spans,
// or the place of a quote not closed.
static bool fields_of_line(const layout_reading* reading, std::size_t line_start, std::uint64_t line,
                           std::vector<std::size_t>* spans, layout_check_data* check)
{
    field_cursor cursor;
    start_fields(&cursor, reading->text.bytes, reading->text.limit, line_start, reading->options->delimiter);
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

// The column of entry j of LIST among the first line's fields (spans):
// its number, or the one field that holds its name. 0 after the mistake is
// noted.
static std::uint64_t column_of_entry(const layout_reading* reading, int j, const std::vector<std::size_t>& spans,
                                     std::size_t line_start, std::uint64_t line, layout_check_data* check)
{
    const noise_column_entry& entry = reading->options->noise_columns[j];
    const std::size_t fields = spans.size() / 2;
    if (entry.name == nullptr) {
        return entry.number <= fields ? entry.number : note(check, layout_column_out_of_range, line_start, line, 0);
    }
    const std::string wanted(entry.name, entry.name_length);
    std::uint64_t column = 0;
    for (std::size_t f = 0; f < fields; ++f) {
        if (field_name(reading->text.bytes, spans[2 * f], spans[2 * f + 1]) != wanted) {
            continue;
        }
        if (column != 0) {
            return note(check, layout_name_ambiguous, spans[2 * f], line, f + 1);
        }
        column = f + 1;
    }
    return column != 0 ? column : note(check, layout_name_not_found, line_start, line, 0);
}

// Gives each entry of LIST its column, from the first line read (the header
// with --header, else the first line of values), whose fields are spans,
// and each channel its words for messages.
static bool take_columns(layout_reading* reading, const std::vector<std::size_t>& spans, std::size_t line_start,
                         std::uint64_t line, layout_check_data* check)
{
    const record_options& options = *reading->options;
    const std::size_t fields = spans.size() / 2;
    check->first_count = fields;
    check->first_line = line;
    const int channels = options.noise_column_count;
    for (int j = 0; j < channels; ++j) {
        check->entry = j;
        const std::uint64_t column = column_of_entry(reading, j, spans, line_start, line, check);
        if (column == 0) {
            return false;
        }
        for (int i = 0; i < j; ++i) {
            if (reading->channels[i].column == column) {
                check->other = static_cast<std::uint64_t>(i);
                return note(check, layout_column_twice, spans[2 * static_cast<std::size_t>(column - 1)], line, column);
            }
        }
        layout_channel& channel = reading->channels[j];
        channel.column = column;
        const std::size_t at = static_cast<std::size_t>(column - 1);  // column <= fields
        char words[48];
        std::snprintf(words, sizeof words, "column %llu", static_cast<unsigned long long>(column));
        channel.label = words;
        if (options.header) {
            channel.label += " (" + field_name(reading->text.bytes, spans[2 * at], spans[2 * at + 1]) + ")";
        }
    }
    reading->walk.channel_of_field.assign(fields, -1);
    int k = 0;
    for (std::size_t f = 0; f < fields; ++f) {
        for (int j = 0; j < channels; ++j) {
            if (reading->channels[j].column == f + 1) {
                reading->walk.channel_of_field[f] = j;
                reading->order[k++] = j;
            }
        }
    }
    check->entry = 0;
    return true;
}

// ------------------------------------------------------------ the values

// Scans the number at a field's start [start, end): true where one is read,
// with *value and *stop, the offset where it ends. A field's number never
// runs past the field, whose end is white space, padding, a delimiter, a
// line end or the input's end.
static bool scan_field(const layout_reading* reading, std::size_t start, std::size_t end, double* value,
                       std::size_t* stop)
{
    // The scan sees the input to its end, so that the word route can take
    // it.
    const char* text = reading->text.bytes + start;
    const char* text_end = reading->text.bytes + reading->text.limit;
    // With --decimal-comma the scan reads the field with its commas and
    // points swapped: the comma is the syntax's point, and a point is text
    // that ends the number. A sign and 349 characters, and the byte after
    // them, are as much as the scan can look at.
    char swapped[number_text_limit + 2];
    if (reading->options->decimal_comma) {
        const std::size_t length = end - start < sizeof swapped ? end - start : sizeof swapped;
        for (std::size_t i = 0; i < length; ++i) {
            swapped[i] = text[i] == ',' ? '.' : text[i] == '.' ? ',' : text[i];
        }
        text = swapped;
        text_end = swapped + length;
    }
    const char* cursor = text;
    const bool read = scan_number(&cursor, text_end, value) == number_read;
    *stop = start + static_cast<std::size_t>(cursor - text);
    return read;
}

// The value of a noise column's field [start, end): one whole number in the
// tool's syntax, so its text is short enough for field_length.
static_assert(number_text_limit + 1 <= 65535, "a number's text with its sign fits field_length");
static bool read_field_value(const layout_reading* reading, std::size_t start, std::size_t end, std::uint64_t line,
                             std::uint64_t field, double* value, layout_check_data* check)
{
    if (start == end) {
        return note(check, layout_empty_field, start, line, field);
    }
    std::size_t stop = start;
    const bool read = scan_field(reading, start, end, value, &stop);
    if (read && stop == end) {
        return true;
    }
    const char* const text = reading->text.bytes + start;
    const std::size_t sign = text[0] == '+' || text[0] == '-' ? 1 : 0;
    const bool too_long = stop < end && stop - start - sign == number_text_limit;
    // A number that another one follows at once (-.1234E-02-.5678E-03, as
    // some fixed-width records have them) is two values run together.
    // With --decimal-comma, in the syntax whose point is a comma.
    char after = stop < end ? text[stop - start] : ' ';
    if (reading->options->decimal_comma && (after == ',' || after == '.')) {
        after = after == ',' ? '.' : ',';
    }
    const bool run_together =
        read && (after == '+' || after == '-' || after == '.' || (after >= '0' && after <= '9'));
    return note(check, too_long ? layout_number_too_long : run_together ? layout_numbers_run_together
                                                                        : layout_not_a_number, start, line, field);
}

// Whether the header line at line_start under the names (a units row)
// holds one whole number in every noise column, as a line of values does:
// a record without such a row read with one header line too many.
static bool reads_as_values(const layout_reading* reading, std::size_t line_start)
{
    const std::vector<int>& channel_of_field = reading->walk.channel_of_field;
    field_cursor cursor;
    start_fields(&cursor, reading->text.bytes, reading->text.limit, line_start, reading->options->delimiter);
    int numbers = 0;
    for (std::size_t f = 0;; ++f) {
        std::size_t start = 0;
        std::size_t end = 0;
        if (next_field(&cursor, &start, &end) != field_found) {
            break;
        }
        if (f >= channel_of_field.size() || channel_of_field[f] < 0) {
            continue;
        }
        double value = 0.0;
        std::size_t stop = start;
        if (start == end || !scan_field(reading, start, end, &value, &stop) || stop != end) {
            return false;
        }
        ++numbers;
    }
    return numbers == reading->options->noise_column_count;
}

// ------------------------------------------------------------ the channels' room

// From this many values on, the channels' arrays are asked for huge pages,
// as the tools' per-point arrays are for a large input.
constexpr std::size_t many_values = std::size_t{1} << 17;

// Gives each of the channel's arrays (three, and the notations with
// --keep-notation) room for capacity values (at least its count). False
// where the memory cannot be had: the channel then keeps its room, and its
// values, as they were.
static bool give_channel_room(layout_channel* channel, std::size_t capacity, bool notation)
{
    assert(capacity >= channel->count);
    // The arrays already grown keep their new room unused until all of them
    // have it.
    if (!resize_heap_array(&channel->values, capacity) || !resize_heap_array(&channel->field_start, capacity) ||
        !resize_heap_array(&channel->field_length, capacity) ||
        (notation && !resize_heap_array(&channel->notation, capacity))) {
        return false;
    }
    channel->capacity = capacity;
    if (capacity >= many_values) {
        advise_huge_pages(channel->values, capacity * sizeof(double));
        advise_huge_pages(channel->field_start, capacity * sizeof(std::size_t));
        advise_huge_pages(channel->field_length, capacity * sizeof(std::uint16_t));
    }
    return true;
}

// Room for the channel's next value, where the room given at the start (as
// much as the input can hold) was more than memory gave: twice the room, or
// where that cannot be had an eighth more, never past most.
static bool grow_channel(layout_channel* channel, std::size_t most, bool notation)
{
    assert(channel->count < most);
    constexpr std::size_t least_room = 4096;
    const std::size_t capacity = channel->capacity;
    const std::size_t doubled = capacity > most / 2 ? most : capacity < least_room / 2 ? least_room : 2 * capacity;
    if (give_channel_room(channel, doubled < most ? doubled : most, notation)) {
        return true;
    }
    const std::size_t eighth = capacity + capacity / 8 + 1;
    return give_channel_room(channel, eighth < most ? eighth : most, notation);
}

// The most values a channel of the reading holds: its limit, and one more,
// taken from a line where the channel comes before channel 0, whose value
// past the limit is the one refused.
static std::size_t channel_room_limit(const layout_reading* reading)
{
    return static_cast<std::size_t>(channel_value_limit(*reading->options)) + 1;
}

// A blank a noisy value may take the place of: a space, or a tab that is
// not the delimiter.
static bool is_blank(char c, char delimiter)
{
    return c == ' ' || (c == '\t' && delimiter != '\t');
}

// --keep-notation: the value's room, its text [start, end) of the lines in
// hand and the blanks just before it (the lines in hand begin at a line's
// start, so the walk back stays in the value's line), no wider than the
// longest text a notation writes; the text's notation, and whether the
// noisy text may grow past the blanks, at value i. A field between
// delimiters may begin with other white space (vertical tabs, form feeds),
// which the number's text does not hold: it stays as it is, before it.
static_assert(notation_text_limit <= 65535, "a value's room fits field_length");
static void keep_value_room(layout_reading* reading, layout_channel* channel, std::size_t i, std::size_t start,
                            std::size_t end)
{
    const char* const bytes = reading->text.bytes;
    const record_options& options = *reading->options;
    while (start < end && is_white_space(bytes[start])) {
        ++start;
    }
    std::size_t room_start = start;
    while (room_start > 0 && is_blank(bytes[room_start - 1], options.delimiter) &&
           end - room_start < static_cast<std::size_t>(notation_text_limit)) {
        --room_start;
    }
    // The first field of a line of white space has no neighbour before it
    // (a byte-order mark is none either).
    const bool first_of_line = room_start == 0 || is_line_end(bytes[room_start - 1]) ||
                               (reading->text.base == 0 && room_start == after_byte_order_mark(bytes, end, 0));
    channel->notation[i] = kept_notation{notation_of(bytes + start, end - start, options.decimal_comma ? ',' : '.'),
                                         !options.at2 && (options.delimiter != 0 || first_of_line)};
    channel->field_start[i] = reading->text.base + room_start;
    channel->field_length[i] = static_cast<std::uint16_t>(end - room_start);
}

// Keeps channel j's value and where its text [start, end) of the lines in
// hand lies in the input. False, with the mistake noted, where the memory
// for it cannot be had.
static BRELLUM_INLINE bool keep_value(layout_reading* reading, int j, double value, std::size_t start,
                                      std::size_t end, layout_check_data* check)
{
    layout_channel& channel = reading->channels[j];
    const bool notation = reading->options->keep_notation;
    if (channel.count == channel.capacity && !grow_channel(&channel, channel_room_limit(reading), notation)) {
        return note(check, layout_out_of_memory, start, reading->walk.line, 0);
    }
    const std::size_t i = channel.count++;
    channel.values[i] = value;
    if (notation) {
        keep_value_room(reading, &channel, i, start, end);
        return true;
    }
    channel.field_start[i] = reading->text.base + start;
    channel.field_length[i] = static_cast<std::uint16_t>(end - start);
    return true;
}

// ------------------------------------------------------------ templates

// A data line that lies whole in a window of word_route_reach bytes, ends in
// a line feed, and whose noise fields are short forms leaves a template
// (line_template.h): every byte that decides where a field, a comment or
// the line ends, and every byte that decides a number's shape, is a
// not-digit byte, so a later line with its key has its fields in the same
// places. A template holds a field for each channel: a line of a series
// with more than one value leaves none.

static void forget_line_templates(layout_templates* templates)
{
    for (line_template<most_noise_columns>& t : templates->slot) {
        forget_template(&t);
    }
    templates->next_slot = 0;
}

// The template that the line at p matches, or nullptr; template_route_reach
// bytes from p are in hand.
static const line_template<most_noise_columns>* matching_template(const layout_templates& templates, const char* p)
{
    const std::uint32_t not_digit = classify_bytes(p).not_digit;
    for (const line_template<most_noise_columns>& t : templates.slot) {
        if (template_matches(t, p, not_digit)) {
            return &t;
        }
    }
    return nullptr;
}

// Reads the line at position, which t matches, by its digits alone: each
// channel's value; the next line's start, or limit + 1 after the memory
// for a value could not be had.
static std::size_t read_by_template(layout_reading* reading, const line_template<most_noise_columns>& t,
                                    std::size_t position, layout_check_data* check)
{
    const char* const line = reading->text.bytes + position;
    for (int j = 0; j < reading->options->noise_column_count; ++j) {
        if (!keep_value(reading, j, template_value(t, line, j), position + static_cast<std::size_t>(t.field_at[j]),
                        position + static_cast<std::size_t>(t.field_end[j]), check)) {
            return reading->text.limit + 1;
        }
    }
    ++reading->value_count;
    return position + static_cast<std::size_t>(t.next);
}

// Learns the line [line_start, next_line) of the lines in hand, whose
// channels' fields are [starts[j], ends[j]) and hold numbers, where it
// makes a template.
static void learn_line_template(layout_reading* reading, std::size_t line_start, std::size_t next_line,
                                const std::size_t* starts, const std::size_t* ends)
{
    const char* const line = reading->text.bytes + line_start;
    const std::size_t length = next_line - line_start;
    if (length > static_cast<std::size_t>(word_route_reach) ||
        reading->text.limit - line_start <= static_cast<std::size_t>(template_route_reach) ||
        line[length - 1] != '\n') {
        return;
    }
    const std::uint32_t not_digit = classify_bytes(line).not_digit;
    layout_templates& templates = reading->templates;
    line_template<most_noise_columns>& t = templates.slot[templates.next_slot];
    for (int j = 0; j < reading->options->noise_column_count; ++j) {
        const int at = static_cast<int>(starts[j] - line_start);
        const int field_length = static_cast<int>(ends[j] - starts[j]);
        // The field lies in the line, within the window: its end's bit is a
        // bit of the word.
        assert(field_length < word_route_reach);
        // The number ends where its field ends (at a delimiter too), inside
        // the window.
        const text_masks masks{not_digit >> at, std::uint32_t{1} << field_length};
        if (!read_word_number(line + at, masks, &t.number[j])) {
            forget_template(&t);
            return;
        }
        t.field_at[j] = at;
        t.field_end[j] = at + field_length;
    }
    learn_template_window(&t, line, not_digit, static_cast<int>(length));
    templates.next_slot = (templates.next_slot + 1) % layout_template_count;
}

// ------------------------------------------------------------ the walk

void start_layout_walk(layout_reading* reading, std::size_t size)
{
    layout_walk& walk = reading->walk;
    walk.line = 1;
    walk.skipped = 0;
    walk.skipping_done = false;
    walk.read_from = 0;
    walk.columns_known = reading->options->series;
    walk.fields_wanted = 0;
    walk.channel_of_field.clear();
    walk.header_lines_left = 0;
    walk.npts_line = 0;
    walk.npts_offset = 0;
    walk.npts = npts_absent;
    walk.npts_count = 0;
    forget_line_templates(&reading->templates);
    // Room for as many values as the input can hold, so that no array grows
    // (a growth copies every value again), and no more than that, which a
    // 32-bit process could not have for 16 channels: a line of values holds
    // C numbers, C - 1 separators and a line end, 2 C bytes.
    const int channels = reading->options->noise_column_count;
    const std::size_t lines_of_values = (size + 1) / (2 * static_cast<std::size_t>(channels > 0 ? channels : 1)) + 1;
    std::size_t limit = channel_room_limit(reading);
    // A 32-bit process asks for no more than the classic limit at first; a
    // seeded record's channels grow past it as their values come.
    if (sizeof(std::size_t) < 8 && limit > static_cast<std::size_t>(layout_value_limit)) {
        limit = static_cast<std::size_t>(layout_value_limit);
    }
    const std::size_t most_values = lines_of_values < limit ? lines_of_values : limit;
    bool room_given = true;
    const bool notation = reading->options->keep_notation;
    for (int j = 0; j < most_noise_columns; ++j) {
        layout_channel& channel = reading->channels[j];
        channel.count = 0;
        channel.column = 0;
        channel.label.clear();
        reading->order[j] = j;
        // The notations' room is given afresh with the others', so that it
        // is never shorter than theirs.
        free_heap_array(&channel.notation);
        if (j < channels && (channel.capacity < most_values || notation)) {
            room_given = room_given && give_channel_room(&channel, most_values, notation);
        }
    }
    // Where that room cannot be had (more than memory allows; an input of
    // many columns, few of them noise, is counted as all noise), none of it
    // is held: the channels grow as their values come, and only a value
    // that finds no room is refused.
    if (!room_given) {
        free_layout_channels(reading);
    }
    reading->value_count = 0;
}

void free_layout_channels(layout_reading* reading)
{
    for (layout_channel& channel : reading->channels) {
        free_heap_array(&channel.values);
        free_heap_array(&channel.field_start);
        free_heap_array(&channel.field_length);
        free_heap_array(&channel.notation);
        channel.count = 0;
        channel.capacity = 0;
    }
}

// Passes the lines still to be skipped among those in hand from position
// on, noting the .AT2 header's NPTS: the first line that gives NPTS with a
// count gives the count; where lines hold NPTS without one, the first is
// shown. Returns where the lines after them start.
static std::size_t skip_lines(layout_reading* reading, std::size_t position)
{
    const record_options& options = *reading->options;
    layout_walk& walk = reading->walk;
    const char* const bytes = reading->text.bytes;
    const std::size_t limit = reading->text.limit;
    for (; walk.skipped < options.skip_lines && position < limit; ++walk.skipped) {
        const std::size_t line_end = line_end_from(bytes, limit, position);
        if (options.at2 && walk.npts != npts_found) {
            std::uint64_t count = 0;
            const npts_outcome outcome = read_npts(bytes + position, line_end - position, &count);
            if (outcome == npts_found || (outcome == npts_without_count && walk.npts_line == 0)) {
                walk.npts = outcome;
                walk.npts_count = count;
                walk.npts_line = walk.line;
                walk.npts_offset = reading->text.base + position;
            }
        }
        position = after_line_end(bytes, limit, line_end);
        ++walk.line;
    }
    if (walk.skipped == options.skip_lines && !walk.skipping_done) {
        walk.skipping_done = true;
        walk.read_from = reading->text.base + position;
    }
    return position;
}

// Checks the line at line_start and reads its values, and learns its
// template where it leaves one. Returns where the next line starts, or
// limit + 1 after a mistake is noted.
static std::size_t check_line(layout_reading* reading, std::size_t line_start, layout_check_data* check)
{
    const record_options& options = *reading->options;
    layout_walk& walk = reading->walk;
    const char* const bytes = reading->text.bytes;
    const std::size_t limit = reading->text.limit;
    const std::size_t failed = limit + 1;
    const std::uint64_t line = walk.line;
    if (walk.header_lines_left != 0) {
        // A line of the header under the names (units, descriptions), where
        // it holds anything, is copied as it is; a blank or comment line
        // does not count.
        field_cursor cursor;
        start_fields(&cursor, bytes, limit, line_start, options.delimiter);
        std::size_t start = 0;
        std::size_t end = 0;
        if (next_field(&cursor, &start, &end) != fields_ended) {
            if (reads_as_values(reading, line_start)) {
                note(check, layout_units_row_of_numbers, line_start, line, 0);
                return failed;
            }
            --walk.header_lines_left;
        }
        return after_line_end(bytes, limit, line_end_from(bytes, limit, line_start));
    }
    if (!walk.columns_known) {
        // The first line that holds a field gives the columns: the header's
        // names, or the count of fields.
        std::vector<std::size_t> spans;
        if (!fields_of_line(reading, line_start, line, &spans, check)) {
            return failed;
        }
        if (!spans.empty()) {
            if (!take_columns(reading, spans, line_start, line, check)) {
                return failed;
            }
            walk.columns_known = true;
            walk.fields_wanted = spans.size() / 2;
            if (options.header) {
                walk.header_lines_left = options.header_lines > 1 ? options.header_lines - 1 : 0;
                return after_line_end(bytes, limit, line_end_from(bytes, limit, spans.back()));
            }
        }
    }
    std::size_t starts[most_noise_columns];
    std::size_t ends[most_noise_columns];
    field_cursor cursor;
    start_fields(&cursor, bytes, limit, line_start, options.delimiter);
    std::size_t fields = 0;
    const std::size_t known_fields = walk.channel_of_field.size();
    // A series has no columns: every field is a value of its channel.
    const int other_field_channel = options.series ? 0 : -1;
    for (;;) {
        std::size_t start = 0;
        std::size_t end = 0;
        double value = 0.0;
        const int channel = fields < known_fields ? walk.channel_of_field[fields] : other_field_channel;
        // A noise field that is one number is read as it is passed.
        const bool number_read =
            channel >= 0 && !options.decimal_comma && next_number_field(&cursor, &start, &end, &value);
        if (!number_read) {
            const field_outcome outcome = next_field(&cursor, &start, &end);
            if (outcome == fields_ended) {
                break;
            }
            if (outcome == quote_not_closed) {
                note(check, layout_quote_not_closed, start, line, fields + 1);
                return failed;
            }
        }
        ++fields;
        if (channel < 0) {
            continue;
        }
        if (channel == 0 && reading->value_count == channel_value_limit(*reading->options)) {
            note(check, layout_too_many_values, start, line, fields);
            return failed;
        }
        if (!number_read && !read_field_value(reading, start, end, line, fields, &value, check)) {
            return failed;
        }
        starts[channel] = start;
        ends[channel] = end;
        if (!keep_value(reading, channel, value, start, end, check)) {
            return failed;
        }
        if (channel == 0) {
            ++reading->value_count;
        }
    }
    if (fields != 0 && fields != walk.fields_wanted && !options.series) {
        check->count = fields;
        note(check, layout_field_count, line_start, line, 0);
        return failed;
    }
    const std::size_t next_line = after_line_end(bytes, limit, line_end_from(bytes, limit, fields_end(&cursor)));
    if (fields != 0 && (!options.series || fields == 1) && !options.decimal_comma) {
        learn_line_template(reading, line_start, next_line, starts, ends);
    }
    return next_line;
}

bool check_layout_lines(layout_reading* reading, layout_check_data* check)
{
    const char* const bytes = reading->text.bytes;
    const std::size_t limit = reading->text.limit;
    // The byte-order mark at the input's start is passed over, and copied.
    std::size_t position = skip_lines(reading, reading->text.base == 0 ? after_byte_order_mark(bytes, limit, 0) : 0);
    for (; position < limit; ++reading->walk.line) {
        if (reading->walk.columns_known && reading->walk.header_lines_left == 0 &&
            limit - position > static_cast<std::size_t>(template_route_reach) &&
            reading->value_count < channel_value_limit(*reading->options)) {
            const line_template<most_noise_columns>* const t = matching_template(reading->templates, bytes + position);
            if (t != nullptr) {
                position = read_by_template(reading, *t, position, check);
                if (position > limit) {
                    return false;
                }
                continue;
            }
        }
        position = check_line(reading, position, check);
        if (position > limit) {
            return false;
        }
    }
    return true;
}

bool check_layout_end(layout_reading* reading, layout_check_data* check)
{
    const record_options& options = *reading->options;
    layout_walk& walk = reading->walk;
    if (!walk.skipping_done) {
        walk.read_from = reading->text.base + reading->text.limit;  // fewer lines than were to be skipped
    }
    if (options.header && !walk.columns_known) {
        return note(check, layout_no_header, walk.read_from, walk.line, 0);
    }
    if (options.at2) {
        if (walk.npts_line == 0) {
            return note(check, layout_no_npts, 0, 1, 0);
        }
        if (walk.npts == npts_without_count) {
            return note(check, layout_npts_without_count, walk.npts_offset, walk.npts_line, 0);
        }
        if (walk.npts_count != static_cast<std::uint64_t>(reading->value_count)) {
            check->count = walk.npts_count;
            return note(check, layout_npts_differs, walk.npts_offset, walk.npts_line, 0);
        }
    }
    check->mistake = layout_no_mistake;
    return true;
}
