// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "number_format.h"
#include "number_scan.h"
#include "test_support.h"

namespace {

// Which part of format_number decides a value's field: the special shapes
// (zero, infinities, NaNs) come before either route; a finite, non-zero value
// goes to the fast route (the line route's decision), which hands it to the
// exact one where it cannot decide (a denormal, a 17-digit form too close to
// a halfway point of the eighth digit, a rounding that carries into a ninth
// digit).
enum route { special, fast, exact };

struct format_case {
    std::uint64_t bits;
    const char* text;  // the whole field, its length included
    route decided_by;
};

std::string field_text(const char* field, int length)
{
    return std::string(field, static_cast<std::size_t>(length));
}

// Each case: format_number writes exactly the text and nothing past it; the
// route named decides it (the fast one returns 0 exactly where it hands off);
// the exact route alone gives the same text; the negated value gives the
// same field with the sign changed.
void expect_formats(const std::vector<format_case>& cases)
{
    for (const format_case& c : cases) {
        SCOPED_TRACE(c.text);
        const double value = from_bits(c.bits);
        char field[number_field_limit + 8];
        std::memset(field, '#', sizeof field);
        const int length = format_number(value, field);
        ASSERT_GE(length, 0);
        ASSERT_LE(length, number_field_limit);
        EXPECT_EQ(field_text(field, length), c.text);
        EXPECT_EQ(field[length], '#');  // nothing written past the field
        if (c.decided_by == special) {
            continue;
        }
        char fast_field[number_field_limit];
        const int fast_length = format_number_fast(value, fast_field);
        EXPECT_EQ(fast_length != 0, c.decided_by == fast) << "the route that decides";
        if (fast_length != 0) {
            EXPECT_EQ(field_text(fast_field, fast_length), c.text);
        }
        char exact_field[number_field_limit];
        EXPECT_EQ(field_text(exact_field, format_number_exact(value, exact_field)), c.text);
        const std::string negated = c.text[0] == '-' ? std::string(c.text + 1) : "-" + std::string(c.text);
        EXPECT_EQ(field_text(field, format_number(-value, field)), negated);
    }
}

// The fast route, where it decides value's field, gives the exact route's
// field; *decided counts the values it decides.
void expect_fast_is_exact(double value, int* decided)
{
    char fast[number_field_limit];
    const int length = format_number_fast(value, fast);
    if (length == 0) {
        return;
    }
    ++*decided;
    char exact[number_field_limit];
    ASSERT_EQ(field_text(fast, length), field_text(exact, format_number_exact(value, exact)))
        << std::hexfloat << value;
}

}  // namespace

TEST(format_number, writes_eight_digits_and_a_three_digit_exponent)
{
    expect_formats({
        // bits                  text                route   the value
        {0x3fe0000000000000, "5.0000000e-001",   fast},   // 0.5
        {0x3ff0000000000000, "1.0000000e+000",   fast},   // 1.0
        {0xbff0000000000000, "-1.0000000e+000",  fast},   // -1.0
        {0x3f50624dd2f1a9fc, "1.0000000e-003",   fast},   // 0.001
        {0x4480f0cf064dd592, "1.0000000e+022",   fast},   // 1e22
        {0x44b52d02c7e14af6, "1.0000000e+023",   exact},  // 1e23, 9.99999999999999916e22: carries
        {0x54b249ad2594c37d, "1.0000000e+100",   fast},   // 1e100
        {0x2b2bff2ee48e0530, "1.0000000e-100",   fast},   // 1e-100
        {0x400921fb54442d18, "3.1415927e+000",   fast},   // pi
        {0x7fefffffffffffff, "1.7976931e+308",   fast},   // largest double
        {0x0010000000000000, "2.2250739e-308",   fast},   // smallest normal double
        {0x000fffffffffffff, "2.2250739e-308",   exact},  // largest denormal
        {0x0000000000000001, "4.9406565e-324",   exact},  // smallest denormal
    });
}

TEST(format_number, writes_zero_without_sign)
{
    expect_formats({
        {0x0000000000000000, "0.0000000e+000",   special},  // +0
        {0x8000000000000000, "0.0000000e+000",   special},  // -0
    });
}

