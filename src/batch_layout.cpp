// SPDX-License-Identifier: MIT
// The layout mode walks the kept bytes once (layout_fields.h), checking them
// and reading the noise columns' values with where each value's text lies;
// the output is those bytes with the noisy values' texts in those places.
#include "batch_layout.h"

#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "batch_options.h"
#include "checked_reading.h"
#include "float_bits.h"
#include "history_io.h"
#include "layout_fields.h"
#include "number_format.h"
#include "number_scan.h"
#include "platform.h"
#include "shared_data.h"

// The reading: the kept input, and what the first walk found in it.
struct layout_reading_data {
    const char* bytes;                  // the whole input, kept
    std::size_t size;
    std::size_t limit;                  // the end before a final Ctrl+Z
    std::size_t read_from;              // the first byte after the skipped lines
    std::size_t header_start;           // the header line's first byte (with --header)
    std::vector<int> channel_of_field;  // by field from 0: its channel, or -1
    std::vector<double> values[most_noise_columns];  // per channel, in line order
    // Per channel, where each value's text lies in bytes: the rewriting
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
    return note(check, too_long ? layout_number_too_long : layout_not_a_number, start, line, field);
}

// Checks the reading's bytes and reads the values, from read_from on.
static bool check_layout(layout_check_data* check)
{
    const char* const bytes = reading.bytes;
    const std::size_t limit = reading.limit;
    std::size_t position = 0;
    std::uint64_t line = 1;
    for (std::uint64_t skipped = 0; skipped < batch_options.skip_lines && position < limit; ++skipped) {
        position = after_line_end(bytes, limit, line_end_from(bytes, limit, position));
        ++line;
    }
    reading.read_from = position;
    bool columns_known = false;
    std::uint64_t fields_wanted = 0;
    std::vector<std::size_t> spans;
    for (; position < limit; ++line) {
        const std::size_t line_start = position;
        if (!columns_known) {
            // The first line that holds a field gives the columns: the
            // header's names, or the count of fields.
            if (!fields_of_line(line_start, line, &spans, check)) {
                return false;
            }
            if (!spans.empty()) {
                if (!resolve_columns(spans, line_start, line, check)) {
                    return false;
                }
                columns_known = true;
                fields_wanted = spans.size() / 2;
                if (batch_options.header) {
                    reading.header_start = line_start;
                    position = after_line_end(bytes, limit, line_end_from(bytes, limit, spans.back()));
                    continue;
                }
            }
        }
        field_cursor cursor;
        start_fields(&cursor, bytes, limit, line_start, batch_options.delimiter);
        std::size_t fields = 0;
        const std::size_t known_fields = reading.channel_of_field.size();
        for (;;) {
            std::size_t start = 0;
            std::size_t end = 0;
            const field_outcome outcome = next_field(&cursor, &start, &end);
            if (outcome == fields_ended) {
                break;
            }
            if (outcome == quote_not_closed) {
                return note(check, layout_quote_not_closed, start, line, fields + 1);
            }
            const int channel = fields < known_fields ? reading.channel_of_field[fields] : -1;
            ++fields;
            if (channel < 0) {
                continue;
            }
            if (channel == 0 && reading.value_count == max_points) {
                return note(check, layout_too_many_values, start, line, fields);
            }
            double value = 0.0;
            if (!read_field_value(start, end, line, fields, &value, check)) {
                return false;
            }
            reading.values[channel].push_back(value);
            reading.field_start[channel].push_back(start);
            reading.field_length[channel].push_back(static_cast<std::uint16_t>(end - start));
            if (channel == 0) {
                ++reading.value_count;
            }
        }
        if (fields != 0 && fields != fields_wanted) {
            check->count = fields;
            return note(check, layout_field_count, line_start, line, 0);
        }
        position = after_line_end(bytes, limit, line_end_from(bytes, limit, fields_end(&cursor)));
    }
    if (batch_options.header && !columns_known) {
        return note(check, layout_no_header, reading.read_from, line, 0);
    }
    return true;
}

