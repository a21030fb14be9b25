// SPDX-License-Identifier: MIT
// The words of a message are found from the bytes only when a message needs
// them: the line and column of the mistake, the text found, and whether the
// lines around it look like a header or another count of columns.
#include "input_mistake_words.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "checked_reading.h"
#include "message_text.h"
#include "number_scan.h"
#include "number_text.h"
#include "shared_data.h"

// The line ends in [0, offset): a line feed, a carriage return and line
// feed, or a carriage return alone, each counted once.
static unsigned long long line_ends_before(const char* bytes, std::size_t size, std::size_t offset)
{
    unsigned long long count = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == size || bytes[i + 1] != '\n'))) {
            ++count;
        }
    }
    return count;
}

unsigned long long line_number_of(const char* bytes, std::size_t size, std::size_t offset)
{
    return line_ends_before(bytes, size, offset) + 1;
}

// The next line of numbers after the line that starts at line_start (a line
// whose texts are all whole numbers): the count of lines before it, for
// --skip-lines, where it holds wanted numbers (any count where wanted is 0);
// 0 where it does not or there is none.
static unsigned long long lines_before_numbers(const char* bytes, std::size_t size, std::size_t line_start,
                                               std::uint64_t wanted)
{
    std::size_t next = 0;
    texts_of_line(bytes, size, line_start, &next);
    while (next < size) {
        const std::size_t start = next;
        const line_texts line = texts_of_line(bytes, size, start, &next);
        if (line.texts != 0 && line.numbers == line.texts) {
            return wanted == 0 || line.numbers == wanted ? line_ends_before(bytes, size, start) : 0;
        }
    }
    return 0;
}

const advice_wording batch_advice = {
    "--skip-lines %llu",
    "--header, or --skip-lines %llu",
    "--delimiter ,",
    "--noise-columns N --delimiter ,",
    "--noise-columns LIST",
    "--pairs-across-lines",
    "--allow-empty",
    "--sigma",
    "--noise-columns 2",
    "--sigma %s",
    "--relative",
    "--decimal-comma",
    "--delimiter ; --decimal-comma",
    "--noise-columns N --decimal-comma",
    "--noise-columns N --delimiter ; --decimal-comma",
    "--header-lines %llu",
    "--snr",
    "--digits N",
};

const advice_wording python_advice = {
    "skip_lines=%llu",
    "header=True, or skip_lines=%llu",
    "delimiter=\",\"",
    "columns=[N], delimiter=\",\"",
    "columns=[...]",
    "pairs_across_lines=True",
    "allow_empty=True",
    "sigma",
    "columns=[2]",
    "sigma=%s",
    "relative",
    "decimal_comma=True",
    "delimiter=\";\", decimal_comma=True",
    "columns=[N], decimal_comma=True",
    "columns=[N], delimiter=\";\", decimal_comma=True",
    "header_lines=%llu",
    "snr",
    "digits=N",
};

std::string no_points_message(const char* name, const advice_wording& wording)
{
    return text_of("%s: no points (give %s to accept an input without any; see INPUT MISTAKES in brellum-batch(1))",
                   name, wording.allow_empty);
}

std::string comma_advice(const advice_wording& wording)
{
    return text_of("values separated by commas? give %s; ", wording.columns_and_comma);
}

unsigned long long line_of_offset(const char* bytes, std::size_t size, std::size_t offset)
{
    return line_ends_before(bytes, size, offset) + 1;
}

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

char decimal_comma_separator(const char* bytes, std::size_t size, std::size_t line_start)
{
    std::size_t next = line_start;
    for (int lines = 0; lines < 2 && next < size; ++lines) {
        const std::size_t text = skip_white_space_and_comments(bytes, size, next);
        const std::size_t start = line_start_of(bytes, text < size ? text : size);
        bool decimal_comma = false;
        bool semicolon = false;
        bool tab = false;
        for (std::size_t i = start; i < size && !is_line_end(bytes[i]); ++i) {
            if (bytes[i] == comment_mark && (i == start || is_white_space(bytes[i - 1]))) {
                break;
            }
            decimal_comma = decimal_comma || (bytes[i] == ',' && i > start && i + 1 < size &&
                                              is_digit(bytes[i - 1]) && is_digit(bytes[i + 1]));
            semicolon = semicolon || bytes[i] == ';';
            tab = tab || bytes[i] == '\t';
        }
        if (decimal_comma && (semicolon || tab)) {
            return semicolon ? ';' : '\t';
        }
        texts_of_line(bytes, size, start, &next);
    }
    return '\0';
}

std::string decimal_comma_advice(const advice_wording& wording, char separator, bool with_columns,
                                 bool with_delimiter)
{
    const bool semicolon = separator == ';' && with_delimiter;
    const char* give = with_columns ? (semicolon ? wording.columns_semicolon_decimal_comma
                                                 : wording.columns_decimal_comma)
                                    : (semicolon ? wording.semicolon_decimal_comma : wording.decimal_comma);
    return text_of("decimal commas? give %s; ", give);
}

std::string thousands_text(unsigned long long count)
{
    std::string digits = std::to_string(count);
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, 1, ',');
    }
    return digits;
}

bool begins_as_utf16(const char* bytes, std::size_t size)
{
    return size >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
}

