// SPDX-License-Identifier: MIT
// scan_number: the syntax, where a scan stops, the value of each route, and
// the texts of the parse-number-fxx data read as their listed doubles.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "number_samples.h"
#include "number_scan.h"
#include "test_support.h"

namespace {

struct scan_case {
    std::string text;
    scan_outcome outcome;
    std::size_t consumed;  // bytes after which the scan stopped
    std::uint64_t bits;    // the value read; not looked at for no_number
};

constexpr std::uint64_t plus_zero = 0x0000000000000000;
constexpr std::uint64_t minus_zero = 0x8000000000000000;
constexpr std::uint64_t plus_infinity = 0x7ff0000000000000;
constexpr std::uint64_t minus_infinity = 0xfff0000000000000;
constexpr std::uint64_t five = 0x4014000000000000;
constexpr std::uint64_t seven = 0x401c000000000000;
constexpr std::uint64_t none = 0;

// Each text is scanned as it is, at the end of the input, where every number
// takes the byte route, and followed by a control byte (which ends a number
// but is not white space) and 39 more bytes, where the short forms take the
// word route: both must give the same result.
void expect_scan(const scan_case& c)
{
    for (const std::string& text : {c.text, c.text + "\x01" + std::string(39, 'x')}) {
        SCOPED_TRACE(shown(text));
        const char* cursor = text.data();
        double value = -123.0;
        const scan_outcome outcome = scan_number(&cursor, text.data() + text.size(), &value);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(static_cast<std::size_t>(cursor - text.data()), c.consumed);
        if (c.outcome == number_read && outcome == number_read) {
            EXPECT_EQ(bits_of(value), c.bits) << "value " << value;
        }
    }
}

}  // namespace

