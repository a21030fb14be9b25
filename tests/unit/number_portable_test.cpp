// SPDX-License-Identifier: MIT
// Our own exact conversions, which a standard library without floating-point
// from_chars and to_chars builds the tool on: against known doubles and
// digits everywhere, and against the standard library's route wherever it
// has one (BRELLUM_LIBRARY_NUMBERS), whichever route the build chose.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <system_error>

#include "number_exact.h"
#include "number_samples.h"
#include "number_text.h"
#include "test_support.h"

namespace {

double read_portable(const std::string& text)
{
    return convert_number_portable(recognise_number_text(text.data(), text.data() + text.size()));
}

std::string shown_form(const seventeen_digit_form& form)
{
    return std::string(form.digits, sizeof form.digits) + "e" + std::to_string(form.exponent);
}

}  // namespace

// ------------------------------------------------------------------ reading

// The decimal data's texts (see number_scan_test.cpp) by the portable route
// alone, whichever route the scan uses in this build.
TEST(number_portable_read, reads_the_decimal_data_as_listed)
{
    static const char* const files[] = {
        "fxx/more-test-cases.txt",  "fxx/freetype-2-7.txt",           "fxx/lemire-fast-float.txt",
        "fxx/tencent-rapidjson.txt", "fxx/google-wuffs-subset.txt",    "fxx/exhaustive-float16-subset.txt",
        "f64/ibm-fpgen-subset.txt", "f64/lemire-fast-double-parser-subset.txt"};
    int checked = 0;
    int wrong = 0;
    for (const char* path : files) {
        std::ifstream in(std::string(BRELLUM_TEST_DATA) + "/parse-number-fxx/" + path, std::ios::binary);
        ASSERT_TRUE(in.is_open()) << path;
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t text_start = line.rfind(' ');
            ASSERT_TRUE(text_start != std::string::npos && text_start >= 16) << line;
            const std::string text = line.substr(text_start + 1);
            const std::uint64_t bits = std::strtoull(line.substr(text_start - 16, 16).c_str(), nullptr, 16);
            if (text.size() > static_cast<std::size_t>(number_text_limit)) {
                continue;
            }
            ++checked;
            const number_text record = recognise_number_text(text.data(), text.data() + text.size());
            ASSERT_EQ(record.stop, text.data() + text.size()) << text;
            if (bits_of(convert_number_portable(record)) != bits && ++wrong <= 10) {
                ADD_FAILURE() << path << ": " << text << " read as " << std::hex
                              << bits_of(convert_number_portable(record)) << " instead of " << bits;
            }
#if BRELLUM_LIBRARY_NUMBERS
            if (bits_of(convert_number_library(record)) != bits && ++wrong <= 10) {
                ADD_FAILURE() << path << ": the library's route read " << text << " as " << std::hex
                              << bits_of(convert_number_library(record)) << " instead of " << bits;
            }
#endif
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(checked, 27000);
}

// The corners of our syntax and of the range that the hand-off meets: each
// text here is past the one-operation case (more than 19 digits, a mantissa
// past 2^53 or a power of ten past 22), so that the reader itself decides it.
TEST(number_portable_read, decides_the_corners_of_the_syntax_and_the_range)
{
    const std::string zeros_331(331, '0');
    struct pinned_text {
        std::string text;
        std::uint64_t bits;
    };
    const pinned_text cases[] = {
        // An exponent marker with no digits is exponent 0.
        {"9007199254740993e", 0x4340000000000000u},         // halfway: to even, 2^53
        {"9007199254740993E+", 0x4340000000000000u},
        {"9007199254740995e-", 0x4340000000000002u},        // halfway: to even, up
        {"12345678901234567890123e", 0x4484ea15b273b38au},  // 23 digits
        {"1.2345678901234567890123E+", 0x3ff3c0ca428c59fbu},
        // Overflow to infinity; underflow to a denormal or zero (the sign is
        // the caller's: the text has none).
        {"1e309", 0x7ff0000000000000u},
        {"17976931348623158e292", 0x7fefffffffffffffu},  // below the halfway point to 2^1024
        {"17976931348623159e292", 0x7ff0000000000000u},  // above it
        {"1e-999", 0},
        {"2.4703282292062327e-324", 0},                   // below half the least denormal
        {"2.4703282292062328e-324", 0x0000000000000001u},  // above it
        {"2.2250738585072011e-308", 0x000fffffffffffffu},  // the largest denormal
        {"2.2250738585072012e-308", 0x0010000000000000u},  // the least normal, from the denormals' side
        // 349 characters, the longest text: halfway between 2^53 and the next
        // double, and a 1 in the last place past it.
        {"9007199254740993." + zeros_331 + "0", 0x4340000000000000u},
        {"9007199254740993." + zeros_331 + "1", 0x4340000000000001u},
        {"0." + std::string(323, '0') + "49406564584124654", 0x0000000000000001u},  // the least denormal
        {std::string(345, '9') + "e-40", 0x7f423a516e82d9bau},                       // 10^305
    };
    for (const pinned_text& c : cases) {
        ASSERT_LE(c.text.size(), static_cast<std::size_t>(number_text_limit));
        EXPECT_EQ(bits_of(read_portable(c.text)), c.bits) << c.text;
#if BRELLUM_LIBRARY_NUMBERS
        EXPECT_EQ(bits_of(convert_number_library(recognise_number_text(c.text.data(), c.text.data() + c.text.size()))),
                  c.bits)
            << c.text;
#endif
    }
}

#if BRELLUM_LIBRARY_NUMBERS
// Random texts of every shape, and long ones made of the digits of a
// random double's exact value, cut at a random length: both routes must
// give the same double for each.
TEST(number_portable_read, agrees_with_the_library_on_random_and_long_texts)
{
    std::mt19937_64 generator(39);
    char text[64];
    int wrong = 0;
    for (int i = 0; i < 300000; ++i) {
        const std::size_t length = random_decimal_text(generator, text);
        const char* const body = text + (text[0] == '-' ? 1 : 0);
        const number_text record = recognise_number_text(body, text + length);
        if (bits_of(convert_number_portable(record)) != bits_of(convert_number_library(record)) && ++wrong <= 10) {
            ADD_FAILURE() << std::string(text, length);
        }
    }
    for (int i = 0; i < 20000; ++i) {
        // The exact digits (to_chars with 760 places is exact for a double),
        // cut to at most 349 characters: a text at or just below a double,
        // where a reader that drops digits goes wrong.
        const double value = std::fabs(from_bits(generator()));
        if (!(value - value == 0.0)) {
            continue;
        }
        char digits[800];
        const std::to_chars_result r =
            std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific, 760);
        ASSERT_EQ(r.ec, std::errc());
        const std::string exponent(std::find(digits, r.ptr, 'e'), r.ptr);
        const std::size_t keep = 2 + generator() % (static_cast<std::size_t>(number_text_limit) - exponent.size() - 1);
        const std::string long_text = std::string(digits, keep) + exponent;
        if (bits_of(read_portable(long_text)) != bits_of(convert_number_library(
                                                      recognise_number_text(long_text.data(), long_text.data() + long_text.size()))) &&
            ++wrong <= 10) {
            ADD_FAILURE() << long_text;
        }
    }
    EXPECT_EQ(wrong, 0);
}
#endif