void show_found_text(const char* bytes, std::size_t size, std::size_t offset, char* shown)
{
    int n = 0;
    for (std::size_t i = offset; i < size && i < offset + shown_bytes && !is_line_end(bytes[i]); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= ' ' && c <= '~') {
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

bool comma_follows_number(const char* bytes, std::size_t size, std::size_t line_start)
{
    std::size_t next = line_start;
    for (int lines = 0; lines < 2 && next < size; ++lines) {
        const std::size_t text = skip_white_space_and_comments(bytes, size, next);
        const char* cursor = bytes + text;
        double value = 0.0;
        if (scan_number(&cursor, bytes + size, &value) == number_read && cursor < bytes + size && *cursor == ',') {
            return true;
        }
        texts_of_line(bytes, size, line_start_of(bytes, text < size ? text : size), &next);
    }
    return false;
}

// What to do about the mistake, where the bytes tell: a header (text where
// the first number is due, or a line of other numbers above pairs) is
// skipped with --skip-lines N; a first line of numbers that is not one pair
// shows the file's columns (four or more: --noise-columns); numbers followed
// by commas on the mistake's line or the line after want --delimiter ,.
// Empty otherwise; else ends in "; ", ahead of the pointer to the manual
// page.
static void advise(const char* bytes, std::size_t size, const input_check_data& check,
                   const advice_wording& wording, char* advice, std::size_t capacity)
{
    advice[0] = '\0';
    if (begins_as_utf16(bytes, size)) {
        std::snprintf(advice, capacity, "%s", utf16_advice);
        return;
    }
    const std::size_t line_start = line_start_of(bytes, check.mistake_offset);
    // A line's mistake lies at its first number; any other at its text.
    const std::size_t first_text = check.mistake == mistake_line_not_a_pair ? line_start : check.mistake_offset;
    const std::size_t end = size_before_ctrl_z(bytes, size);
    if (skip_white_space_and_comments(bytes, end, check.read_from) < first_text) {
        return;  // numbers came before it: not a header
    }
    unsigned long long skip = 0;
    switch (check.mistake) {
    case mistake_not_a_number:
    case mistake_numbers_run_together:
    case mistake_number_too_long:
        skip = lines_before_numbers(bytes, end, line_start, 0);
        break;
    case mistake_line_not_a_pair:
        // A line of other numbers above pairs is a header too.
        skip = lines_before_numbers(bytes, end, line_start, 2);
        if (skip == 0 && check.line_numbers >= 4) {
            std::snprintf(advice, capacity, "the file seems to have %llu columns; for noise in some of them, give %s; ",
                          static_cast<unsigned long long>(check.line_numbers), wording.columns_list);
            return;
        }
        if (skip == 0) {
            std::snprintf(advice, capacity,
                          "the file seems to have %llu column%s; for pairs that run on across lines, give %s; ",
                          static_cast<unsigned long long>(check.line_numbers), check.line_numbers == 1 ? "" : "s",
                          wording.pairs_across_lines);
            return;
        }
        break;
    default:
        return;
    }
    const char separator = check.mistake != mistake_line_not_a_pair ? decimal_comma_separator(bytes, end, line_start)
                                                                     : '\0';
    if (skip != 0) {
        const std::string give = text_of(wording.skip_lines, skip);
        std::snprintf(advice, capacity, "a header? give %s; ", give.c_str());
    } else if (separator != '\0') {
        std::snprintf(advice, capacity, "%s", decimal_comma_advice(wording, separator, true, true).c_str());
    } else if (check.mistake != mistake_line_not_a_pair && comma_follows_number(bytes, end, line_start)) {
        std::snprintf(advice, capacity, "%s", comma_advice(wording).c_str());
    }
}

bool find_input_mistake_words(const char* bytes, std::size_t size, const input_check_data& check,
                              const advice_wording& wording, input_mistake_words* words)
{
    // Line and column are counted only now, when a message needs them.
    const std::size_t offset = check.mistake_offset;
    words->line = line_number_of(bytes, size, offset);
    words->column = offset - line_start_of(bytes, offset) + 1;
    show_found_text(bytes, size, offset, words->shown);
    const char* what = "";
    switch (check.mistake) {
    case mistake_not_a_number:
        what = "not a number";
        break;
    case mistake_numbers_run_together:
        what = "numbers run together (no white space between them)";
        break;
    case mistake_number_too_long:
        std::snprintf(words->what, sizeof words->what, "a number longer than %d characters", number_text_limit);
        what = nullptr;
        break;
    case mistake_too_many_points:
        std::snprintf(words->what, sizeof words->what, "more than %s points",
                      thousands_text(static_cast<unsigned long long>(max_points)).c_str());
        what = nullptr;
        break;
    case mistake_line_not_a_pair:
        std::snprintf(words->what, sizeof words->what, "a line with %llu number%s, not time and amplitude pairs",
                      static_cast<unsigned long long>(check.line_numbers), check.line_numbers == 1 ? "" : "s");
        what = nullptr;
        break;
    case mistake_odd_count:
        what = "an odd count of numbers: this time has no amplitude";
        break;
    case no_mistake:
        return false;
    }
    if (what != nullptr) {
        std::snprintf(words->what, sizeof words->what, "%s", what);
    }
    advise(bytes, size, check, wording, words->advice, sizeof words->advice);
    return true;
}

void advise_longer_record(const input_check_data& check, const advice_wording& wording,
                          input_mistake_words* words)
{
    if (check.mistake == mistake_too_many_points) {
        std::snprintf(words->advice, sizeof words->advice,
                      "the pairs mode holds %s points; for a longer record give %s, which takes any length; ",
                      thousands_text(static_cast<unsigned long long>(max_points)).c_str(), wording.keep_times);
    }
}
