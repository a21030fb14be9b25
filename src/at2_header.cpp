// SPDX-License-Identifier: MIT
#include "at2_header.h"

#include <cstring>

static bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The digits from i on as a count, followed by a byte that ends it.
static bool read_count(const char* text, std::size_t length, std::size_t i, std::uint64_t* count)
{
    constexpr std::size_t most_digits = 15;  // far past any record, and exact in a 64-bit count
    std::uint64_t value = 0;
    const std::size_t start = i;
    while (i < length && is_digit(text[i]) && i - start < most_digits) {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        ++i;
    }
    if (i == start || (i < length && (is_digit(text[i]) || text[i] == '.' || text[i] == 'e' || text[i] == 'E'))) {
        return false;
    }
    *count = value;
    return true;
}

npts_outcome read_npts(const char* text, std::size_t length, std::uint64_t* count)
{
    static const char mark[] = "NPTS";
    constexpr std::size_t mark_length = sizeof mark - 1;
    std::size_t at = 0;
    while (at + mark_length <= length && std::memcmp(text + at, mark, mark_length) != 0) {
        ++at;
    }
    if (at + mark_length > length) {
        return npts_absent;
    }
    std::size_t i = at + mark_length;
    while (i < length && is_blank(text[i])) {
        ++i;
    }
    if (i < length && text[i] == '=') {
        ++i;
        while (i < length && is_blank(text[i])) {
            ++i;
        }
    } else {
        // The older layout: NPTS names the line's first number.
        i = 0;
        while (i < length && is_blank(text[i])) {
            ++i;
        }
    }
    return read_count(text, length, i, count) ? npts_found : npts_without_count;
}
