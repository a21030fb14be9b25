// SPDX-License-Identifier: MIT
// A notation is read from the text once, by its parts as the number syntax
// has them (sign, digits, point, digits, exponent), and a value is written
// in it from its 17-digit form: the digits the notation writes, rounded half
// up at the last of them, then laid out (sign, integer digits, point,
// fraction digits, exponent) by the form.
#include "number_notation.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "number_exact.h"
#include "number_format.h"
#include "number_text.h"

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

static std::size_t digits_from(const char* text, std::size_t length, std::size_t at)
{
    std::size_t end = at;
    while (end < length && is_digit(text[end])) {
        ++end;
    }
    return end - at;
}

number_notation notation_of(const char* text, std::size_t length, char point)
{
    assert(length >= 1 && length <= static_cast<std::size_t>(number_text_limit) + 1);
    number_notation notation{static_cast<std::uint16_t>(length), 0, 0, 0, notation_fixed, 0};
    std::size_t at = 0;
    if (text[0] == '+' || text[0] == '-') {
        notation.flags |= text[0] == '+' ? notation_plus_sign : 0;
        ++at;
    }
    const std::size_t integer_digits = digits_from(text, length, at);
    std::size_t leading_zeros = 0;
    while (leading_zeros < integer_digits && text[at + leading_zeros] == '0') {
        ++leading_zeros;
    }
    at += integer_digits;
    std::size_t fraction_digits = 0;
    if (at < length && text[at] == point) {
        notation.flags |= notation_point;
        fraction_digits = digits_from(text, length, at + 1);
        at += 1 + fraction_digits;
    }
    notation.fraction_digits = static_cast<std::uint16_t>(fraction_digits);
    const bool exponent = at < length && (text[at] == 'e' || text[at] == 'E');
    const std::uint16_t leading_zero = integer_digits != 0 ? 1 : 0;
    if (!exponent) {
        notation.integer_digits = leading_zero;
        return notation;
    }
    notation.flags |= text[at] == 'E' ? notation_capital_e : 0;
    ++at;
    if (at < length && (text[at] == '+' || text[at] == '-')) {
        notation.flags |= notation_exponent_sign;
        ++at;
    }
    // An exponent letter without digits (5e) reads as exponent 0, which is
    // written with one digit.
    const std::size_t exponent_digits = digits_from(text, length, at);
    notation.exponent_digits = static_cast<std::uint16_t>(exponent_digits > 0 ? exponent_digits : 1);
    const std::size_t significant_integer_digits = integer_digits - leading_zeros;
    if (significant_integer_digits == 0 && fraction_digits > 0) {
        notation.form = notation_fraction;
        notation.integer_digits = leading_zero;
    } else {
        notation.form = notation_scientific;
        notation.integer_digits =
            static_cast<std::uint16_t>(significant_integer_digits > 0 ? significant_integer_digits : 1);
    }
    return notation;
}

// ------------------------------------------------------------ writing

// A value's leading significant digits: the first count (at most 17) are
// held, every later one is 0; exponent is the decimal exponent of the
// first. Zero has none held.
struct held_digits {
    char digit[most_significant_digits];
    int count;
    int exponent;
};

static char digit_at(const held_digits& held, long at)
{
    return at >= 0 && at < held.count ? held.digit[at] : '0';
}

// A value's digits down to its significant digit wanted (from 1): its
// 17-digit form, rounded half up at the digit after the last wanted, a
// carry out of the first making 1 and zeros one power of ten higher.
static held_digits rounded_digits(const seventeen_digit_form& form, long wanted)
{
    assert(wanted >= 1);
    held_digits held{};
    held.count = wanted < most_significant_digits ? static_cast<int>(wanted) : most_significant_digits;
    std::memcpy(held.digit, form.digits, static_cast<std::size_t>(held.count));
    held.exponent = form.exponent;
    if (wanted < most_significant_digits && form.digits[wanted] >= '5') {
        int i = held.count - 1;
        while (i >= 0 && held.digit[i] == '9') {
            held.digit[i--] = '0';
        }
        if (i >= 0) {
            ++held.digit[i];
        } else {
            held.digit[0] = '1';
            ++held.exponent;
        }
    }
    return held;
}

// The fixed form's digits: down to the place of the last fraction digit.
static held_digits fixed_digits(double value, int fraction_digits)
{
    held_digits none{};
    if (value == 0.0) {
        return none;
    }
    const seventeen_digit_form form = seventeen_digits_exact(value);
    const long wanted = static_cast<long>(form.exponent) + 1 + fraction_digits;
    if (wanted >= 1) {
        return rounded_digits(form, wanted);
    }
    // Below half a unit of the last place the value is 0; from half a unit
    // (its first digit at that place's next, 5 or more) it is one unit.
    if (wanted == 0 && form.digits[0] >= '5') {
        held_digits unit{};
        unit.digit[0] = '1';
        unit.count = 1;
        unit.exponent = -fraction_digits;
        return unit;
    }
    return none;
}

