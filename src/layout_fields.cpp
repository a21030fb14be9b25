// SPDX-License-Identifier: MIT
#include "layout_fields.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "number_scan.h"
#include "number_scan_inline.h"

constexpr char quote = '"';
constexpr char comment_start = '#';

// The bytes the walks stop at, by class, one lookup a byte: the loops over
// a field's bytes are most of the layout mode's reading.
enum : unsigned char {
    class_gap = 1,       // between fields of the white-space layout: blank, tab, VT, FF
    class_line_end = 2,  // LF, CR
    class_comma = 4,
    class_semicolon = 8,
    class_hash = 16,     // may start a comment
};

struct byte_class_table {
    unsigned char of[256];
};

static constexpr byte_class_table make_byte_classes()
{
    byte_class_table table{};
    table.of[static_cast<unsigned char>(' ')] = class_gap;
    table.of[static_cast<unsigned char>('\t')] = class_gap;
    table.of[static_cast<unsigned char>('\v')] = class_gap;
    table.of[static_cast<unsigned char>('\f')] = class_gap;
    table.of[static_cast<unsigned char>('\n')] = class_line_end;
    table.of[static_cast<unsigned char>('\r')] = class_line_end;
    table.of[static_cast<unsigned char>(',')] = class_comma;
    table.of[static_cast<unsigned char>(';')] = class_semicolon;
    table.of[static_cast<unsigned char>('#')] = class_hash;
    return table;
}
static constexpr byte_class_table byte_classes = make_byte_classes();

static unsigned char class_of(char c)
{
    return byte_classes.of[static_cast<unsigned char>(c)];
}

static bool is_line_end_byte(char c)
{
    return class_of(c) == class_line_end;
}

static bool is_field_gap(char c)
{
    return class_of(c) == class_gap;
}

// The first byte from i on that ends a field of the white-space layout (a
// gap or a line end), or limit. Eight bytes at a time: every such byte lies
// below '!', and the lowest byte flagged below '!' by the subtraction is
// the first one (its borrow runs only towards higher bytes; bytes from 0x80
// on are never flagged). Another byte below '!' (a zero byte, a Ctrl+Z) is
// part of the field, and the search goes on after it.
static std::size_t end_of_field_text(const char* bytes, std::size_t i, std::size_t limit)
{
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    while (limit - i >= 8) {
        const std::uint64_t word = load_word(bytes + i);
        const std::uint64_t below = (word - ones * 0x21) & ~word & highs;
        if (below == 0) {
            i += 8;
            continue;
        }
        i += static_cast<std::size_t>(trailing_zero_bits(below)) / 8;
        if ((class_of(bytes[i]) & (class_gap | class_line_end)) != 0) {
            return i;
        }
        ++i;
    }
    while (i < limit && (class_of(bytes[i]) & (class_gap | class_line_end)) == 0) {
        ++i;
    }
    return i;
}

// The class bits of a delimiter byte: tab is a gap.
static unsigned char delimiter_class(char delimiter)
{
    return delimiter == ',' ? class_comma : delimiter == ';' ? class_semicolon : class_gap;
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
        i = end_of_field_text(bytes, i, limit);
        *end = i;
        cursor->at = i;
        return field_found;
    }
    // A tab in a field of another delimiter's layout stops the loop too, and
    // is passed over.
    const unsigned char stops = delimiter_class(delimiter) | class_line_end | class_hash;
    for (;;) {
        while (i < limit && (class_of(bytes[i]) & stops) == 0) {
            ++i;
        }
        if (i == limit || bytes[i] == delimiter || is_line_end_byte(bytes[i]) || starts_comment(cursor, i)) {
            break;
        }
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

bool next_number_field(field_cursor* cursor, std::size_t* start, std::size_t* end, double* value)
{
    if (cursor->ended || cursor->delimiter != 0) {
        return false;
    }
    const char* const bytes = cursor->bytes;
    const std::size_t limit = cursor->limit;
    std::size_t i = cursor->at;
    while (i < limit && is_field_gap(bytes[i])) {
        ++i;
    }
    // A line end, a comment or a quote is next_field's; so is a text that is
    // not one number up to a gap or a line end.
    if (i == limit || class_of(bytes[i]) != 0 || bytes[i] == quote) {
        return false;
    }
    const char* after = bytes + i;
    if (scan_number(&after, bytes + limit, value) != number_read) {
        return false;
    }
    const std::size_t stop = static_cast<std::size_t>(after - bytes);
    if (stop < limit && (class_of(bytes[stop]) & (class_gap | class_line_end)) == 0) {
        return false;
    }
    *start = i;
    *end = stop;
    cursor->at = stop;
    return true;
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
