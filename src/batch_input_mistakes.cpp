// SPDX-License-Identifier: MIT
#include "batch_input_mistakes.h"

#include <cstdio>
#include <string>
#include <vector>

#include "batch_messages.h"
#include "batch_options.h"
#include "checked_reading.h"
#include "input_mistake_words.h"
#include "layout_fields.h"
#include "number_scan.h"

void report_input_mistake(const char* name, const char* bytes, std::size_t size, const input_check_data& check)
{
    input_mistake_words words;
    if (!find_input_mistake_words(bytes, size, check, &words)) {
        return;
    }
    report(input_mistake_format, name, words.line, words.column, words.what, words.shown, words.advice);
}

// ------------------------------------------------------------ the layout mode

// Entry j of --noise-columns as given.
static void entry_text(int j, char* text, std::size_t capacity)
{
    const noise_column_entry& entry = batch_options.noise_columns[j];
    if (entry.name != nullptr) {
        std::snprintf(text, capacity, "\"%.*s\"", static_cast<int>(entry.name_length), entry.name);
    } else {
        std::snprintf(text, capacity, "%llu", static_cast<unsigned long long>(entry.number));
    }
}

// The columns of the header line at line_start whose name is entry j's:
// "2, 3 and 5".
static void list_columns_named(const char* bytes, std::size_t size, std::size_t line_start, int j,
                               std::string* columns)
{
    const noise_column_entry& entry = batch_options.noise_columns[j];
    const std::string wanted(entry.name, entry.name_length);
    std::vector<unsigned long long> found;
    field_cursor cursor;
    start_fields(&cursor, bytes, size_before_ctrl_z(bytes, size), line_start, batch_options.delimiter);
    std::size_t start = 0;
    std::size_t end = 0;
    for (unsigned long long column = 1; next_field(&cursor, &start, &end) == field_found; ++column) {
        if (field_name(bytes, start, end) == wanted) {
            found.push_back(column);
        }
    }
    for (std::size_t k = 0; k < found.size(); ++k) {
        columns->append(k == 0 ? "" : k + 1 == found.size() ? " and " : ", ");
        columns->append(std::to_string(found[k]));
    }
}

// What to do about a field that is not a number: a header where values are
// due wants --header or --skip-lines (a series, --skip-lines alone: a
// header is a text before its first value; the header of an .AT2 record is
// its own); numbers followed by commas want --delimiter ,.
static void advise_on_field(const char* bytes, std::size_t size, const layout_check_data& check, char* advice,
                            std::size_t capacity)
{
    advice[0] = '\0';
    if (begins_as_utf16(bytes, size)) {
        std::snprintf(advice, capacity, "%s", utf16_advice);
        return;
    }
    const std::size_t end = size_before_ctrl_z(bytes, size);
    const char* cursor = bytes + check.offset;
    double value = 0.0;
    const bool number_then_comma = scan_number(&cursor, bytes + end, &value) == number_read &&
                                   cursor < bytes + end && *cursor == ',';
    if (batch_options.delimiter != ',' &&
        (number_then_comma || comma_follows_number(bytes, end, line_start_of(bytes, check.offset)))) {
        std::snprintf(advice, capacity, "%s", batch_options.series ? "values separated by commas? give --delimiter ,; "
                                                                   : comma_advice);
    } else if (batch_options.series) {
        if (!batch_options.at2 && layout_value_count() == 0) {
            std::snprintf(advice, capacity, "a header? give --skip-lines %llu; ",
                          static_cast<unsigned long long>(check.line));
        }
    } else if (!batch_options.header && check.line == check.first_line) {
        std::snprintf(advice, capacity, "a header? give --header, or --skip-lines %llu; ",
                      static_cast<unsigned long long>(check.line));
    }
}