// The exponent forms' digits: significant ones, as many as the notation
// writes.
static held_digits exponent_form_digits(double value, int significant)
{
    held_digits none{};
    return value == 0.0 ? none : rounded_digits(seventeen_digits_exact(value), significant);
}

static bool all_zero(const held_digits& held)
{
    for (int i = 0; i < held.count; ++i) {
        if (held.digit[i] != '0') {
            return false;
        }
    }
    return true;
}

// The text in the making, never past notation_text_limit.
struct notation_text {
    char* text;
    int length;
};

static void put(notation_text* out, char c)
{
    assert(out->length < notation_text_limit);
    out->text[out->length++] = c;
}

static void put_exponent(notation_text* out, const number_notation& notation, long exponent)
{
    put(out, (notation.flags & notation_capital_e) != 0 ? 'E' : 'e');
    if (exponent < 0 || (notation.flags & notation_exponent_sign) != 0) {
        put(out, exponent < 0 ? '-' : '+');
    }
    char digits[8];
    int count = 0;
    for (long magnitude = exponent < 0 ? -exponent : exponent; magnitude != 0 || count == 0; magnitude /= 10) {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
    }
    for (int zeros = notation.exponent_digits - count; zeros > 0; --zeros) {
        put(out, '0');
    }
    while (count > 0) {
        put(out, digits[--count]);
    }
}

static int decimal_digits_of(long n)
{
    int count = 1;
    for (n = n < 0 ? -n : n; n >= 10; n /= 10) {
        ++count;
    }
    return count;
}

int write_in_notation(double value, const number_notation& notation, char point, char* text)
{
    if (std::isinf(value) || std::isnan(value)) {
        return format_number(value, text);
    }
    const bool fixed = notation.form == notation_fixed;
    const int fraction = notation.fraction_digits;
    const int significant = notation.form == notation_fraction ? fraction : notation.integer_digits + fraction;
    const held_digits held = fixed ? fixed_digits(value, fraction) : exponent_form_digits(value, significant);
    const bool zero = all_zero(held);
    // The digits before the point: the fixed form's integer part (one 0, or
    // none, below 1); the exponent forms' from the notation.
    long integer_digits = notation.integer_digits;
    long exponent = 0;
    if (fixed && !zero && held.exponent >= 0) {
        integer_digits = static_cast<long>(held.exponent) + 1;
    } else if (!fixed && !zero) {
        exponent = notation.form == notation_fraction ? held.exponent + 1L : held.exponent - (integer_digits - 1);
    }
    // The length first, so that no text runs past the limit.
    const bool sign = (std::signbit(value) && !zero) || (notation.flags & notation_plus_sign) != 0;
    const bool point_written = (notation.flags & notation_point) != 0;
    long length = (sign ? 1 : 0) + integer_digits + (point_written ? 1 : 0) + fraction;
    if (!fixed) {
        const int written = decimal_digits_of(exponent);
        length += 1 + ((exponent < 0 || (notation.flags & notation_exponent_sign) != 0) ? 1 : 0) +
                  (written > notation.exponent_digits ? written : notation.exponent_digits);
    }
    if (length > notation_text_limit) {
        return -1;
    }
    notation_text out{text, 0};
    if (sign) {
        put(&out, std::signbit(value) && !zero ? '-' : '+');
    }
    if (fixed) {
        // The digit of 10^p is the held digit exponent - p.
        const bool below_one = zero || held.exponent < 0;
        for (long i = 0; i < integer_digits; ++i) {
            put(&out, below_one ? '0' : digit_at(held, i));
        }
        if (point_written) {
            put(&out, point);
        }
        for (long f = 1; f <= fraction; ++f) {
            put(&out, digit_at(held, held.exponent + f));
        }
    } else {
        // The fraction form writes its significant digits after the point
        // (and a 0 before it where the notation has one).
        const long before_point = notation.form == notation_fraction ? 0 : integer_digits;
        if (notation.form == notation_fraction && integer_digits != 0) {
            put(&out, '0');
        }
        for (long i = 0; i < before_point; ++i) {
            put(&out, digit_at(held, i));
        }
        if (point_written) {
            put(&out, point);
        }
        for (long i = before_point; i < significant; ++i) {
            put(&out, digit_at(held, i));
        }
    }
    if (!fixed) {
        put_exponent(&out, notation, exponent);
    }
    assert(out.length == length);
    return out.length;
}