// ------------------------------------------------------------------ writing

// Digits and exponents worked out by hand from the exact values: ties to
// an even 17th digit, the ends of the denormals and normals, and roundings
// that carry into a new power of ten.
TEST(number_portable_print, gives_the_correctly_rounded_seventeen_digits)
{
    struct pinned_form {
        std::uint64_t bits;
        const char* digits;
        int exponent;
    };
    static const pinned_form cases[] = {
        {0x3ff0000000000000u, "10000000000000000", 0},     // 1
        {0x3fb999999999999au, "10000000000000001", -1},    // 0.1000000000000000055511...
        {0x3e60000000000000u, "29802322387695312", -8},    // 2^-25 = 2.98023223876953125e-8: tie, down
        {0x3e78000000000000u, "89406967163085938", -8},    // 3 * 2^-25 = ...859375e-8: tie, up
        {0x43118b54f22aeb01u, "12345678901234562", 15},    // 1234567890123456.25: tie, down
        {0x43118b54f22aeb03u, "12345678901234568", 15},    // 1234567890123456.75: tie, up
        {0x0000000000000001u, "49406564584124654", -324},  // the least denormal
        {0x0000000000000003u, "14821969375237396", -323},
        {0x000fffffffffffffu, "22250738585072009", -308},  // the largest denormal
        {0x0010000000000000u, "22250738585072014", -308},  // the least normal
        {0x7fefffffffffffffu, "17976931348623157", 308},   // the largest double
        {0x7fe0000000000000u, "89884656743115795", 307},   // 2^1023
        {0x4350000000000000u, "18014398509481984", 16},    // 2^54, exact
        {0x437b69b4ba630f35u, "12345678901234568", 17},
        {0x3d06849b86a12b9bu, "10000000000000000", -14},   // 9.99999999999999998819e-15: carry
        {0x6d9c5416bb92e3e6u, "10000000000000000", 220},   // 9.99999999999999996437e+219: carry
    };
    for (const pinned_form& c : cases) {
        const double value = from_bits(c.bits);
        const seventeen_digit_form form = seventeen_digits_portable(value);
        EXPECT_EQ(shown_form(form), std::string(c.digits) + "e" + std::to_string(c.exponent)) << std::hexfloat << value;
        EXPECT_EQ(shown_form(seventeen_digits_portable(-value)), shown_form(form)) << "the sign is not looked at";
#if BRELLUM_LIBRARY_NUMBERS
        EXPECT_EQ(shown_form(seventeen_digits_library(value)), shown_form(form)) << std::hexfloat << value;
#endif
    }
}

