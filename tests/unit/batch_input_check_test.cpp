// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "batch_input_check.h"
#include "test_support.h"

// One line per input: the text, the options, and what the check finds: the
// mistake and where its text begins, or the span the reader is given and
// the count of numbers in it.
struct check_case {
    std::string text;
    std::uint64_t skip_lines;
    bool pairs_across_lines;
    input_mistake_kind mistake;
    std::size_t offset;     // of the mistake
    std::size_t read_from;  // the span, when there is no mistake
    std::size_t read_to;
    std::uint64_t numbers;
};

TEST(batch_input_check, finds_each_mistake_where_its_text_begins)
{
    const check_case cases[] = {
        // text                         skip across  mistake                        at  from to  numbers
        {"0 1\n0.5 2\n",                  0, false, no_mistake,                    0,  0, 10, 4},
        {"0 1\n\x1a",                     0, false, no_mistake,                    0,  0,  4, 2},
        {"0 1\x1a",                       0, false, no_mistake,                    0,  0,  3, 2},
        {"\x1a",                          0, false, no_mistake,                    0,  0,  0, 0},
        {"",                              0, false, no_mistake,                    0,  0,  0, 0},
        {"t\na\n0 1",                     2, false, no_mistake,                    0,  4,  7, 2},
        {"t\n",                           5, false, no_mistake,                    0,  2,  2, 0},
        {"t\n\x1a",                       1, false, no_mistake,                    0,  2,  2, 0},
        {"0\n1\n",                        0, true,  no_mistake,                    0,  0,  4, 2},
        {"0 1 x",                         0, false, mistake_not_a_number,          4, 0, 0, 0},
        {"0 1\n\x1a\x1a",                 0, false, mistake_not_a_number,          4, 0, 0, 0},
        {"0 1\xef\xbb\xbf",               0, false, mistake_numbers_run_together,  2, 0, 0, 0},
        {"0 1x",                          0, false, mistake_numbers_run_together,  2, 0, 0, 0},
        {"0 +1.5e3.0",                    0, false, mistake_numbers_run_together,  2, 0, 0, 0},
        {"0\n1\n",                        0, false, mistake_line_not_a_pair,       0, 0, 0, 0},
        {"0 1\n 2 3 4\n",                 0, false, mistake_line_not_a_pair,       5, 0, 0, 0},
        {"0 1\n2",                        0, false, mistake_line_not_a_pair,       4, 0, 0, 0},
        {"0 1 2 3\n",                     0, false, mistake_line_not_a_pair,       0, 0, 0, 0},
        {"0 1\r2 3 4\r",                 0, false, mistake_line_not_a_pair,       4, 0, 0, 0},
        {"0\r1\r",                        0, false, mistake_line_not_a_pair,       0, 0, 0, 0},
        {"0 1 2",                         0, true,  mistake_odd_count,             4, 0, 0, 0},
        {"0 1 2 3\n",                     0, true,  no_mistake,                    0, 0,  8, 4},
        {"h\ri\r0 1\r",                  2, false, no_mistake,                    0, 4,  8, 2},
        {"h\r\ni\n0 1",                   2, false, no_mistake,                    0, 5,  8, 2},
    };
    for (const check_case& c : cases) {
        SCOPED_TRACE(shown(c.text));
        input_check_data check {};
        const bool passed = check_input_text(c.text.data(), c.text.size(), c.skip_lines, c.pairs_across_lines, &check);
        EXPECT_EQ(passed, c.mistake == no_mistake);
        EXPECT_EQ(check.mistake, c.mistake);
        if (c.mistake == no_mistake) {
            EXPECT_EQ(check.read_from, c.read_from);
            EXPECT_EQ(check.read_to, c.read_to);
            EXPECT_EQ(check.number_count, c.numbers);
        } else {
            EXPECT_EQ(check.mistake_offset, c.offset);
        }
    }
}

// A number's text may have 349 characters after its sign; one more is read
// as a second number, whatever follows.
TEST(batch_input_check, a_number_past_349_characters_is_too_long)
{
    for (const char* sign : {"", "-", "+"}) {
        const std::string fits = "1 " + std::string(sign) + std::string(348, '0') + "5\n";
        const std::string too_long = "1 " + std::string(sign) + std::string(349, '0') + "5\n";
        input_check_data check {};
        EXPECT_TRUE(check_input_text(fits.data(), fits.size(), 0, false, &check)) << sign;
        EXPECT_FALSE(check_input_text(too_long.data(), too_long.size(), 0, false, &check)) << sign;
        EXPECT_EQ(check.mistake, mistake_number_too_long) << sign;
        EXPECT_EQ(check.mistake_offset, 2u) << sign;
    }
}

// An empty input held nowhere (a null pointer, no bytes) is no input at all,
// with lines to skip or without.
TEST(batch_input_check, an_empty_text_at_a_null_pointer_is_empty)
{
    for (const std::uint64_t skip_lines : {0u, 3u}) {
        input_check_data check {};
        EXPECT_TRUE(check_input_text(nullptr, 0, skip_lines, false, &check)) << skip_lines;
        EXPECT_EQ(check.number_count, 0u) << skip_lines;
    }
}

// Most lines are read by the word route and, once a layout repeats, by the
// template route, which reads a line by its digits alone: the line rules
// hold on their lines too, and where the careful route has read a number
// the word route does not and hands the rest of the line back to them. Each bad line sits among 40 lines of one layout
// on either side: a compact one, one whose blanks run past the template's
// window, and one with lone CRs.
TEST(batch_input_check, line_rules_hold_on_lines_the_fast_routes_read)
{
    struct layout {
        const char* name;
        std::string gap;       // between time and amplitude
        std::string line_end;  // after the amplitude
    };
    const layout layouts[] = {
        {"compact", " ", "\r\n"},
        {"wide", "  ", run(24, ' ') + "\n"},
        {"lone CR", " ", "\r"},
    };
    struct bad_line {
        std::string text;  // between the time and the line end
        std::uint64_t count;
    };
    for (const layout& l : layouts) {
        const bad_line bad_lines[] = {
            {l.gap + "1.5e-2 2.5e-2 3.5e-2", 4},
            {l.gap + "1.5e-2" + l.line_end.substr(0, l.line_end.find_first_of("\r\n")) + " 7 8", 4},
            {l.gap + "1.5e-2 2.5e-2", 3},
            // A number the word route hands off, then a pair it could read.
            {l.gap + "1.2345678901234567890e-2 7 8", 4},
            {"\r1.5e-2", 1},
            {"\n1.5e-2", 1},
        };
        for (const bad_line& b : bad_lines) {
            std::string text;
            for (int i = 0; i < 40; ++i) {
                text += "0." + std::to_string(10 + i) + l.gap + "1.5e-2" + l.line_end;
            }
            const std::size_t bad_at = text.size();
            text += "9.99" + b.text + l.line_end;
            for (int i = 0; i < 40; ++i) {
                text += "1." + std::to_string(10 + i) + l.gap + "1.5e-2" + l.line_end;
            }
            SCOPED_TRACE(std::string(l.name) + ": " + shown(b.text));
            input_check_data check {};
            EXPECT_FALSE(check_input_text(text.data(), text.size(), 0, false, &check));
            EXPECT_EQ(check.mistake, mistake_line_not_a_pair);
            EXPECT_EQ(check.mistake_offset, bad_at);
            EXPECT_EQ(check.line_numbers, b.count);
        }
    }
}
