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
        {"0\n1\n",                        0, false, mistake_odd_line,              0, 0, 0, 0},
        {"0 1\n 2 3 4\n",                 0, false, mistake_odd_line,              5, 0, 0, 0},
        {"0 1\n2",                        0, false, mistake_odd_line,              4, 0, 0, 0},
        {"0 1 2",                         0, true,  mistake_odd_count,             4, 0, 0, 0},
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