// Random doubles of every exponent, denormals, every power of two and
// random ties: the same digits as the library's route where there is one,
// and everywhere digits that read back as the same double.
TEST(number_portable_print, agrees_with_the_library_and_reads_back)
{
    std::mt19937_64 generator(1075);
    int wrong = 0;
    int ties = 0;
    const auto check = [&](double value) {
        const seventeen_digit_form form = seventeen_digits_portable(value);
        const std::string text = std::string(form.digits, 17) + "e" + std::to_string(form.exponent - 16);
        bool right = bits_of(read_portable(text)) == bits_of(std::fabs(value));
#if BRELLUM_LIBRARY_NUMBERS
        right = right && shown_form(seventeen_digits_library(value)) == shown_form(form);
#endif
        if (!right && ++wrong <= 10) {
            ADD_FAILURE() << std::hexfloat << value << std::defaultfloat << ": " << shown_form(form);
        }
    };
    for (int k = -1074; k <= 1023; ++k) {
        check(std::ldexp(1.0, k));
    }
    for (int i = 0; i < 200000; ++i) {
        const double any = from_bits(generator());
        if (any - any == 0.0 && any != 0.0) {
            check(any);
        }
        const std::uint64_t denormal = generator() & 0x000fffffffffffffu;
        if (denormal != 0) {
            check(from_bits(denormal));
        }
        // A tie: m * 2^-k for an odd m < 2^53 whose m * 5^k has 18 digits,
        // the 18th of them 5 (the product in doubles: near 10^17 and 10^18 a
        // few of 17 or 19 digits slip in, no ties but checked all the same).
        const int k = 2 + static_cast<int>(generator() % 24);
        const std::uint64_t m = (generator() >> 11) | 1;
        double five_to_k = 1.0;
        for (int j = 0; j < k; ++j) {
            five_to_k *= 5.0;
        }
        const double digits18 = static_cast<double>(m) * five_to_k;
        if (digits18 >= 1e17 && digits18 < 1e18) {
            ++ties;
            check(std::ldexp(static_cast<double>(m), -k));
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(ties, 5000);
}
