// SPDX-License-Identifier: MIT
#include "batch_input_check.h"

#include <cstdio>
#include <cstring>

#include "batch_options.h"
#include "number_scan.h"
#include "shared_data.h"

// The check is a pass of its own over the whole input, before the reader's:
// each text between white space is scanned by the tool's own scan_number
// and must be one number to its last byte. The reader then reads the same
// bytes; that it stops at their end is checked by the caller.

constexpr char ctrl_z = '\x1a';

bool check_input_text(const char* bytes, std::size_t size, std::uint64_t skip_lines, bool pairs_across_lines,
                      input_check_data* check)
{
    *check = input_check_data{no_mistake, 0, 0, 0, size, 0};
    const char* p = bytes;
    const char* end = bytes + size;
    if (p != end && end[-1] == ctrl_z) {
        --end;
    }
    for (std::uint64_t skipped = 0; skipped < skip_lines && p != end; ++skipped) {
        const void* line_feed = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        p = line_feed == nullptr ? end : static_cast<const char*>(line_feed) + 1;
    }
    check->read_from = static_cast<std::size_t>(p - bytes);
    check->read_to = static_cast<std::size_t>(end - bytes);

    constexpr std::uint64_t number_limit = 2 * static_cast<std::uint64_t>(max_points);
    std::uint64_t count = 0;
    std::uint64_t on_line = 0;
    const char* line_start = p;  // the first number of the line
    const char* last_number = p;
    input_mistake_kind mistake = no_mistake;
    const char* mistake_at = p;
    for (;;) {
        while (p != end && is_white_space(*p)) {
            if (*p == '\n') {
                if (on_line % 2 != 0 && !pairs_across_lines) {
                    mistake = mistake_odd_line;
                    mistake_at = line_start;
                    break;
                }
                on_line = 0;
            }
            ++p;
        }
        if (mistake != no_mistake) {
            break;
        }
        if (p == end) {
            if (on_line % 2 != 0 && !pairs_across_lines) {
                mistake = mistake_odd_line;
                mistake_at = line_start;
            } else if (count % 2 != 0) {
                mistake = mistake_odd_count;
                mistake_at = last_number;
            }
            break;
        }
        const char* stop = p;
        double value = 0.0;
        if (scan_number(&stop, end, &value) == no_number) {
            mistake = mistake_not_a_number;
            mistake_at = p;
            break;
        }
        if (stop != end && !is_white_space(*stop)) {
            // The scan takes number_text_limit characters after the sign at
            // most; a longer text is read as two numbers.
            const char* digits = *p == '+' || *p == '-' ? p + 1 : p;
            mistake = stop - digits == number_text_limit ? mistake_number_too_long : mistake_numbers_run_together;
            mistake_at = p;
            break;
        }
        if (count == number_limit) {
            mistake = mistake_too_many_points;
            mistake_at = p;
            break;
        }
        if (on_line == 0) {
            line_start = p;
        }
        ++on_line;
        ++count;
        last_number = p;
        p = stop;
    }
    check->mistake = mistake;
    check->mistake_offset = static_cast<std::size_t>(mistake_at - bytes);
    check->line_numbers = on_line;
    check->number_count = count;
    return mistake == no_mistake;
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