TEST(format_number, writes_infinities_and_nans_in_their_fixed_shapes)
{
    expect_formats({
        {0x7ff0000000000000, "1.#INF000e+000",   special},
        {0xfff0000000000000, "-1.#INF000e+000",  special},
        {0xfff8000000000000, "-1.#IND000e+000",  special},  // the NaN of an invalid operation
        {0x7ff8000000000000, "1.#QNAN00e+000",   special},  // the same without its sign
        {0x7ff8000000000001, "1.#QNAN00e+000",   special},
        {0xfff8000000000001, "-1.#QNAN00e+000",  special},
        {0x7ff0000000000001, "1.#QNAN00e+000",   special},  // signalling
        {0xfff4000000000000, "-1.#QNAN00e+000",  special},  // signalling, sign set
        {0x7fffffffffffffff, "1.#QNAN00e+000",   special},
        {0xffffffffffffffff, "-1.#QNAN00e+000",  special},
    });
}

// The eight digits come from the 17-digit form alone: where that form is
// exactly halfway at the ninth digit, it rounds up (away from zero, not to
// even), also when the double itself lies below the halfway point. A scaled
// value alone cannot tell these apart, so the fast route hands them off.
TEST(format_number, rounds_half_up_on_ninth_digit_of_the_17_digit_form)
{
    expect_formats({
        // bits                  text                route   exact value of the double
        {0x41678c29d0000000, "1.2345679e+007",   exact},  // 12345678.5
        {0x4197d78414000000, "1.0000001e+008",   exact},  // 100000005
        {0x419d6f3444000000, "1.2345679e+008",   exact},  // 123456785
        {0x41d26580aa800000, "1.2345679e+009",   exact},  // 1234567850
        {0x4206fee0d5200000, "1.2345679e+010",   exact},  // 12345678500
        {0x423cbe990a680000, "1.2345679e+011",   exact},  // 123456785000
        {0x4271f71fa6810000, "1.2345679e+012",   exact},  // 1234567850000
        {0x42a674e790214000, "1.2345679e+013",   exact},  // 12345678500000
        {0x42dc122174299000, "1.2345679e+014",   exact},  // 123456785000000
        {0x43118b54e899fa00, "1.2345679e+015",   exact},  // 1234567850000000
        {0x4345ee2a22c07880, "1.2345679e+016",   exact},  // 12345678500000000
        {0x3ff000002843ebe8, "1.0000002e+000",   exact},  // 1.00000014999999997655...
        {0x3ff000002843ebe7, "1.0000001e+000",   fast},   // 1.00000014999999975451...
        {0x3ff000000d6bf94d, "1.0000000e+000",   exact},  // below 1.00000005, 17 digits below too
        {0x3ff3c0ca37c716aa, "1.2345678e+000",   exact},  // 1.23456785 read: just below
        {0x3ff3c0ca37c716ab, "1.2345679e+000",   fast},   // the next double: far enough above
        {0x3eabbbf3c0628c2e, "8.2654322e-007",   exact},  // below 8.26543215e-7, 17 digits halfway
        {0x166cce4a094af476, "1.1760157e-200",   exact},  // 17 digits 1.1760156500000000
        {0x3e7b7ba6452debe8, "1.0238218e-007",   exact},  // 17 digits 1.0238217500000000
        {0x40ff7b70b851eb85, "1.2895105e+005",   exact},  // 17 digits 1.2895104500000000
        {0x54cbbc8971c5d7bf, "3.0333310e+100",   exact},  // 17 digits 3.0333309500000000
        {0x3df12e0bedea93e6, "2.5000000e-010",   fast},   // 17 digits 2.5000000499999999
        {0x3df12e0bedea93e7, "2.5000001e-010",   fast},   // 17 digits 2.5000000500000004
    });
}

// The fast route decides a value only where y + 1/2 (y the value scaled to
// eight digits before the point) lies 2^-30 of a unit or more from a whole
// number: nearer, the 17-digit form may fall on the other side of the
// halfway point. Doubles on both sides of a halfway point, just outside that
// margin (decided) and just inside it (handed off); the comment gives the
// distance from the halfway point in units of 2^-30.
TEST(format_number, decides_only_outside_the_margin_round_a_halfway_point)
{
    expect_formats({
        {0x531c903c332d7140, "2.3273885e+092",   fast},   //  1.1435 above
        {0x1ce0aa082aa63a38, "1.3798650e-169",   fast},   //  1.1767 above
        {0x69784895b6923373, "1.1617403e+200",   fast},   //  1.4959 above
        {0x2b667f3d17b03ef4, "1.2856908e-099",   fast},   // -1.3390 below
        {0x58093ef9a47301a8, "1.2434286e+116",   fast},   // -1.4097 below
        {0x5bd0086de29a9461, "1.8208362e+134",   fast},   // -1.2101 below
        {0x2b667f3d17b03ef5, "1.2856909e-099",   exact},  //  0.8410 above
        {0x7576322fbdfffe3e, "6.6654861e+257",   exact},  //  0.8213 above
        {0x5b09d6cb4667ab27, "3.5821561e+130",   exact},  //  0.5296 above
        {0x4e31f313df2e1064, "4.8391816e+068",   exact},  // -0.5214 below, 17 digits halfway
        {0x5a73603e2cc4470b, "5.2463970e+127",   exact},  // -0.6276 below
        {0x18da7aa4a3d74bd0, "5.9429973e-189",   exact},  // -0.7909 below
    });
}

