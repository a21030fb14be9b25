// SPDX-License-Identifier: MIT
#include "layout_fields.h"

#include <cassert>
#include <cstring>

constexpr char quote = '"';
constexpr char comment_start = '#';

static bool is_line_end_byte(char c)
{
    return c == '\n' || c == '\r';
}

// Between fields of the white-space layout: blank, tab, vertical tab, form
// feed.
static bool is_field_gap(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// Around a field of the delimited layout: blanks and tabs, unless tab is
// the delimiter.
static bool is_padding(char c, char delimiter)
{
    return c == ' ' || (c == '\t' && delimiter != '\t');
}

// A '#' at offset starts a comment where it is the line's first byte or
// follows white space.
static bool starts_comment(const field_cursor* cursor, std::size_t offset)
{
    if (cursor->bytes[offset] != comment_start) {
        return false;
    }
    if (offset == cursor->line_start) {
        return true;
    }
    const char before = cursor->bytes[offset - 1];
    return is_field_gap(before);
}

void start_fields(field_cursor* cursor, const char* bytes, std::size_t limit, std::size_t line_start,
                  char delimiter)
{
    *cursor = field_cursor{bytes, limit, line_start, line_start, delimiter, false, false};
}

// Passes a quoted field's text from its opening quote at offset: the offset
// after its closing quote, or limit's line end where there is none.
static bool pass_quoted(const field_cursor* cursor, std::size_t* offset)
{
    std::size_t i = *offset + 1;
    for (;;) {
        while (i < cursor->limit && cursor->bytes[i] != quote && !is_line_end_byte(cursor->bytes[i])) {
            ++i;
        }
        if (i == cursor->limit || cursor->bytes[i] != quote) {
            *offset = i;
            return false;
        }
        if (i + 1 < cursor->limit && cursor->bytes[i + 1] == quote) {
            i += 2;  // "" is one quote inside the field
            continue;
        }
        *offset = i + 1;
        return true;
    }
}

field_outcome next_field(field_cursor* cursor, std::size_t* start, std::size_t* end)
{
    if (cursor->ended) {
        return fields_ended;
    }
    const char* const bytes = cursor->bytes;
    const std::size_t limit = cursor->limit;
    const char delimiter = cursor->delimiter;
    std::size_t i = cursor->at;
    if (delimiter == 0) {
        while (i < limit && is_field_gap(bytes[i])) {
            ++i;
        }
    } else {
        while (i < limit && is_padding(bytes[i], delimiter)) {
            ++i;
        }
    }
    if (i == limit || is_line_end_byte(bytes[i]) || starts_comment(cursor, i)) {
        cursor->at = i;
        cursor->ended = true;
        if (!cursor->field_due) {
            return fields_ended;
        }
        *start = i;  // the empty field after a trailing delimiter
        *end = i;
        return field_found;
    }
    *start = i;
    if (bytes[i] == quote && !pass_quoted(cursor, &i)) {
        cursor->at = i;
        cursor->ended = true;
        return quote_not_closed;
    }
    if (delimiter == 0) {
        while (i < limit && !is_field_gap(bytes[i]) && !is_line_end_byte(bytes[i])) {
            ++i;
        }
        *end = i;
        cursor->at = i;
        return field_found;
    }
    while (i < limit && bytes[i] != delimiter && !is_line_end_byte(bytes[i]) && !starts_comment(cursor, i)) {
        ++i;
    }
    std::size_t last = i;
    while (last > *start && is_padding(bytes[last - 1], delimiter)) {
        --last;
    }
    *end = last;
    if (i < limit && bytes[i] == delimiter) {
        cursor->at = i + 1;
        cursor->field_due = true;
    } else {
        cursor->at = i;
        cursor->ended = true;
        cursor->field_due = false;
    }
    return field_found;
}

std::size_t line_end_from(const char* bytes, std::size_t limit, std::size_t offset)
{
    std::size_t i = offset;
    while (i < limit && !is_line_end_byte(bytes[i])) {
        ++i;
    }
    return i;
}

std::size_t after_line_end(const char* bytes, std::size_t limit, std::size_t offset)
{
    if (offset >= limit) {
        return limit;
    }
    assert(is_line_end_byte(bytes[offset]));
    if (bytes[offset] == '\r' && offset + 1 < limit && bytes[offset + 1] == '\n') {
        return offset + 2;
    }
    return offset + 1;
}

std::string field_name(const char* bytes, std::size_t start, std::size_t end)
{
    std::string name;
    std::size_t i = start;
    if (i < end && bytes[i] == quote) {
        ++i;
        while (i < end) {
            if (bytes[i] == quote) {
                if (i + 1 < end && bytes[i + 1] == quote) {
                    name += quote;
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            name += bytes[i++];
        }
    }
    name.append(bytes + i, end - i);
    return name;
}
