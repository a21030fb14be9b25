// SPDX-License-Identifier: MIT
// The fast number routes against the exact ones: the reading cases are ones
// where a fast route that took the text itself would go wrong, then random
// texts and bit patterns. Which route writes each value of the format table
// is a column of that table (format_number_test.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "float_bits.h"
#include "number_format.h"
#include "number_scan.h"

namespace {

double scan_text(const std::string& text)
{
    const char* cursor = text.data();
    double value = -1.0;
    EXPECT_EQ(scan_number(&cursor, text.data() + text.size(), &value), number_read) << text;
    EXPECT_EQ(cursor, text.data() + text.size()) << text;
    return value;
}

// -------------------------------------------------------------- reading

struct read_case {
    const char* text;
    double value;
};

// One multiplication or division is exact only for a mantissa of at most
// 2^53 and a power of ten of at most 22; each text past a bound rounds twice
// if taken fast, and the first four differ from the nearest double that way.
TEST(fast_read, hands_off_where_one_exact_operation_cannot_give_the_nearest_double)
{
    const read_case cases[] = {
        {"9364595944977209e-21", 0x1.3a39444308c9bp-17},      // mantissa above 2^53
        {"5471313452454535e23", 0x1.9b9daa048fd85p+128},      // power of ten 23
        {"8.7859704500998124771e1", 0x1.5f705660700b3p+6},    // 20 digits
        {"9718583300439266497e-19", 0x1.f1976a3fc4869p-1},    // 19 digits, above 2^53
        {"9007199254740992e-22", 0x1.e392010175ee6p-21},      // 2^53 and 10^-22: still fast
        {"9007199254740992e22", 0x1.0f0cf064dd592p+126},
        {"9007199254740993e-3", 0x1.0624dd2f1a9fcp+43},       // 2^53 + 1
        {"1e22", 0x1.0f0cf064dd592p+73},
        {"1e23", 0x1.52d02c7e14af6p+76},
        {"3e23", 0x1.fc3842bd1f072p+77},
        {"7e-22", 0x1.a71fc0e147309p-71},
        {"7e-23", 0x1.527fcd8105c07p-74},
        {"1234567890123456789e-10", 0x1.d6f34540ca458p+26},
        {"12345678901234567890e-10", 0x1.26580b487e6b7p+30},
        {"1.0000000000000000000", 1.0},                       // 20 digits, trailing zeros
        {"0.000000000000000000000000000001", 1e-30},          // leading zeros count as places
        {"123456.789e-3", 0x1.edd3c07ee0b0bp+6},
        {"4.9406564584124654e-324", 0x0.0000000000001p-1022}, // the smallest denormal
        {"1e-310", 0x0.012688b70e62bp-1022},
        {"1.7976931348623157e308", 0x1.fffffffffffffp+1023},  // the largest double
        {"0e999999999", 0.0},                                 // zero digits, any exponent
    };
    for (const read_case& c : cases) {
        EXPECT_EQ(bits_of(scan_text(c.text)), bits_of(c.value)) << c.text;
        EXPECT_EQ(bits_of(scan_text(std::string("-") + c.text)), bits_of(-c.value)) << c.text;
    }
    EXPECT_EQ(scan_text("1.7976931348623159e308"), std::numeric_limits<double>::infinity());
}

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

// A bounded run of the differential check in tests/tools/: random decimal
// texts of 1 to 19 digits with varied exponents, read by the scan (fast or
// exact route) and by the C library's strtod in the "C" locale, which rounds
// correctly. The exact route itself is no reference here: on 32-bit x86 the
// standard library's own conversion does its one-multiplication case on the
// x87 unit and rounds twice, for texts that only the fast route ever gets.
TEST(fast_read, agrees_with_the_nearest_double_on_random_decimal_texts)
{
    std::mt19937_64 generator(1940);
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        const int digits = 1 + static_cast<int>(generator() % 19);
        const int point = static_cast<int>(generator() % static_cast<std::uint64_t>(digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point) {
                text += '.';
            }
            text += static_cast<char>('0' + generator() % 10);
        }
        text += 'e' + std::to_string(static_cast<int>(generator() % 71) - 35);
        const double nearest = std::strtod(text.c_str(), nullptr);
        ASSERT_EQ(bits_of(scan_text(text)), bits_of(nearest)) << text;
    }
}

// -------------------------------------------------------------- writing

// The fast route, wherever it decides, gives the exact route's field: for
// every binary exponent, and for random bit patterns.
TEST(fast_write, agrees_with_the_exact_route_wherever_it_decides)
{
    std::mt19937_64 generator(2007);
    char fast[number_field_limit];
    char exact[number_field_limit];
    int decided = 0;
    for (int i = 0; i < 400000; ++i) {
        std::uint64_t bits = generator();
        if (i < 2046 * 16) {
            // every exponent of a normal double, 16 mantissas each
            bits = (bits & 0x800fffffffffffffu) | (std::uint64_t{1} + static_cast<std::uint64_t>(i / 16)) << 52;
        }
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        if (value != value || value == 0.0 || value - value != 0.0) {
            continue;
        }
        const int length = format_number_fast(value, fast);
        if (length == 0) {
            continue;
        }
        ++decided;
        const int exact_length = format_number_exact(value, exact);
        ASSERT_EQ(std::string(fast, static_cast<std::size_t>(length)),
                  std::string(exact, static_cast<std::size_t>(exact_length)))
            << std::hexfloat << value;
    }
    EXPECT_GT(decided, 390000);
}

}  // namespace