TEST(scan_number, reads_value_and_stops_where_the_number_ends)
{
    const std::vector<scan_case> cases = {
        // text                         outcome      consumed  bits
        // Forms of a number.
        {".5",                          number_read, 2,   0x3fe0000000000000},
        {"5.",                          number_read, 2,   five},
        {"+5",                          number_read, 2,   five},
        {"-.5e1",                       number_read, 5,   0xc014000000000000},
        {"007",                         number_read, 3,   seven},
        {"5.e3",                        number_read, 4,   0x40b3880000000000},
        {"1E5",                         number_read, 3,   0x40f86a0000000000},
        {"1e+5",                        number_read, 4,   0x40f86a0000000000},
        {"0.001",                       number_read, 5,   0x3f50624dd2f1a9fc},
        // Around the limits of the short forms: 7 digits before the point,
        // 16 in all, 3 in the exponent; the forms a file holds.
        {"1234567.5",                   number_read, 9,   0x4132d68780000000},
        {"12345678.5",                  number_read, 10,  0x41678c29d0000000},
        {"-0.1234567890123456",         number_read, 19,  0xbfbf9add3746f659},
        {"0.12345678901234567",         number_read, 19,  0x3fbf9add3746f65e},
        {"9999999.999999999",           number_read, 17,  0x416312cfffffffff},
        {"99999999.99999999",           number_read, 17,  0x4197d783ffffffff},
        {"1e-123",                      number_read, 6,   0x2665275ed8d8f36c},
        {"1e-0123",                     number_read, 7,   0x2665275ed8d8f36c},
        {"1.5E+22",                     number_read, 7,   0x448969368974c05b},
        {"123.456700",                  number_read, 10,  0x405edd3a92a30553},
        {"-4.567890123e-01",            number_read, 16,  0xbfdd3c07fb400a84},
        {"1.2345678e-001",              number_read, 14,  0x3fbf9add1091c895},
        {"-1.2345678e-001",             number_read, 15,  0xbfbf9add1091c895},
        // A dangling exponent marker stays consumed and counts as exponent 0.
        {"5e",                          number_read, 2,   five},
        {"5E+",                         number_read, 3,   five},
        {"5e-",                         number_read, 3,   five},
        {"5ex",                         number_read, 2,   five},
        {"5e+-3",                       number_read, 3,   five},
        // The scan stops at the first byte that cannot continue the number.
        {"1.5-2.5",                     number_read, 3,   0x3ff8000000000000},
        {"1.5.5",                       number_read, 3,   0x3ff8000000000000},
        {"0x10",                        number_read, 1,   plus_zero},
        {"5,0",                         number_read, 1,   five},
        {"7 8",                         number_read, 1,   seven},
        // No digit: what was consumed stays consumed.
        {"",                            no_number,   0,   none},
        {"   ",                         no_number,   3,   none},
        {"-",                           no_number,   1,   none},
        {"+",                           no_number,   1,   none},
        {".",                           no_number,   1,   none},
        {"-.",                          no_number,   2,   none},
        {"- 5",                         no_number,   1,   none},
        {"+-5",                         no_number,   1,   none},
        {".e5",                         no_number,   1,   none},
        {"e5",                          no_number,   0,   none},
        {"inf",                         no_number,   0,   none},
        {"-inf",                        no_number,   1,   none},
        {"nan",                         no_number,   0,   none},
        {"x1",                          no_number,   0,   none},
        // Out of range: an infinity or a zero, with the number's sign.
        {"1e999",                       number_read, 5,   plus_infinity},
        {"-1e999",                      number_read, 6,   minus_infinity},
        {"1e-999",                      number_read, 6,   plus_zero},
        {"-1e-999",                     number_read, 7,   minus_zero},
        {"-0",                          number_read, 2,   minus_zero},
        {"0",                           number_read, 1,   plus_zero},
        {"-0.0e0",                      number_read, 6,   minus_zero},
        {"1e309",                       number_read, 5,   plus_infinity},
        {"10.5e308",                    number_read, 8,   plus_infinity},
        {"0.0001e312",                  number_read, 10,  0x7fe1ccf385ebc8a0},
        {"1.7976931348623157e308",      number_read, 22,  0x7fefffffffffffff},
        {"1.7976931348623158e308",      number_read, 22,  0x7fefffffffffffff},
        {"1.7976931348623159e308",      number_read, 22,  plus_infinity},
        {"-1.7976931348623159e308",     number_read, 23,  minus_infinity},
        {"1" + run(309, '0'),           number_read, 310, plus_infinity},
        {run(30, '0') + "1e308",        number_read, 35,  0x7fe1ccf385ebc8a0},
        {"0." + run(330, '0') + "1",    number_read, 333, plus_zero},
        {"-0." + run(330, '0') + "1e5", number_read, 336, minus_zero},
        {"0." + run(320, '0') + "1e300",number_read, 327, 0x3b92e3b40a0e9b4f},
        // Denormals and the normal range's lower edge.
        {"4.9406564584124654e-324",     number_read, 23,  0x0000000000000001},
        {"-4.9406564584124654e-324",    number_read, 24,  0x8000000000000001},
        {"2.4703282292062328e-324",     number_read, 23,  0x0000000000000001},
        {"2.4703282292062327e-324",     number_read, 23,  plus_zero},
        {"-2.4703282292062327e-324",    number_read, 24,  minus_zero},
        {"1e-320",                      number_read, 6,   0x00000000000007e8},
        {"2.2250738585072011e-308",     number_read, 23,  0x000fffffffffffff},
        {"2.2250738585072014e-308",     number_read, 23,  0x0010000000000000},
        // At most 349 characters after the sign; the next byte stays.
        {run(348, '0') + "7",           number_read, 349, seven},
        {run(348, '0') + "73",          number_read, 349, seven},
        {"-" + run(348, '0') + "73",    number_read, 350, 0xc01c000000000000},
        {"+" + run(348, '0') + "7",     number_read, 350, seven},
        {"0.5" + run(346, '0') + "e5",  number_read, 349, 0x3fe0000000000000},
        {run(345, '0') + "1e12",        number_read, 349, 0x426d1a94a2000000},
        {run(345, '0') + "1e123",       number_read, 349, 0x426d1a94a2000000},
        {run(346, '0') + "1e-5",        number_read, 349, 0x3ff0000000000000},
        {"." + run(348, '0') + "1",     number_read, 349, plus_zero},
        {run(349, '.'),                 no_number,   1,   none},
        // Exponents with hundreds of digits.
        {"1e" + run(300, '0') + "5",    number_read, 303, 0x40f86a0000000000},
        {"1e-" + run(300, '0') + "5",   number_read, 304, 0x3ee4f8b588e368f1},
        {"1e" + run(340, '9'),          number_read, 342, plus_infinity},
        {"-1e" + run(340, '9'),         number_read, 343, minus_infinity},
        {"1e-" + run(340, '9'),         number_read, 343, plus_zero},
        {"-0e" + run(340, '9'),         number_read, 343, minus_zero},
        {"1" + run(300, '0') + "e-300", number_read, 306, 0x3ff0000000000000},
        // Only the six white-space bytes are skipped.
        {" \t\n\v\f\r5",                number_read, 7,   five},
        {"\r\n\r\n-5",                  number_read, 6,   0xc014000000000000},
        {std::string("\0" "5", 2),      no_number,   0,   none},
        {"\x1a" "5",                    no_number,   0,   none},
        {"\xa0" "5",                    no_number,   0,   none},
        {"\xef\xbb\xbf" "5",            no_number,   0,   none},
    };
    for (const scan_case& c : cases) {
        expect_scan(c);
    }
}

