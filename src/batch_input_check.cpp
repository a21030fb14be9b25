// SPDX-License-Identifier: MIT
#include "batch_input_check.h"

#include <cstdio>
#include <cstring>

#include "batch_options.h"
#include "history_io.h"
#include "number_scan.h"
#include "shared_data.h"

// The checks are made by the reader as it reads (read_checked_time_history
// in history_io.cpp): the line loops pay for them only where they learn a
// layout. Here they run over an input held in memory; the odd line's first
// number and count are found afterwards, from the bytes.

bool check_input_text(const char* bytes, std::size_t size, std::uint64_t skip_lines, bool pairs_across_lines,
                      input_check_data* check)
{
    const bool passed = read_checked_time_history_from_bytes(bytes, size, skip_lines, pairs_across_lines, check);
    // The span to read, also after a mistake: to the end, before a final
    // Ctrl+Z (which skipped lines may have passed).
    check->read_to = size != 0 && bytes[size - 1] == '\x1a' ? size - 1 : size;
    if (check->read_from > check->read_to) {
        check->read_from = check->read_to;
    }
    find_odd_line(bytes, size, check);
    return passed;
}

void find_odd_line(const char* bytes, std::size_t size, input_check_data* check)
{
    if (check->mistake != mistake_odd_line || check->line_numbers != 0) {
        return;
    }
    // The reader gave the time without its amplitude; the numbers before it
    // on its line, all checked, are the line's count with it.
    const std::size_t time_at = check->mistake_offset;
    std::size_t i = time_at;
    while (i > 0 && bytes[i - 1] != '\n') {
        --i;
    }
    std::uint64_t count = 0;
    for (;;) {
        while (i < time_at && is_white_space(bytes[i])) {
            ++i;
        }
        if (count == 0) {
            check->mistake_offset = i;
        }
        ++count;
        if (i >= time_at) {
            break;
        }
        while (i < size && !is_white_space(bytes[i])) {
            ++i;
        }
    }
    check->line_numbers = count;
}

// The text found: at most 20 bytes from offset, to the end of its line.
constexpr int shown_bytes = 20;

static void show_found_text(const char* bytes, std::size_t size, std::size_t offset, char* shown)
{
    int n = 0;
    for (std::size_t i = offset; i < size && i < offset + shown_bytes && bytes[i] != '\n'; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= '!' && c <= '~') {
            shown[n++] = static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            shown[n++] = '\\';
            shown[n++] = 'x';
            shown[n++] = hex[c >> 4];
            shown[n++] = hex[c & 15];
        }
    }
    shown[n] = '\0';
}

void report_input_mistake(const char* name, const char* bytes, std::size_t size, const input_check_data& check)
{
    // Line and column are counted only now, when a message needs them.
    const std::size_t offset = check.mistake_offset;
    unsigned long long line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (bytes[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    const unsigned long long column = offset - line_start + 1;
    char shown[4 * shown_bytes + 1];
    show_found_text(bytes, size, offset, shown);
    const char* what = "";
    char odd_line[80];
    switch (check.mistake) {
    case mistake_not_a_number:
        what = "not a number";
        break;
    case mistake_numbers_run_together:
        what = "numbers run together (no white space between them)";
        break;
    case mistake_number_too_long:
        what = "a number longer than 349 characters";
        break;
    case mistake_too_many_points:
        what = "more than 5,000,000 points";
        break;
    case mistake_odd_line:
        std::snprintf(odd_line, sizeof odd_line, "a line with %llu number%s, not time and amplitude pairs",
                      static_cast<unsigned long long>(check.line_numbers), check.line_numbers == 1 ? "" : "s");
        what = odd_line;
        break;
    case mistake_odd_count:
        what = "an odd count of numbers: this time has no amplitude";
        break;
    case no_mistake:
        return;
    }
    report("%s: line %llu, column %llu: %s: \"%s\" (see INPUT MISTAKES in brellum-batch(1))", name, line, column,
           what, shown);
}
