// SPDX-License-Identifier: MIT
// The byte route's record of one number's text: where the text stops, the
// first 19 significant digits, the count of them, the fraction digits and
// the exponent, which the exact conversion takes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "number_text.h"
#include "test_support.h"

TEST(recognise_number_text, records_the_digits_the_point_and_the_exponent)
{
    struct record_case {
        std::string text;
        std::size_t stop;
        std::uint64_t mantissa;
        int significant_digits;
        int fraction_digits;
        int exponent;
    };
    const std::vector<record_case> cases = {
        // text                              stop  mantissa               significant  fraction  exponent
        {"007",                              3,    7,                     1,           0,        0},
        {"0.000123",                         8,    123,                   3,           6,        0},
        {"12.50e-3x",                        8,    1250,                  4,           2,        -3},
        {".5",                               2,    5,                     1,           1,        0},
        {"5.",                               2,    5,                     1,           0,        0},
        {"5e",                               2,    5,                     1,           0,        0},
        {"5E+",                              3,    5,                     1,           0,        0},
        {"5ex",                              2,    5,                     1,           0,        0},
        {"1.5.5",                            3,    15,                    2,           1,        0},
        {"0",                                1,    0,                     0,           0,        0},
        {"0.000",                            5,    0,                     0,           3,        0},
        // 25 significant digits: the first 19 make the mantissa.
        {"1234567890123456789012345",        25,   1234567890123456789u,  25,          0,        0},
        {"0.01234567890123456789012",        25,   1234567890123456789u,  22,          23,       0},
        // The exponent stops growing past a million, far outside any double.
        {"1e99999999",                       10,   1,                     1,           0,        9999999},
        {"1e-0000000000000000000000007",     28,   1,                     1,           0,        -7},
        // No digit: no number (a lone point is consumed, nothing else).
        {".",                                1,    0,                     0,           0,        0},
        {"e5",                               0,    0,                     0,           0,        0},
        {"-5",                               0,    0,                     0,           0,        0},
        {"",                                 0,    0,                     0,           0,        0},
    };
    for (const record_case& c : cases) {
        SCOPED_TRACE(shown(c.text));
        const number_text record = recognise_number_text(c.text.data(), c.text.data() + c.text.size());
        EXPECT_EQ(record.start, c.text.data());
        EXPECT_EQ(static_cast<std::size_t>(record.stop - c.text.data()), c.stop);
        EXPECT_EQ(record.mantissa, c.mantissa);
        EXPECT_EQ(record.significant_digits, c.significant_digits);
        EXPECT_EQ(record.fraction_digits, c.fraction_digits);
        EXPECT_EQ(record.exponent, c.exponent);
    }
}

// At most number_text_limit characters, point and exponent included: the
// byte after the 349th is never part of the number, and nothing at or
// after end is read.
TEST(recognise_number_text, stops_at_the_length_limit_and_at_end)
{
    const std::string digits = run(360, '7');
    const number_text long_run = recognise_number_text(digits.data(), digits.data() + digits.size());
    EXPECT_EQ(long_run.stop - digits.data(), number_text_limit);
    EXPECT_EQ(long_run.significant_digits, number_text_limit);

    const std::string exponent = "1" + run(346, '0') + "e55";
    const number_text cut_exponent = recognise_number_text(exponent.data(), exponent.data() + exponent.size());
    EXPECT_EQ(cut_exponent.stop - exponent.data(), number_text_limit);
    EXPECT_EQ(cut_exponent.exponent, 5);

    const std::string text = "12345";
    const number_text cut = recognise_number_text(text.data(), text.data() + 3);
    EXPECT_EQ(cut.stop - text.data(), 3);
    EXPECT_EQ(cut.mantissa, 123u);
}
