// SPDX-License-Identifier: MIT
// The exact conversions, which every fast route hands off to and is
// checked against.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "number_exact.h"
#include "number_text.h"
#include "test_support.h"

// The exact route is also what the differential checks hold every fast
// route to, so it must give the nearest double on every processor. On 32-bit
// x86 the standard library's own conversion does its one-operation case on
// the x87 unit and rounds twice: each of these texts came out one unit in the
// last place off that way. Expected bits from a correctly rounding reader.
TEST(exact_read, gives_the_nearest_double_where_the_library_rounds_twice_on_x87)
{
    struct pinned_text {
        const char* text;
        std::uint64_t bits;
    };
    static const pinned_text cases[] = {
        {"1542473929694489e8", 0x44c054e24b760013u},
        {"703603956926939e20", 0x472b1a1218111ca5u},
        {"388754525e19", 0x45a91f6774918dd3u},
        {"9531307293e21", 0x465e135426b9381bu},
        {"55910422305731e13", 0x457ce7aecaa0ad4fu},
        {"763565e22", 0x45b8ac0fc7eabd0bu},
        {"324692123094693e7", 0x44660082af13d93bu},
        {"50291.376781702e24", 0x45e45001a8c669d3u},
    };
    for (const pinned_text& c : cases) {
        const std::string text = c.text;
        EXPECT_EQ(bits_of(convert_number_exact(recognise_number_text(text.data(), text.data() + text.size()))), c.bits) << text;
    }
}
