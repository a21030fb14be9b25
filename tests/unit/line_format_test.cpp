// SPDX-License-Identifier: MIT
// The line format: whole lines, both fields, a space and CR LF, and not a
// byte more.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "line_format.h"
#include "number_format.h"
#include "test_support.h"

TEST(format_line, writes_both_fields_a_space_and_cr_lf_and_nothing_more)
{
    // Pairs the whole-line route writes and pairs it hands to format_number:
    // signs and exponent signs in every combination, a value whose eight
    // digits carry into the exponent, zero, a denormal, infinity, NaN.
    struct line_case {
        std::uint64_t time;
        std::uint64_t amplitude;
        const char* text;
    };
    const std::vector<line_case> cases = {
        {0x3fb999999999999a, 0xbfb999999999999a, "1.0000000e-001 -1.0000000e-001 \r\n"},
        {0xc0590ccccccccccd, 0x4415af1d78b58c40, "-1.0020000e+002 1.0000000e+020 \r\n"},
        {0xc0590ccccccccccd, 0xbcd203af9ee75616, "-1.0020000e+002 -1.0000000e-015 \r\n"},
        {0x4023fffffffd5a57, 0x7fefffffffffffff, "1.0000000e+001 1.7976931e+308 \r\n"},
        {0x0000000000000000, 0x3ff0000000000000, "0.0000000e+000 1.0000000e+000 \r\n"},
        {0x3ff0000000000000, 0x8000000000000001, "1.0000000e+000 -4.9406565e-324 \r\n"},
        {0x7ff0000000000000, 0xfff8000000000000, "1.#INF000e+000 -1.#IND000e+000 \r\n"},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.text);
        char line[2 * number_field_limit + 4 + 8];
        std::memset(line, '#', sizeof line);
        const char* const end = format_line(from_bits(c.time), from_bits(c.amplitude), line);
        const std::size_t length = static_cast<std::size_t>(end - line);
        EXPECT_EQ(std::string(line, length), c.text);
        EXPECT_EQ(std::string(end, sizeof line - length), std::string(sizeof line - length, '#'));
    }
}
