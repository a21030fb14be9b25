// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "layout_fields.h"

namespace {

struct fields_case {
    const char* line;       // one line, its line end included where it has one
    char delimiter;
    std::vector<std::string> fields;
    const char* text_end;   // the line's text up to its comment or line end
    bool quote_open;        // the last field's quote is not closed
};

// Each case: the fields found, in order, without their padding; where the
// line's text ends (at its comment); and, after the line end, the next
// line's start.
TEST(layout_fields, splits_a_line_into_its_fields)
{
    const std::vector<fields_case> cases = {
        {"  0\t\t1.5  \n", 0, {"0", "1.5"}, "  0\t\t1.5  ", false},
        {"0\v1\f2\r\n", 0, {"0", "1", "2"}, "0\v1\f2", false},
        {"\n", 0, {}, "", false},
        {"   \t", 0, {}, "   \t", false},
        {"# 1 2\n", 0, {}, "", false},
        {"0 1 # c d\n", 0, {"0", "1"}, "0 1 ", false},
        {"0 1#c\n", 0, {"0", "1#c"}, "0 1#c", false},                        // a '#' after text is text
        {"0 \"a b\" 1\r", 0, {"0", "\"a b\"", "1"}, "0 \"a b\" 1", false},
        {"\"t # x\" 2\n", 0, {"\"t # x\"", "2"}, "\"t # x\" 2", false},      // a '#' inside quotes is the name's
        {"0.0 , 1.5 ,x y\r\n", ',', {"0.0", "1.5", "x y"}, "0.0 , 1.5 ,x y", false},
        {"0,1,\n", ',', {"0", "1", ""}, "0,1,", false},                      // a trailing delimiter: an empty field
        {",\n", ',', {"", ""}, ",", false},
        {"  \t\n", ',', {}, "  \t", false},
        {"0, # c\n", ',', {"0", ""}, "0, ", false},
        {"0,#c\n", ',', {"0", "#c"}, "0,#c", false},
        {"t,\"a, x\",\"say \"\"hi\"\"\"\n", ',', {"t", "\"a, x\"", "\"say \"\"hi\"\"\""},
         "t,\"a, x\",\"say \"\"hi\"\"\"", false},
        {"0\t 1\t\n", '\t', {"0", "1", ""}, "0\t 1\t", false},
        {"0;1 ;2", ';', {"0", "1", "2"}, "0;1 ;2", false},
        {"t,\"a\n", ',', {"t"}, nullptr, true},
        {"\"a \"\" b\n", 0, {}, nullptr, true},
    };
    for (const fields_case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::size_t length = std::strlen(c.line);
        const bool ends_its_line = length != 0 && (c.line[length - 1] == '\n' || c.line[length - 1] == '\r');
        // A line with a line end has the next line after it.
        const std::string text = std::string(c.line) + (ends_its_line ? "next" : "");
        const std::size_t limit = text.size();
        field_cursor cursor;
        start_fields(&cursor, text.data(), limit, 0, c.delimiter);
        std::vector<std::string> found;
        std::size_t start = 0;
        std::size_t end = 0;
        field_outcome outcome = field_found;
        while ((outcome = next_field(&cursor, &start, &end)) == field_found) {
            found.emplace_back(text, start, end - start);
        }
        EXPECT_EQ(found, c.fields);
        EXPECT_EQ(outcome == quote_not_closed, c.quote_open);
        if (c.quote_open) {
            continue;
        }
        EXPECT_EQ(text.substr(0, fields_end(&cursor)), c.text_end);
        const std::size_t line_end = line_end_from(text.data(), limit, fields_end(&cursor));
        const std::size_t next = after_line_end(text.data(), limit, line_end);
        EXPECT_EQ(next, ends_its_line ? length : limit);
    }
}

TEST(layout_fields, lone_cr_and_cr_lf_each_end_one_line)
{
    const std::string text = "a\rb\r\nc\n\rd";
    const std::size_t limit = text.size();
    std::vector<std::size_t> starts;
    for (std::size_t p = 0; p < limit; p = after_line_end(text.data(), limit, line_end_from(text.data(), limit, p))) {
        starts.push_back(p);
    }
    EXPECT_EQ(starts, (std::vector<std::size_t>{0, 2, 5, 7, 8}));
}

TEST(layout_fields, names_lose_their_quotes)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"acc", "acc"},
        {"\"a, x\"", "a, x"},
        {"\"say \"\"hi\"\"\"", "say \"hi\""},
        {"\"a#y\"", "a#y"},
        {"\"\"", ""},
        {"\"q\"s", "qs"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(field_name(c.first.data(), 0, c.first.size()), c.second) << c.first;
    }
}

}  // namespace