TEST(scan_number, white_space_is_exactly_the_six_bytes)
{
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool white = b == ' ' || b == '\t' || b == '\n' || b == '\v' || b == '\f' || b == '\r';
        const bool starts_number = (b >= '0' && b <= '9') || b == '+' || b == '-' || b == '.';
        if (starts_number) {
            continue;
        }
        EXPECT_EQ(is_white_space(c), white) << "byte " << b;
        expect_scan({std::string(1, c) + "5", white ? number_read : no_number, white ? 2u : 0u, five});
    }
}

TEST(scan_number, reads_no_byte_at_or_after_end)
{
    const std::string text = "12345";
    const char* cursor = text.data();
    double value = 0.0;
    ASSERT_EQ(scan_number(&cursor, text.data() + 3, &value), number_read);
    EXPECT_EQ(cursor, text.data() + 3);
    EXPECT_EQ(value, 123.0);
}

// ------------------------------------------------- the one-operation route

namespace {

double scan_text(const std::string& text)
{
    const char* cursor = text.data();
    double value = -1.0;
    EXPECT_EQ(scan_number(&cursor, text.data() + text.size(), &value), number_read) << text;
    EXPECT_EQ(cursor, text.data() + text.size()) << text;
    return value;
}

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

// A bounded run of the differential check in tests/tools/, from its
// generator of decimal texts (1 to 19 digits, the point anywhere, exponents
// up to 340 either way or none): read by the scan (fast or exact route) and
// by the C library's strtod in the "C" locale, which rounds correctly. The
// exact route itself is no reference here: on 32-bit x86 the standard
// library's own conversion does its one-multiplication case on the x87 unit
// and rounds twice, for texts that only the fast route ever gets.
TEST(fast_read, agrees_with_the_nearest_double_on_random_decimal_texts)
{
    std::mt19937_64 generator(1940);
    char text[64];
    for (int i = 0; i < 200000; ++i) {
        const std::string number(text, random_decimal_text(generator, text));
        const double nearest = std::strtod(number.c_str(), nullptr);
        ASSERT_EQ(bits_of(scan_text(number)), bits_of(nearest)) << number;
    }
}

// The differential checker's texts shaped like the short forms and just
// outside them (signs, points and markers alone, long digit runs, long
// exponents), followed by white space and more text: the word route, where
// it reads one, gives the byte route's value and stops where it stops;
// where it hands off, it changes nothing.
TEST(fast_read, word_route_agrees_with_the_byte_route_on_random_short_forms)
{
    std::mt19937_64 generator(1979);
    char text[64];
    int by_words = 0;
    for (int i = 0; i < 200000; ++i) {
        const std::string input = std::string(text, random_short_form(generator, text)) + " 1 2 3 4 5 6 7 8 9 10 11 12 13 14";
        const char* const end = input.data() + input.size();
        const char* words_stop = input.data();
        const char* bytes_stop = input.data();
        double words_value = 0.0;
        double bytes_value = 0.0;
        const scan_outcome bytes_outcome = scan_number_by_bytes(&bytes_stop, end, &bytes_value);
        if (!scan_number_by_words(&words_stop, end, &words_value)) {
            ASSERT_EQ(words_stop, input.data()) << input;
            continue;
        }
        ++by_words;
        ASSERT_EQ(bytes_outcome, number_read) << input;
        ASSERT_EQ(words_stop, bytes_stop) << input;
        ASSERT_EQ(bits_of(words_value), bits_of(bytes_value)) << input;
    }
    EXPECT_GT(by_words, 50000);
}

}  // namespace

