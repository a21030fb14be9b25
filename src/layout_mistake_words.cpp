// SPDX-License-Identifier: MIT
#include "layout_mistake_words.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "checked_reading.h"
#include "input_mistake_words.h"
#include "layout_fields.h"
#include "message_text.h"
#include "number_scan.h"
#include "number_text.h"

// Entry j of --noise-columns as given.
static std::string entry_text(const record_options& options, int j)
{
    const noise_column_entry& entry = options.noise_columns[j];
    std::string text;
    // A named entry prints exactly name_length bytes of name inside double quotes, so the name
    // need not end where its length does; an entry given by number prints as an unsigned decimal.
    if (entry.name != nullptr) {
        append_text(&text, "\"%.*s\"", static_cast<int>(entry.name_length), entry.name);
    } else {
        append_text(&text, "%llu", static_cast<unsigned long long>(entry.number));
    }
    return text;
}

// The columns of the header line at line_start whose name is entry j's:
// "2, 3 and 5".
static std::string columns_named(const record_options& options, const char* bytes, std::size_t size,
                                 std::size_t line_start, int j)
{
    const noise_column_entry& entry = options.noise_columns[j];
    const std::string wanted(entry.name, entry.name_length);
    std::vector<unsigned long long> found;
    field_cursor cursor;
    // The fields are split from the header line's start by the record's delimiter, over the input
    // up to any Ctrl+Z, so the column numbers match the ones the header check counted.
    start_fields(&cursor, bytes, size_before_ctrl_z(bytes, size), line_start, options.delimiter);
    std::size_t start = 0;
    std::size_t end = 0;
    // Columns count from 1, and the walk stops at the first result that is not field_found. Every
    // column whose name equals the entry's is collected, not just the first two.
    for (unsigned long long column = 1; next_field(&cursor, &start, &end) == field_found; ++column) {
        if (field_name(bytes, start, end) == wanted) {
            found.push_back(column);
        }
    }
    std::string columns;
    for (std::size_t k = 0; k < found.size(); ++k) {
        // The first number gets no separator, the last " and " and the rest ", ": columns 2, 3 and
        // 5 give "2", ", 3", " and 5", so "2, 3 and 5"; two columns give "2 and 5".
        append_text(&columns, "%s%llu", k == 0 ? "" : k + 1 == found.size() ? " and " : ", ", found[k]);
    }
    return columns;
}

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Where the field from offset (to its delimiter, or to white space without
// one) holds a decimal comma, a comma between two digits, in a file whose
// fields are separated by ';' or tabs: that separator (the delimiter, or
// the one the line holds); 0 otherwise. end is the input's, before any
// Ctrl+Z.
static char decimal_comma_in_field(const char* bytes, std::size_t end, std::size_t offset, char delimiter)
{
    bool comma = false;
    // The field ends at a line end or at the delimiter, or at white space when no delimiter was
    // given ('\0').
    for (std::size_t i = offset; i < end && !is_line_end(bytes[i]) && bytes[i] != delimiter &&
                                 !(delimiter == '\0' && is_white_space(bytes[i]));
         ++i) {
        // A comma counts only with a digit on each side, so "3,14" counts but "3," at the field's
        // end and ",5" at its start do not.
        comma = comma || (bytes[i] == ',' && i > offset && i + 1 < end && is_digit(bytes[i - 1]) &&
                          is_digit(bytes[i + 1]));
    }
    // With a delimiter given, the answer is that delimiter only when it is ';' or a tab and the
    // field holds a decimal comma. With no delimiter and no decimal comma, the answer is 0.
    if (!comma || delimiter != '\0') {
        return comma && (delimiter == ';' || delimiter == '\t') ? delimiter : '\0';
    }
    char separator = '\0';
    // With no delimiter, the whole line from its start decides. Any ';' wins, even after a tab,
    // while a tab is taken only if nothing came before it: "1,5\t2;3" gives ';'. A line with
    // neither gives 0.
    for (std::size_t i = line_start_of(bytes, offset); i < end && !is_line_end(bytes[i]); ++i) {
        if (bytes[i] == ';' || (bytes[i] == '\t' && separator == '\0')) {
            separator = bytes[i];
        }
    }
    return separator;
}

// Whether the field at check's place is the first value of its channel: on
// the first line of values.
static bool on_first_line_of_values(const layout_check_data& check, const layout_reading* reading)
{
    const std::vector<int>& channel_of_field = reading->walk.channel_of_field;
    // check.field counts from 1. A field of 0, or one past the walk's map of fields to channels,
    // belongs to no channel.
    if (check.field == 0 || check.field > channel_of_field.size()) {
        return false;
    }
    const int channel = channel_of_field[static_cast<std::size_t>(check.field - 1)];
    // A negative entry marks a field that is no channel's. A count of 0 means the channel has no
    // value yet, so this field would have been its first.
    return channel >= 0 && reading->channels[channel].count == 0;
}

// What to do about a field that is not a number: a header where values are
// due wants --header or --skip-lines (a series, --skip-lines alone: a
// header is a text before its first value; the header of an .AT2 record is
// its own), and a text under the header's names one more header line;
// decimal commas in fields separated by ';' or tabs want --decimal-comma
// (and the delimiter ;), points with it want it left out; numbers followed
// by commas want --delimiter ,; UTF-16 wants converting first. The first
// that the bytes show is given.
static std::string advice_on_field(const char* bytes, std::size_t size, const layout_check_data& check,
                                   const layout_reading* reading, const advice_wording& wording)
{
    const record_options& options = *reading->options;
    // UTF-16 comes before every other advice, because the other tests read the bytes as
    // single-byte text.
    if (begins_as_utf16(bytes, size)) {
        return utf16_advice;
    }
    const std::size_t end = size_before_ctrl_z(bytes, size);
    const std::size_t line_start = line_start_of(bytes, check.offset);
    const char* cursor = bytes + check.offset;
    double value = 0.0;
    // The number is scanned from the field's start, and cursor is left just past the number
    // scanned.
    const bool number = scan_number(&cursor, bytes + end, &value) == number_read;
    const bool number_then_comma = number && cursor < bytes + end && *cursor == ',';
    // With --decimal-comma, a number of the tool's syntax with its point.
    const bool number_with_point =
        number && std::memchr(bytes + check.offset, '.', static_cast<std::size_t>(cursor - bytes) - check.offset) &&
        (cursor == bytes + end || is_white_space(*cursor) || *cursor == options.delimiter);
    // A decimal comma is sought only without --decimal-comma; with it, commas are already read as
    // points.
    const char separator =
        options.decimal_comma ? '\0' : decimal_comma_in_field(bytes, end, check.offset, options.delimiter);
    std::string advice;
    // Only the first matching case gives advice, in this order: decimal commas, points under
    // --decimal-comma, a units row, commas after numbers, then a header.
    if (separator != '\0') {
        advice = decimal_comma_advice(wording, separator, false, options.delimiter == '\0');
    } else if (options.decimal_comma && number_with_point) {
        advice = text_of("decimal points? leave out %s; ", wording.decimal_comma);
    } else if (options.header && !number && on_first_line_of_values(check, reading)) {
        // The advice asks for one header line more than now, counting none as one: header_lines 2
        // gives 3, and 0 or 1 gives 2.
        const unsigned long long lines = options.header_lines > 1 ? options.header_lines : 1;
        append_text(&advice, "a units row under the names? give %s; ", text_of(wording.header_lines, lines + 1).c_str());
    } else if (!options.decimal_comma && options.delimiter != ',' &&
               (number_then_comma || comma_follows_number(bytes, end, line_start))) {
        advice = options.series ? text_of("values separated by commas? give %s; ", wording.comma_delimiter)
                                : comma_advice(wording);
    } else if (options.series) {
        // In a series, a header is advised only before the first value, and never for .AT2. The
        // count given is this mistake's line number.
        if (!options.at2 && layout_value_count(reading) == 0) {
            append_text(&advice, "a header? give %s; ",
                        text_of(wording.skip_lines, static_cast<unsigned long long>(check.line)).c_str());
        }
    } else if (!options.header && check.line == check.first_line) {
        append_text(&advice, "a header? give %s; ",
                    text_of(wording.header_or_skip_lines, static_cast<unsigned long long>(check.line)).c_str());
    }
    return advice;
}

// The advice for LIST's columns on a line: UTF-16, or decimal commas or
// commas where no delimiter was given.
static std::string advice_on_columns(const char* bytes, std::size_t size, std::size_t offset,
                                     const record_options& options, const advice_wording& wording)
{
    if (begins_as_utf16(bytes, size)) {
        return utf16_advice;
    }
    const std::size_t end = size_before_ctrl_z(bytes, size);
    const std::size_t line_start = line_start_of(bytes, offset);
    // A decimal-comma separator is looked for only when no delimiter was given and --decimal-comma
    // is off.
    if (options.delimiter == '\0' && !options.decimal_comma) {
        const char separator = decimal_comma_separator(bytes, end, line_start);
        if (separator != '\0') {
            return decimal_comma_advice(wording, separator, false, true);
        }
    }
    if (options.delimiter != ',' && comma_follows_number(bytes, end, line_start)) {
        return comma_advice(wording);
    }
    // No advice: the caller's message then shows only its opening parenthesis before the closing
    // words.
    return "";
}

// What the mistake of a field is, and what to do about it.
static std::string field_mistake(const char* bytes, std::size_t size, const layout_check_data& check,
                                 const layout_reading* reading, const advice_wording& wording, std::string* advice)
{
    const record_options& options = *reading->options;
    std::string what;
    switch (check.mistake) {
    case layout_not_a_number:
        *advice = advice_on_field(bytes, size, check, reading, wording);
        return "not a number";
    case layout_number_too_long:
        append_text(&what, "a number longer than %d characters", number_text_limit);
        return what;
    case layout_numbers_run_together:
        // With no delimiter, fields are split by white space, so a blank is what separates them.
        append_text(advice, "separate them with %s; ", options.delimiter == 0 ? "a blank" : "the delimiter");
        return "numbers run together (no white space between them)";
    case layout_empty_field:
        return "an empty field where a number is due";
    case layout_quote_not_closed:
        return "a quote not closed on its line";
    case layout_too_many_values:
        // The limit depends on the options and is shown with thousands separators. A series has
        // one set of values, while other records have one per column.
        append_text(&what, "more than %s values in %s",
                    thousands_text(static_cast<unsigned long long>(channel_value_limit(options))).c_str(),
                    options.series ? "the series" : "a column");
        return what;
    // Kinds other than field mistakes give no text here; layout_mistake_message words them before
    // it reaches this call.
    default:
        return "";
    }
}

std::string misfit_message(const char* name, const char* bytes, std::size_t size, const layout_reading* reading,
                           const layout_misfit& misfit, std::int64_t k, layout_check_data* check)
{
    const record_options& options = *reading->options;
    const std::size_t offset = misfit.text_start;
    const std::size_t line_start = line_start_of(bytes, offset);
    // The field: a noise column's number, or the value's place among the
    // fields of its line in a series.
    std::uint64_t field = reading->channels[misfit.channel].column;
    if (options.series) {
        field_cursor cursor;
        start_fields(&cursor, bytes, size_before_ctrl_z(bytes, size), line_start, options.delimiter);
        std::size_t start = 0;
        std::size_t end = 0;
        // The loop counts the fields that start before the value's text, so field ends at the
        // field starting at the offset. With fields starting at 0, 5 and 10 and an offset of 10,
        // field goes 1, 2, 3 and stops at 3.
        for (field = 1; next_field(&cursor, &start, &end) == field_found && start < offset; ++field) {
        }
    }
    *check = layout_check_data{};
    check->mistake = layout_field_too_narrow;
    check->offset = offset;
    check->line = line_of_offset(bytes, size, offset);
    check->field = field;
    check->count = static_cast<std::uint64_t>(misfit.width);
    check->entry = misfit.channel;
    // An empty text stands for a value whose notation was longer than notation_text_limit
    // characters, so the message gives that bound instead of the text.
    const std::string text = misfit.text[0] != '\0' ? text_of("%s", misfit.text)
                                                    : text_of("of more than %d characters", notation_text_limit);
    return text_of("%s: line %llu, field %llu, column %llu: the noisy value %s of realisation %lld does not fit the "
                   "field's %d characters%s (see INPUT MISTAKES in brellum-batch(1))", name,
                   static_cast<unsigned long long>(check->line), static_cast<unsigned long long>(field),
                   static_cast<unsigned long long>(offset - line_start + 1), text.c_str(), static_cast<long long>(k),
                   misfit.width, misfit.blank_kept ? " with a blank before it" : "");
}

std::string layout_mistake_message(const char* name, const char* bytes, std::size_t size,
                                   const layout_check_data& check, const layout_reading* reading,
                                   const advice_wording& wording)
{
    const record_options& options = *reading->options;
    const std::size_t offset = check.offset;
    const unsigned long long line = check.line;
    // The buffer holds up to four characters for each shown byte, plus the terminating NUL.
    char shown[4 * shown_bytes + 1];
    show_found_text(bytes, size, offset, shown);
    const std::string entry = entry_text(options, check.entry);
    std::string message;
    switch (check.mistake) {
    // No mistake gives an empty message, as the header promises.
    case layout_no_mistake:
        return message;
    case layout_input_changed:
        append_text(&message, input_changed_format, name, read_again_to_show);
        return message;
    case layout_field_count:
        // The count is compared with the first line's, which set the number of fields every later
        // line must have.
        append_text(&message, "%s: line %llu: %llu field%s, where line %llu has %llu: \"%s\"%s", name, line,
               static_cast<unsigned long long>(check.count), check.count == 1 ? "" : "s",
               static_cast<unsigned long long>(check.first_line), static_cast<unsigned long long>(check.first_count),
               shown, see_input_mistakes);
        return message;
    case layout_column_out_of_range:
        append_text(&message, "%s: --noise-columns: column %s, but line %llu has %llu field%s: \"%s\" (%s%s", name,
               entry.c_str(), line, static_cast<unsigned long long>(check.first_count),
               check.first_count == 1 ? "" : "s", shown, advice_on_columns(bytes, size, offset, options, wording).c_str(),
               see_input_mistakes_after_advice);
        return message;
    case layout_name_not_found:
        append_text(&message, "%s: --noise-columns: %s is not a name in the header on line %llu: \"%s\" (%s%s", name,
               entry.c_str(), line, shown, begins_as_utf16(bytes, size) ? utf16_advice : "",
               see_input_mistakes_after_advice);
        return message;
    case layout_name_ambiguous:
        append_text(&message, "%s: --noise-columns: %s names more than one column of the header on line %llu: columns %s%s",
               name, entry.c_str(), line,
               columns_named(options, bytes, size, line_start_of(bytes, offset), check.entry).c_str(),
               see_input_mistakes);
        return message;
    case layout_column_twice:
        // check.other is the index of the other entry that names the same column, and check.field
        // is that column's number.
        append_text(&message, "%s: --noise-columns: %s and %s are the same column, %llu%s", name,
               entry_text(options, static_cast<int>(check.other)).c_str(), entry.c_str(),
               static_cast<unsigned long long>(check.field), see_input_mistakes);
        return message;
    case layout_no_header:
        append_text(&message, "%s: --header: no line holds a header%s", name, see_input_mistakes);
        return message;
    case layout_units_row_of_numbers:
        // One header line fewer takes this line for the first of values.
        append_text(&message, "%s: line %llu: a units row of numbers (every noise column holds one): \"%s\" "
                    "(values, not units? give %s; %s", name, line, shown,
                    text_of(wording.header_lines, static_cast<unsigned long long>(options.header_lines - 1)).c_str(),
                    see_input_mistakes_after_advice);
        return message;
    case layout_no_npts:
        append_text(&message, "%s: --format at2: no line of the header (lines 1 to %llu) holds NPTS, the count of values%s",
               name, static_cast<unsigned long long>(at2_header_lines), see_input_mistakes);
        return message;
    case layout_npts_without_count:
        append_text(&message, "%s: --format at2: line %llu holds NPTS but no count of values: \"%s\"%s", name, line, shown,
               see_input_mistakes);
        return message;
    case layout_npts_differs:
        // NPTS is compared with the values read through the last line, in singular or plural.
        append_text(&message, "%s: --format at2: NPTS on line %llu is %llu, but %ld %s%s", name, line,
               static_cast<unsigned long long>(check.count), static_cast<long>(layout_value_count(reading)),
               layout_value_count(reading) == 1 ? "value follows" : "values follow", see_input_mistakes);
        return message;
    default:
        break;
    }
    // Every kind left is a mistake in one field. field_mistake gives its wording and may fill the
    // advice.
    std::string advice;
    const std::string what = field_mistake(bytes, size, check, reading, wording, &advice);
    // The column is counted in bytes from the line's start, from 1, as in misfit_message.
    const unsigned long long column = offset - line_start_of(bytes, offset) + 1;
    append_text(&message, "%s: line %llu, field %llu, column %llu: %s: \"%s\" (%s%s", name, line,
           static_cast<unsigned long long>(check.field), column, what.c_str(), shown, advice.c_str(),
           see_input_mistakes_after_advice);
    return message;
}
