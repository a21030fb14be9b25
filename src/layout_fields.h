// SPDX-License-Identifier: MIT
// The fields of a record's lines, for brellum-batch's layout mode: lines end
// at LF, CR LF or a lone CR; fields are separated by runs of blanks, tabs,
// vertical tabs and form feeds, or by one delimiter byte (',', ';' or tab)
// with optional blanks and tabs around each field. A field that begins with
// '"' is quoted as in RFC 4180 (a '""' inside is one '"'), so that it may
// hold separators and '#'. A comment runs from a '#' at the start of a line
// or after white space to the end of its line. Everything here reads the
// bytes and changes nothing. The layout mode's reading walks a record's
// lines by these steps once, noting where each noise field lies; its copy
// is made from those places and walks no line again.
#ifndef BRELLUM_LAYOUT_FIELDS_H
#define BRELLUM_LAYOUT_FIELDS_H

#include <cstddef>
#include <string>

enum field_outcome { field_found, fields_ended, quote_not_closed };

// Walks the fields of one line. bytes[0 .. limit) is the input (before a
// final Ctrl+Z); the line starts at line_start.
struct field_cursor {
    const char* bytes;
    std::size_t limit;
    std::size_t line_start;
    std::size_t at;          // where the next field's search begins
    char delimiter;          // ',', ';' or '\t'; 0 for runs of white space
    bool field_due;          // a delimiter was passed: a field follows, empty or not
    bool ended;              // the line's fields are all found
};

void start_fields(field_cursor* cursor, const char* bytes, std::size_t limit, std::size_t line_start,
                  char delimiter);

// The next field of the line, [*start, *end) without the blanks around it:
// field_found; fields_ended after the last (a blank line or a comment line
// has none; a trailing delimiter makes an empty last field); or
// quote_not_closed, with *start at the field's quote, where a quoted field
// runs on to the line's end.
field_outcome next_field(field_cursor* cursor, std::size_t* start, std::size_t* end);

// The white-space layout's fast way to a field that must hold a number:
// where the next field is one whole number in the tool's syntax, sets
// *start, *end and *value, passes the field and returns true; the field is
// the one next_field would find. Otherwise (another layout, no field left,
// a quote, a comment, a text that is not one number) changes nothing and
// returns false, for next_field to take the field.
bool next_number_field(field_cursor* cursor, std::size_t* start, std::size_t* end, double* value);

// After fields_ended: where the line's text ends, at its comment's '#' or
// its line end.
inline std::size_t fields_end(const field_cursor* cursor)
{
    return cursor->at;
}

// The first line end byte (LF or CR) at or after offset, or limit.
std::size_t line_end_from(const char* bytes, std::size_t limit, std::size_t offset);

// Where the line after the line end at offset starts: past CR LF, LF or a
// lone CR; limit where offset is limit.
std::size_t after_line_end(const char* bytes, std::size_t limit, std::size_t offset);

// A field's text as a name: a quoted field without its quotes, each '""'
// inside as '"', and anything after the closing quote as it stands.
std::string field_name(const char* bytes, std::size_t start, std::size_t end);

#endif