// The fast route's table has entries for every binary exponent of a normal
// double, two for each (the decimal exponent the binade starts with and the
// one above, where it reaches the next power of ten). Each exponent's first
// and last double, and the doubles round each power of ten: the fast route,
// wherever it decides, gives the exact route's field, and it decides most.
TEST(format_number, fast_route_agrees_with_the_exact_one_for_every_binary_exponent)
{
    int values = 0;
    int decided = 0;
    const auto check = [&](double value) {
        ++values;
        expect_fast_is_exact(value, &decided);
    };
    for (std::uint64_t biased = 1; biased < 0x7ff; ++biased) {
        check(from_bits(biased << 52));
        check(-from_bits((biased << 52) | 0x000fffffffffffffu));
        check(from_bits((biased << 52) | 0x0008000000000000u));
    }
    for (int s = -307; s <= 308; ++s) {
        const double power = std::pow(10.0, s);  // within a few units of 10^s
        double near = std::nextafter(std::nextafter(power, 0.0), 0.0);
        for (int step = 0; step < 5; ++step) {
            check(near);
            near = std::nextafter(near, 1e308);
        }
    }
    EXPECT_GT(decided, values * 4 / 5);  // the doubles just below a power of ten carry: handed off
}

TEST(format_number, carries_through_nines_into_the_exponent)
{
    expect_formats({
        {0x4197d783fe000000, "1.0000000e+008",   exact},  // 99999999.5
        {0x41cdcd64fd800000, "1.0000000e+009",   exact},  // 999999995
        {0x4341c379366307c0, "1.0000000e+016",   exact},  // 9999999950000000
        {0x3f1a36e2e8e94ffc, "9.9999999e-005",   fast},   // 17 digits 9.9999999499999999e-5
        {0x3f1a36e2e8e94ffd, "1.0000000e-004",   exact},   // 17 digits 9.9999999500000007e-5
        {0x3d06849b84bd999a, "1.0000000e-014",   exact},  // below 9.99999995e-15, 17 digits halfway
        {0x3feffffffd50ce23, "9.9999999e-001",   fast},   // 17 digits 9.9999999499999992e-1
        {0x3feffffffd50ce24, "1.0000000e+000",   exact},   // 17 digits 9.9999999500000003e-1
        {0x2b617f7d4d60fef1, "1.0000000e-099",   exact},   // 17 digits 9.9999999500000020e-100
        {0x54b249ad240c0941, "1.0000000e+100",   exact},  // 17 digits 9.9999999500000001e99
        {0x7fe1ccf3846d84d8, "1.0000000e+308",   exact},   // 17 digits 9.9999999500000011e307
    });
}

// Exact values with 18 significant digits, the last an exact 5: however the
// 18th digit is rounded away, the ninth digit decides alone.
TEST(format_number, exact_fives_in_the_18th_digit)
{
    expect_formats({
        {0x3e88000000000000, "1.7881393e-007",   fast},   // 3 * 2^-24 = 1.78813934326171875e-07
        {0x3e94000000000000, "2.9802322e-007",   fast},   // 5 * 2^-24 = 2.98023223876953125e-07
        {0x3e9c000000000000, "4.1723251e-007",   fast},   // 7 * 2^-24 = 4.17232513427734375e-07
    });
}