// ------------------------------------------------- texts with known doubles

// Each data line ends in the float64 bits (hex) and the decimal text, the last
// two space-separated fields. Every text of at most 349 characters must read
// as exactly those bits and be consumed whole; with a '-' in front, as the
// bits with the sign set. Longer texts are beyond what one number may hold.

namespace {

struct data_file {
    const char* path;  // below tests/data/parse-number-fxx
    int lines;
};

// Shown in the test names that ctest lists.
void PrintTo(const data_file& file, std::ostream* out)
{
    *out << file.path;
}

class decimal_conversion : public testing::TestWithParam<data_file> {};

struct check_counts {
    int lines = 0;
    int checked = 0;
    int too_long = 0;
    int wrong = 0;
};

void check_text(const std::string& text, std::uint64_t bits, check_counts* counts)
{
    const char* cursor = text.data();
    const char* end = text.data() + text.size();
    double value = 0.0;
    const scan_outcome outcome = scan_number(&cursor, end, &value);
    if (outcome != number_read || cursor != end || bits_of(value) != bits) {
        if (++counts->wrong <= 10) {
            ADD_FAILURE() << text << ": read " << (outcome == number_read ? "a number" : "no number")
                          << ", consumed " << cursor - text.data() << " of " << text.size() << ", bits "
                          << std::hex << bits_of(value) << " instead of " << bits;
        }
    }
}

}  // namespace

TEST_P(decimal_conversion, texts_read_as_their_listed_float64)
{
    const data_file& file = GetParam();
    std::ifstream in(std::string(BRELLUM_TEST_DATA) + "/parse-number-fxx/" + file.path, std::ios::binary);
    ASSERT_TRUE(in.is_open()) << file.path;
    check_counts counts;
    std::string line;
    while (std::getline(in, line)) {
        ++counts.lines;
        const std::size_t text_start = line.rfind(' ');
        ASSERT_NE(text_start, std::string::npos) << line;
        ASSERT_GE(text_start, 16u) << line;
        const std::string text = line.substr(text_start + 1);
        const std::uint64_t bits = std::strtoull(line.substr(text_start - 16, 16).c_str(), nullptr, 16);
        if (text.size() > static_cast<std::size_t>(number_text_limit)) {
            ++counts.too_long;
            continue;
        }
        ++counts.checked;
        check_text(text, bits, &counts);
        check_text("-" + text, bits ^ 0x8000000000000000u, &counts);
    }
    EXPECT_EQ(counts.lines, file.lines) << "the data file is not the one listed";
    EXPECT_EQ(counts.wrong, 0);
    RecordProperty("checked", counts.checked);
    RecordProperty("too_long", counts.too_long);
    std::printf("%s: %d texts checked (each also negated), %d longer than %d skipped\n", file.path,
                counts.checked, counts.too_long, number_text_limit);
}

INSTANTIATE_TEST_SUITE_P(
    parse_number_fxx, decimal_conversion,
    testing::Values(
        // file                                        lines
        data_file{"fxx/more-test-cases.txt",               60},
        data_file{"fxx/freetype-2-7.txt",                3566},
        data_file{"fxx/lemire-fast-float.txt",           3299},
        data_file{"fxx/tencent-rapidjson.txt",           3563},
        data_file{"fxx/google-wuffs-subset.txt",         4000},
        data_file{"fxx/exhaustive-float16-subset.txt",   3000},
        data_file{"f64/ibm-fpgen-subset.txt",            6000},
        data_file{"f64/lemire-fast-double-parser-subset.txt", 4000}),
    [](const testing::TestParamInfo<data_file>& file_info) {
        std::string name;
        for (const char* p = file_info.param.path; *p != '\0' && *p != '.'; ++p) {
            name += (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') ? *p : '_';
        }
        return name;
    });

