// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "number_notation.h"
#include "test_support.h"

namespace {

struct notation_case {
    const char* original;  // the text whose notation is kept
    double value;
    const char* written;   // the value in that notation
};

std::string in_notation_of(const char* original, double value, char point = '.')
{
    const number_notation notation = notation_of(original, std::strlen(original), point);
    char text[notation_text_limit + 8];
    std::memset(text, '#', sizeof text);
    const int length = write_in_notation(value, notation, point, text);
    if (length < 0) {
        return "<too long>";
    }
    EXPECT_EQ(text[length], '#') << "nothing is written past the text";
    return std::string(text, static_cast<std::size_t>(length));
}

void expect_written(const std::vector<notation_case>& cases, char point = '.')
{
    for (const notation_case& c : cases) {
        SCOPED_TRACE(std::string(c.original) + " with " + std::to_string(c.value));
        EXPECT_EQ(in_notation_of(c.original, c.value, point), c.written);
    }
}

TEST(NumberNotation, exponent_forms_keep_their_digits_leading_zero_letter_and_exponent_width)
{
    expect_written({
        {".5554065E-02",   0.004250,  ".4250000E-02"},   // no leading zero
        {".5554065E-02",  -0.004250,  "-.4250000E-02"},
        {"-.5554065E-02",  0.0425,    ".4250000E-01"},
        {"0.5554065E-02",  0.00425,   "0.4250000E-02"},  // a leading zero stays
        {"5.554065e-03",   0.0425,    "4.250000e-02"},   // one digit before the point
        {"1.5e-3",         0.0025,    "2.5e-3"},         // an exponent of one digit
        {"1.5e-3",         25.0,      "2.5e+1"},         // a sign where the exponent had one
        {"1.5e3",          25.0,      "2.5e1"},          // none where it had none
        {"1.5e3",          0.0025,    "2.5e-3"},
        {"1.5E+003",       25.0,      "2.5E+001"},
        {"12.5e3",         2.5,       "25.0e-1"},        // two digits before the point
        {"5e3",            0.06,      "6e-2"},           // no point
        {"5.e3",           0.06,      "6.e-2"},          // a point without digits after it
        {"1e5",            0.0,       "0e0"},            // zero: its digits and exponent 0
        {".0000000E+00",   -0.0,      ".0000000E+00"},   // no sign for zero
        {"5e",             0.5,       "5e-1"},           // an exponent without digits: one
    });
}

TEST(NumberNotation, fixed_forms_keep_their_digits_after_the_point_and_a_leading_zero_or_none)
{
    expect_written({
        {"-0.004250",      0.0123456, "0.012346"},
        {"-0.004250",     -0.0123456, "-0.012346"},
        {".5",             0.25,      ".3"},             // half up, no leading zero below 1
        {".5",             1.25,      "1.3"},            // a digit where the value has one
        {"12.5",           99.96,     "100.0"},          // the integer part takes what it needs
        {"7",              7.5,       "8"},              // no point
        {"5.",             6.2,       "6."},
        {"0.00",           0.005,     "0.01"},           // half a unit of the last place is one unit
        {"0.00",           0.004,     "0.00"},
        {"0.00",          -0.004,     "0.00"},           // written digits all zero: no sign
        {"0.00",           1e-30,     "0.00"},
        {"+1.50",          2.5,       "+2.50"},          // a plus sign where it had one
        {"+1.50",         -2.5,       "-2.50"},
        {"+1.50",          0.0,       "+0.00"},
        {"+0.0",          -0.04,      "+0.0"},           // digits all zero: its plus, never a minus
    });
}

TEST(NumberNotation, rounds_half_up_from_the_seventeen_digit_form_not_the_double)
{
    // The double nearest to 1 + 15e-8 lies below it; its 17-digit form,
    // 1.0000001500000000, is halfway at the eighth place and rounds up.
    expect_written({
        {"0.0000000",      1.00000015, "1.0000002"},
        {"0.000000E+00",   1.00000015, "0.100000E+01"},
        {"0.00",           1.005,     "1.00"},            // 1.0049999999999999
        {"9.99",           9.995,     "9.99"},            // 9.9949999999999992
        {"9.99",           9.9951,    "10.00"},           // a carry into the integer part
        {".9999999E+00",   0.99999996, ".1000000E+01"},   // a carry into the exponent
    });
}

TEST(NumberNotation, an_exponent_takes_more_digits_where_it_needs_them)
{
    expect_written({
        {".5554065E-02",   1e-100,    ".1000000E-99"},
        {".5554065E-02",   1e-101,    ".1000000E-100"},
        {"1.0E+00",        5e-324,    "4.9E-324"},
        {"1.0E+00",        std::numeric_limits<double>::max(), "1.8E+308"},
    });
}

TEST(NumberNotation, a_decimal_comma_is_read_and_written_as_the_point)
{
    expect_written({
        {"0,5",            0.25,      "0,3"},
        {"-0,00031",       0.0011,    "0,00110"},
        {"1,5e-3",         0.0025,    "2,5e-3"},
    }, ',');
}

TEST(NumberNotation, values_without_a_notation_are_written_as_the_tool_writes_them)
{
    EXPECT_EQ(in_notation_of(".5554065E-02", std::numeric_limits<double>::infinity()), "1.#INF000e+000");
    EXPECT_EQ(in_notation_of(".5554065E-02", -std::numeric_limits<double>::infinity()), "-1.#INF000e+000");
    EXPECT_EQ(in_notation_of("0.5", from_bits(0xFFF8000000000000u)), "-1.#IND000e+000");
}

TEST(NumberNotation, a_text_past_the_limit_is_refused_not_cut)
{
    // 309 digits before the point and one after: within the limit.
    EXPECT_EQ(in_notation_of("0.5", 1e308).size(), 311u);
    const std::string fraction_of_349 = "." + std::string(349, '5');
    EXPECT_EQ(in_notation_of(fraction_of_349.c_str(), 1e60), "<too long>");
    EXPECT_EQ(in_notation_of(fraction_of_349.c_str(), 0.5).size(), 350u);
}

TEST(NumberNotation, the_notation_records_the_texts_parts)
{
    const number_notation fortran = notation_of("-.5554065E-02", 13, '.');
    EXPECT_EQ(fortran.form, notation_fraction);
    EXPECT_EQ(fortran.text_length, 13);
    EXPECT_EQ(fortran.integer_digits, 0);
    EXPECT_EQ(fortran.fraction_digits, 7);
    EXPECT_EQ(fortran.exponent_digits, 2);
    EXPECT_EQ(fortran.flags, notation_point | notation_capital_e | notation_exponent_sign);
    const number_notation fixed = notation_of("+007", 4, '.');
    EXPECT_EQ(fixed.form, notation_fixed);
    EXPECT_EQ(fixed.integer_digits, 1);
    EXPECT_EQ(fixed.flags, notation_plus_sign);
    // An integer part of zeros with digits after the point is the fraction
    // form; without them, the scientific one.
    EXPECT_EQ(notation_of("00.5e1", 6, '.').form, notation_fraction);
    EXPECT_EQ(notation_of("0e1", 3, '.').form, notation_scientific);
    EXPECT_EQ(notation_of("0e1", 3, '.').integer_digits, 1);
}

}  // namespace