// The fast route, wherever it decides, gives the exact route's field: for
// every binary exponent, and for random bit patterns.
TEST(fast_write, agrees_with_the_exact_route_wherever_it_decides)
{
    std::mt19937_64 generator(2007);
    int decided = 0;
    for (int i = 0; i < 400000; ++i) {
        std::uint64_t bits = generator();
        if (i < 2046 * 16) {
            // every exponent of a normal double, 16 mantissas each
            bits = (bits & 0x800fffffffffffffu) | (std::uint64_t{1} + static_cast<std::uint64_t>(i / 16)) << 52;
        }
        const double value = from_bits(bits);
        if (value != value || value == 0.0 || value - value != 0.0) {
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(expect_fast_is_exact(value, &decided));
    }
    EXPECT_GT(decided, 390000);
}

namespace {

struct digits_case {
    std::uint64_t bits;
    int digits;
    const char* text;
};

std::string digits_text(double value, int digits)
{
    char field[digits_field_limit + 8];
    std::memset(field, '#', sizeof field);
    const int length = format_number_digits(value, digits, field);
    EXPECT_LE(length, digits_field_limit);
    EXPECT_EQ(field[length], '#');  // nothing written past the field
    return field_text(field, length);
}

}  // namespace

TEST(format_number_digits, rounds_the_17_digit_form_half_up_at_the_next_digit)
{
    const std::vector<digits_case> cases = {
        {0x3ff4000000000000u, 2, "1.3e+000"},                  // 1.25: a tie goes up
        {0x3fc0000000000000u, 2, "1.3e-001"},                  // 0.125
        {0x4023e66666666666u, 2, "9.9e+000"},                  // 9.95 is 9.9499999999999993
        {0x4023eb851eb851ecu, 2, "1.0e+001"},                  // 9.96 carries into the exponent
        {0x4023000000000000u, 1, "1e+001"},                    // 9.5, one digit: no point
        {0x3fe0000000000000u, 1, "5e-001"},                    // 0.5
        {0x3fb999999999999au, 17, "1.0000000000000001e-001"},  // 0.1
        {0x3fb999999999999au, 16, "1.000000000000000e-001"},
        {0x3ff0000000000022u, 16, "1.000000000000008e+000"},   // 1.0000000000000075
        {0x3ff000000000002bu, 16, "1.000000000000010e+000"},   // 1.0000000000000095 carries through a 9
        {0x3ff0000000000022u, 17, "1.0000000000000075e+000"},
        {0x4023ffffffffffffu, 15, "1.00000000000000e+001"},    // 9.9999999999999982
        {0x41da4f2b2000a3d7u, 8, "1.7655840e+009"},            // 1765584000.01: the time stamps
        {0x41da4f2b2000a3d7u, 16, "1.765584000010000e+009"},   // that eight digits collapse
        {0x41da4f2b200147aeu, 16, "1.765584000020000e+009"},
        {0x3fe0000800000000u, 17, "5.0000381469726562e-001"},  // a tie at digit 18 goes to even
        {0x0000000000000001u, 17, "4.9406564584124654e-324"},  // the least denormal
        {0x0000000000000001u, 1, "5e-324"},
        {0x7fefffffffffffffu, 17, "1.7976931348623157e+308"},  // the greatest double
        {0x7fefffffffffffffu, 1, "2e+308"},
        {0xbff4000000000000u, 3, "-1.25e+000"},
        {0x0000000000000000u, 1, "0e+000"},                    // zero: digits zeros, no sign
        {0x8000000000000000u, 3, "0.00e+000"},
        {0x0000000000000000u, 17, "0.0000000000000000e+000"},
        {0x7ff0000000000000u, 1, "1.#INF000e+000"},            // specials as format_number writes them
        {0xfff0000000000000u, 17, "-1.#INF000e+000"},
        {0xfff8000000000000u, 16, "-1.#IND000e+000"},
        {0x7ff8000000000000u, 3, "1.#QNAN00e+000"},
    };
    for (const digits_case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(digits_text(from_bits(c.bits), c.digits), c.text);
    }
}

TEST(format_number_digits, eight_digits_are_format_numbers_and_seventeen_read_back_exactly)
{
    std::mt19937_64 random_bits(25);
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t bits = random_bits();
        const double value = from_bits(bits);
        char field[number_field_limit];
        const int length = format_number(value, field);
        ASSERT_EQ(digits_text(value, 8), field_text(field, length)) << std::hex << bits;
        if (std::isfinite(value) && value != 0.0) {
            const std::string text = digits_text(value, 17);
            const char* cursor = text.c_str();
            double read = 0.0;
            ASSERT_EQ(scan_number(&cursor, text.c_str() + text.size(), &read), number_read);
            ASSERT_EQ(bits_of(read), bits) << text;
        }
    }
}