// From this many values on, the channels' arrays are asked for huge pages,
// as the per-point arrays are for a large input.
constexpr std::size_t many_values = std::size_t{1} << 17;

static void start_reading(const char* bytes, std::size_t size)
{
    reading.bytes = bytes;
    reading.size = size;
    reading.limit = size_before_ctrl_z(bytes, size);
    reading.read_from = 0;
    reading.header_start = 0;
    reading.channel_of_field.clear();
    // Room for as many values as the input can hold, so that no vector grows
    // (a growth copies every value again), and no more than that, which a
    // 32-bit process could not have for 16 channels: a line of values holds
    // C numbers, C - 1 separators and a line end, 2 C bytes.
    const std::size_t channels = static_cast<std::size_t>(batch_options.noise_column_count);
    const std::size_t lines_of_values = (reading.limit + 1) / (2 * (channels > 0 ? channels : 1)) + 1;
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
    start_reading(bytes, size);
    if (!check_layout(check)) {
        return;
    }
    check->mistake = layout_no_mistake;
}

int read_layout_input(std::FILE* file, layout_check_data* check)
{
    *check = layout_check_data{};
    // A regular file's size is known (from where the reading starts, which
    // for standard input need not be its start): its bytes go into one
    // allocation. A pipe cannot tell it.
    const char* bytes = nullptr;
    std::size_t size = 0;
    if (!read_whole_input(file, input_bytes_left(file), &bytes, &size)) {
        return errno != 0 ? errno : EIO;
    }
    read_layout_bytes(bytes, size, check);
    return 0;
}

void layout_input_bytes(const char** bytes, std::size_t* size)
{
    *bytes = reading.bytes;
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

// ------------------------------------------------------------ the second walk

// The output is gathered in a block and written out when it is full.
constexpr std::size_t layout_block_size = std::size_t{1} << 20;
static char layout_block[layout_block_size];
static std::size_t layout_block_used = 0;

static void emit(const char* text, std::size_t length)
{
    if (length == 0) {
        return;  // an empty input in memory may come as a null pointer
    }
    if (length > layout_block_size - layout_block_used) {
        std::fwrite(layout_block, 1, layout_block_used, output_file);
        layout_block_used = 0;
        if (length > layout_block_size) {
            std::fwrite(text, 1, length, output_file);
            return;
        }
    }
    std::memcpy(layout_block + layout_block_used, text, length);
    layout_block_used += length;
}

// A noisy value's text: value plus noise, a NaN sum as the plain mode
// writes it, in the asked digits; eight are format_number's fast route.
static void emit_noisy_value(double value, double noise)
{
    const double sum = with_x86_nan(value + noise);
    char field[digits_field_limit];
    const int length = batch_options.digits == 8 ? format_number(sum, field)
                                                 : format_number_digits(sum, batch_options.digits, field);
    emit(field, static_cast<std::size_t>(length));
}

void write_layout_output()
{
    const char* const bytes = reading.bytes;
    const int channels = batch_options.noise_column_count;
    const double* noise[most_noise_columns];
    for (int j = 0; j < channels; ++j) {
        noise[j] = channel_noise(j);
    }
    layout_block_used = 0;
    std::size_t copied_to = 0;  // the bytes before it are out
    for (std::size_t i = 0; i < static_cast<std::size_t>(reading.value_count); ++i) {
        for (int k = 0; k < channels; ++k) {
            const int j = reading.order[k];
            const std::size_t start = reading.field_start[j][i];
            emit(bytes + copied_to, start - copied_to);
            emit_noisy_value(reading.values[j][i], noise[j][i]);
            copied_to = start + reading.field_length[j][i];
        }
    }
    // The rest is copied: comments and blank lines after the last values, a
    // last line without a line end, a final Ctrl+Z.
    emit(bytes + copied_to, reading.size - copied_to);
    std::fwrite(layout_block, 1, layout_block_used, output_file);
    layout_block_used = 0;
}
