// SPDX-License-Identifier: MIT
// The exact conversions. Both lean on the standard library's correctly
// rounded conversions (from_chars, to_chars), which work on any text and
// any double and are slow; the fast routes in number_scan.cpp and
// number_format.cpp hand every value they cannot decide to these.
#include "number_exact.h"

#include "number_text.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

double convert_number_exact(const number_text& text)
{
    // The one-operation case first, in double arithmetic: on 32-bit x86 the
    // standard library's conversion does that case on the x87 unit, which
    // rounds twice and misses the nearest double now and then.
    double value = 0.0;
    if (text.significant_digits <= number_mantissa_digits && text.mantissa <= exact_mantissa_limit &&
        scale_by_power_of_ten(text.mantissa, text.exponent - text.fraction_digits, &value)) {
        return value;
    }
    // from_chars stops before a dangling exponent marker ("5e", "5e+"), which
    // counts as exponent 0 anyway.
    const std::from_chars_result result = std::from_chars(text.start, text.stop, value);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone then: decide between overflow and
        // underflow from the decimal exponent of the first non-zero digit.
        // The digits are not all zero (zero is never out of range), so the
        // value lies in [10^(e-1), 10^e) for this e, and only an e above zero
        // can overflow.
        const int leading_place = text.significant_digits - text.fraction_digits + text.exponent;
        value = leading_place > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return value;
}

double convert_short_form_exact(const char* text, int length)
{
    return convert_number_exact(recognise_number_text(text, text + length));
}

seventeen_digit_form seventeen_digits_exact(double value)
{
    char text[32];
    const std::to_chars_result r =
        std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific, 16);
    assert(r.ec == std::errc() && r.ptr - text >= 21);
    // text is d.dddddddddddddddde[+-]dd[d]
    seventeen_digit_form form{};
    form.digits[0] = text[0];
    std::memcpy(form.digits + 1, text + 2, 16);
    for (const char* p = text + 20; p < r.ptr; ++p) {
        form.exponent = form.exponent * 10 + (*p - '0');
    }
    if (text[19] == '-') {
        form.exponent = -form.exponent;
    }
    return form;
}

eight_digits round_to_eight_digits_exact(double value)
{
    // First rounding: 17 significant digits of the exact value. How a tie in
    // the 18th digit is broken never shows: the two candidates differ only in
    // the 17th digit, and a carry from it reaches the 9th only through a 17th
    // digit of 9, which both ways of breaking the tie round up.
    const seventeen_digit_form form = seventeen_digits_exact(value);
    eight_digits result{0, form.exponent};
    for (int i = 0; i < 8; ++i) {
        result.digits = result.digits * 10 + static_cast<std::uint32_t>(form.digits[i] - '0');
    }
    // Second rounding, to eight digits, from the ninth digit alone; a carry
    // out of the first digit makes 1 followed by seven zeros.
    if (form.digits[8] >= '5') {
        ++result.digits;
        if (result.digits == 100000000u) {
            result.digits = 10000000u;
            ++result.exponent;
        }
    }
    return result;
}