void report_layout_mistake(const char* name, const char* bytes, std::size_t size, const layout_check_data& check)
{
    const std::size_t offset = check.offset;
    const unsigned long long line = check.line;
    const unsigned long long field = check.field;
    const unsigned long long column = offset - line_start_of(bytes, offset) + 1;
    char shown[4 * shown_bytes + 1];
    show_found_text(bytes, size, offset, shown);
    char entry[80];
    entry_text(check.entry, entry, sizeof entry);
    char advice[160];
    advice[0] = '\0';
    const char* what = "";
    switch (check.mistake) {
    case layout_no_mistake:
        return;
    case layout_input_changed:
        report(input_changed_format, name, read_again_to_show);
        return;
    case layout_not_a_number:
        what = "not a number";
        advise_on_field(bytes, size, check, advice, sizeof advice);
        break;
    case layout_number_too_long:
        what = "a number longer than 349 characters";
        break;
    case layout_numbers_run_together:
        what = "numbers run together (no white space between them)";
        std::snprintf(advice, sizeof advice, "separate them with %s; ",
                      batch_options.delimiter == 0 ? "a blank" : "the delimiter");
        break;
    case layout_empty_field:
        what = "an empty field where a number is due";
        break;
    case layout_quote_not_closed:
        what = "a quote not closed on its line";
        break;
    case layout_too_many_values:
        what = batch_options.series ? "more than 5,000,000 values in the series" : "more than 5,000,000 values in a column";
        break;
    case layout_field_count:
        report("%s: line %llu: %llu field%s, where line %llu has %llu: \"%s\" (see INPUT MISTAKES in "
               "brellum-batch(1))", name, line, static_cast<unsigned long long>(check.count),
               check.count == 1 ? "" : "s", static_cast<unsigned long long>(check.first_line),
               static_cast<unsigned long long>(check.first_count), shown);
        return;
    case layout_column_out_of_range:
        if (begins_as_utf16(bytes, size)) {
            std::snprintf(advice, sizeof advice, "%s", utf16_advice);
        } else if (batch_options.delimiter != ',' &&
            comma_follows_number(bytes, size_before_ctrl_z(bytes, size), line_start_of(bytes, offset))) {
            std::snprintf(advice, sizeof advice, "%s", comma_advice);
        }
        report("%s: --noise-columns: column %s, but line %llu has %llu field%s: \"%s\" (%ssee INPUT MISTAKES in "
               "brellum-batch(1))", name, entry, line, static_cast<unsigned long long>(check.first_count),
               check.first_count == 1 ? "" : "s", shown, advice);
        return;
    case layout_name_not_found:
        if (begins_as_utf16(bytes, size)) {
            std::snprintf(advice, sizeof advice, "%s", utf16_advice);
        }
        report("%s: --noise-columns: %s is not a name in the header on line %llu: \"%s\" (%ssee INPUT MISTAKES in "
               "brellum-batch(1))", name, entry, line, shown, advice);
        return;
    case layout_name_ambiguous: {
        std::string columns;
        list_columns_named(bytes, size, line_start_of(bytes, offset), check.entry, &columns);
        report("%s: --noise-columns: %s names more than one column of the header on line %llu: columns %s (see "
               "INPUT MISTAKES in brellum-batch(1))", name, entry, line, columns.c_str());
        return;
    }
    case layout_column_twice: {
        char other[80];
        entry_text(static_cast<int>(check.other), other, sizeof other);
        report("%s: --noise-columns: %s and %s are the same column, %llu (see INPUT MISTAKES in brellum-batch(1))",
               name, other, entry, field);
        return;
    }
    case layout_no_header:
        report("%s: --header: no line holds a header (see INPUT MISTAKES in brellum-batch(1))", name);
        return;
    case layout_no_npts:
        report("%s: --format at2: no line of the header (lines 1 to 4) holds NPTS, the count of values (see INPUT "
               "MISTAKES in brellum-batch(1))", name);
        return;
    case layout_npts_without_count:
        report("%s: --format at2: line %llu holds NPTS but no count of values: \"%s\" (see INPUT MISTAKES in "
               "brellum-batch(1))", name, line, shown);
        return;
    case layout_npts_differs:
        report("%s: --format at2: NPTS on line %llu is %llu, but %ld %s (see INPUT MISTAKES in brellum-batch(1))",
               name, line, static_cast<unsigned long long>(check.count), static_cast<long>(layout_value_count()),
               layout_value_count() == 1 ? "value follows" : "values follow");
        return;
    }
    report("%s: line %llu, field %llu, column %llu: %s: \"%s\" (%ssee INPUT MISTAKES in brellum-batch(1))", name, line,
           field, column, what, shown, advice);
}
