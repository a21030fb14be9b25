// SPDX-License-Identifier: MIT
// format_number: special values first (zero, infinities, NaNs, fixed
// texts), then one fast decision of the eight digits, then the exact route
// for what it leaves.
//
// The fast decision (decide_line_field, number_format_inline.h), which the
// writer's lines use too: for a normal double x with 10^P <= x < 10^(P+1),
// y = x * 10^(7 - P) lies in [10^7, 10^8), and the eight digits are
// floor(y + 1/2) unless the 17-digit form falls on the other side of a
// halfway point than x itself. The 17-digit form lies within 5 * 10^-10 of y
// (half a unit of its 17th digit in the units of y), so where y + 1/2 is
// farther than that from a whole number both roundings agree. P comes from
// one comparison of x's bits with the smallest double not below the one
// power of ten that x's binary exponent can reach; y is a fixed-point number
// from the 64 leading bits of 10^(7 - P), with an error below 2^-35 of a
// unit. The route decides where the fraction of y + 1/2 lies 2^-30 or more
// from a whole number (halfway_margin_bits, which covers both distances and
// is checked against them at compile time) and where the rounding does not
// carry into a ninth digit. It hands off zero, denormals, infinities and
// NaNs (their table entries give no digits), the values within the margin
// and the carries: format_number writes the special values itself and
// round_to_eight_digits_exact (number_exact.cpp) the rest. Every field,
// fast or exact, is laid out by store_field.
#include "number_format.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "float_bits.h"
#include "number_exact.h"
#include "number_format_inline.h"

static int format_special(const char* digits, bool negative, char* field)
{
    // The text takes the place of the eight digits, filled up with '0'; the
    // point goes after its first character and the exponent is +000.
    char mantissa[8];
    std::memset(mantissa, '0', sizeof mantissa);
    std::memcpy(mantissa, digits, std::strlen(digits));
    char* out = field;
    if (negative) {
        *out++ = '-';
    }
    *out++ = mantissa[0];
    *out++ = '.';
    std::memcpy(out, mantissa + 1, 7);
    out += 7;
    std::memcpy(out, "e+000", 5);
    out += 5;
    return static_cast<int>(out - field);
}

// ------------------------------------------------- the fast route's table

// The powers 10^s for s from -308 to 315, the range 7 - P and P take for
// normal doubles: power_mantissa[s + 308] * 2^power_exponent[s + 308], the
// mantissa the leading 64 bits of the exact power, cut off (never rounded up).
constexpr int lowest_power = -308;
constexpr int highest_power = 315;
constexpr int power_count = highest_power - lowest_power + 1;

struct power_table_data {
    std::uint64_t mantissa[power_count];
    int exponent[power_count];
};
static power_table_data power_table;

// A number of up to 1152 bits, 32-bit limbs, lowest first.
constexpr int big_limbs = 36;
struct big_number {
    std::uint32_t limb[big_limbs];
};

static int bit_length(const big_number& n)
{
    for (int i = big_limbs - 1; i >= 0; --i) {
        if (n.limb[i] != 0) {
            int bits = 0;
            for (std::uint32_t v = n.limb[i]; v != 0; v >>= 1) {
                ++bits;
            }
            return 32 * i + bits;
        }
    }
    return 0;
}

// The leading 64 bits of n, cut off, and the exponent that scales them back:
// n = mantissa * 2^exponent + (what was cut off).
static std::uint64_t leading_bits(const big_number& n, int* exponent)
{
    const int length = bit_length(n);
    std::uint64_t mantissa = 0;
    for (int bit = length - 1; bit >= length - 64; --bit) {
        std::uint64_t b = 0;
        if (bit >= 0) {
            b = (n.limb[bit / 32] >> (bit % 32)) & 1u;
        }
        mantissa = (mantissa << 1) | b;
    }
    *exponent = length - 64;
    return mantissa;
}

// k = floor(log10(2^e)): 78913 / 2^18 is log10(2) closely enough for every e
// a double has, and e * 78913 is never a multiple of 2^18 but for e = 0, so
// the shifted sum is the floor for both signs.
static int decimal_exponent_below(int e)
{
    return static_cast<int>(((std::int64_t{e} + 262144) * 78913) >> 18) - 78913;
}

static std::uint64_t exponent_text_word(int exponent);

// A normal double's biased exponent b gives its binary exponent b - 1023.
constexpr int exponent_bias = 1023;
// decide_line_field puts the significand's leading bit at bit 63 of a word.
constexpr int significand_top_bit = 63;

static void make_line_scales()
{
    // The shift of the entries with the power 0 is any in range.
    const auto set_fixed_point = [](int entry, int shift) {
        line_scales.offset[entry] =
            (std::uint64_t{1} << (shift - 1)) - (std::uint64_t{1} << (shift - halfway_margin_bits));
        line_scales.unit_scale[entry] = std::uint64_t{1} << (64 - shift);
    };
    for (const int entry : {0, 1, 2 * 0x7ff, 2 * 0x7ff + 1}) {
        set_fixed_point(entry, 36);
    }
    for (int biased = 1; biased < 0x7ff; ++biased) {
        const int k = decimal_exponent_below(biased - exponent_bias);
        // 10^(k+1) to 53 bits, rounded up: exact from 10^0 to 10^22, which
        // fit; every other power has more bits than a double keeps (an odd
        // factor 5^s of more than 53 bits, or a fraction that never ends),
        // so the next double up is the smallest not below it.
        const int s = k + 1;
        const int index = s - lowest_power;
        const std::uint64_t top = (power_table.mantissa[index] >> 11) + (s < 0 || s > 22 ? 1 : 0);
        const double threshold = std::ldexp(static_cast<double>(top), power_table.exponent[index] + 11);
        std::uint64_t threshold_bits = 0;
        std::memcpy(&threshold_bits, &threshold, sizeof threshold);
        line_scales.threshold[biased] = threshold_bits << 1;
        for (int above = 0; above < 2; ++above) {
            const int exponent = k + above;
            const int power_index = 7 - exponent - lowest_power;
            // x is the significand at the top of a word times
            // 2^(biased - exponent_bias - significand_top_bit), the power its
            // mantissa times 2^exponent, and the high word of their product
            // drops 64 bits: y in fixed point carries shift fraction bits.
            const int shift =
                exponent_bias + significand_top_bit - biased - power_table.exponent[power_index] - 64;
            // y < 10^8 < 2^27 and 2^62 <= y * 2^shift < 2^64; y >= 10^7.
            // (Where 10^(k+1) is at least 2^(e+1), P is never k + 1 and that
            // entry is never taken.)
            const bool reached = above == 0 || threshold_bits < std::uint64_t(biased + 1) << 52;
            assert(!reached || (shift >= 36 && shift <= 40));
            const int entry = 2 * biased + above;
            if (!reached) {
                set_fixed_point(entry, 36);
                continue;
            }
            line_scales.power[entry] = power_table.mantissa[power_index];
            set_fixed_point(entry, shift);
            // The product's high word is below the power, and no power's
            // leading bits come within 2^54 of 2^64: adding the offset, below
            // 2^40, never wraps round.
            assert(line_scales.power[entry] <= 0 - line_scales.offset[entry]);
            const std::uint64_t text = exponent_text_word(exponent) | (std::uint64_t{' '} << 40);
            line_scales.time_exponent_text[entry] = text | (std::uint64_t{'-'} << 48);
            line_scales.amplitude_exponent_text[entry] = text | (std::uint64_t{'\r'} << 48) | (std::uint64_t{'\n'} << 56);
        }
    }
}

static bool make_power_table()
{
    big_number n{};
    // 10^0 to 10^315 exactly: at most 1047 bits.
    n.limb[0] = 1;
    for (int s = 0; s <= highest_power; ++s) {
        const int index = s - lowest_power;
        power_table.mantissa[index] = leading_bits(n, &power_table.exponent[index]);
        std::uint64_t carry = 0;
        for (std::uint32_t& limb : n.limb) {
            const std::uint64_t product = std::uint64_t{limb} * 10 + carry;
            limb = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
    }
    // 10^-s as floor(2^1151 / 10^s), divided down one ten at a time; a floor
    // of a floor divided by ten is still the floor of the exact quotient.
    // At s = 308 it keeps about 127 bits, far more than the 64 taken.
    n = big_number{};
    n.limb[big_limbs - 1] = std::uint32_t{1} << 31;
    for (int s = 1; s <= -lowest_power; ++s) {
        std::uint64_t remainder = 0;
        for (int i = big_limbs - 1; i >= 0; --i) {
            const std::uint64_t part = (remainder << 32) | n.limb[i];
            n.limb[i] = static_cast<std::uint32_t>(part / 10);
            remainder = part % 10;
        }
        const int index = -s - lowest_power;
        power_table.mantissa[index] = leading_bits(n, &power_table.exponent[index]);
        power_table.exponent[index] -= 32 * big_limbs - 1;
    }
    make_line_scales();
    return true;
}

// The decimal exponents a double can have, -324 (the smallest denormal) to
// 308, shown without their sign: 0 to 324, as three digits, the first in the
// lowest byte.
constexpr int exponent_text_count = 325;

struct exponent_text_table {
    std::uint32_t text[exponent_text_count];
};

static constexpr exponent_text_table make_exponent_text()
{
    exponent_text_table table{};
    for (std::uint32_t e = 0; e < exponent_text_count; ++e) {
        table.text[e] = ('0' + e / 100) | (('0' + e / 10 % 10) << 8) | (('0' + e % 10) << 16);
    }
    return table;
}

static constexpr exponent_text_table exponent_texts = make_exponent_text();
static const std::uint32_t* const exponent_text = exponent_texts.text;

// "e+ddd" or "e-ddd", text order from the lowest byte up.
static std::uint64_t exponent_text_word(int exponent)
{
    const int shown = exponent < 0 ? -exponent : exponent;
    assert(shown < exponent_text_count);
    const std::uint64_t sign = exponent < 0 ? std::uint64_t{'-'} : std::uint64_t{'+'};
    return std::uint64_t{'e'} | (sign << 8) |
           (std::uint64_t{exponent_text[shown]} << 16);
}

// ------------------------------------------------- one field

line_scale_table_data line_scales;

void make_format_tables()
{
    // The first call builds the tables, once, and a call from another
    // thread meanwhile waits for them: the initialisation of a function-local
    // static is thread-safe. Every later call only sees that it is done.
    static const bool made = make_power_table();
    (void)made;
}

static_assert(number_field_limit == unsigned_field_length + 1, "a field is its 14 bytes and a sign");

// The 14 bytes of a field stored at text, after a '-' for a negative value.
static int copy_field(const char* text, bool negative, char* field)
{
    field[0] = '-';
    std::memcpy(field + (negative ? 1 : 0), text, unsigned_field_length);
    return unsigned_field_length + (negative ? 1 : 0);
}

int format_number_fast(double value, char* field)
{
    make_format_tables();
    const std::uint64_t bits = bits_of(value);
    const line_field decided = decide_line_field(bits);
    if (!is_decided(decided)) {
        return 0;
    }
    char text[24];
    store_field(text, decided.eight, line_scales.time_exponent_text[decided.index]);
    return copy_field(text, (bits >> 63) != 0, field);
}

int format_number_exact(double value, char* field)
{
    const eight_digits rounded = round_to_eight_digits_exact(value);
    char text[24];
    store_field(text, rounded.digits, exponent_text_word(rounded.exponent));
    return copy_field(text, std::signbit(value), field);
}

int format_number(double value, char* field)
{
    const std::uint64_t bits = bits_of(value);
    const bool negative = (bits >> 63) != 0;
    const std::uint64_t exponent_bits = (bits >> 52) & 0x7ff;
    const std::uint64_t fraction_bits = bits & ((std::uint64_t{1} << 52) - 1);
    if (exponent_bits == 0x7ff) {
        if (fraction_bits == 0) {
            return format_special("1#INF", negative, field);
        }
        // The NaN an invalid operation yields on x86: sign and quiet bit set,
        // every other fraction bit clear.
        if (negative && fraction_bits == (std::uint64_t{1} << 51)) {
            return format_special("1#IND", true, field);
        }
        return format_special("1#QNAN", negative, field);
    }
    if (value == 0.0) {
        // Negative zero too: no sign is written for zero.
        std::memcpy(field, "0.0000000e+000", 14);
        return 14;
    }
    const int length = format_number_fast(value, field);
    if (length != 0) {
        return length;
    }
    return format_number_exact(value, field);
}


static_assert(sizeof seventeen_digit_form{}.digits == most_significant_digits,
              "the 17-digit form holds the most digits a field takes");

int format_number_digits(double value, int digits, char* field)
{
    assert(digits >= 1 && digits <= most_significant_digits);
    if (digits == 8) {
        return format_number(value, field);  // the same text, by its fast route
    }
    if (std::isinf(value) || std::isnan(value)) {
        return format_number(value, field);
    }
    // The digits, then the point after the first of them where there is more
    // than one; the sign and the exponent around them.
    char text[32];
    int exponent = 0;
    if (value == 0.0) {
        std::memset(text, '0', most_significant_digits);
    } else {
        const seventeen_digit_form form = seventeen_digits_exact(value);
        std::memcpy(text, form.digits, most_significant_digits);
        exponent = form.exponent;
        // Half up from digit digits + 1 alone; a carry out of the first
        // digit makes 1 followed by zeros, one power of ten higher.
        if (digits < most_significant_digits && text[digits] >= '5') {
            int i = digits - 1;
            while (i >= 0 && text[i] == '9') {
                text[i--] = '0';
            }
            if (i >= 0) {
                ++text[i];
            } else {
                text[0] = '1';
                ++exponent;
            }
        }
    }
    char* out = field;
    if (value < 0.0) {
        *out++ = '-';
    }
    *out++ = text[0];
    if (digits > 1) {
        *out++ = '.';
        std::memcpy(out, text + 1, static_cast<std::size_t>(digits - 1));
        out += digits - 1;
    }
    const int magnitude = exponent < 0 ? -exponent : exponent;
    assert(magnitude < 1000);
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    *out++ = static_cast<char>('0' + magnitude / 100);
    *out++ = static_cast<char>('0' + magnitude / 10 % 10);
    *out++ = static_cast<char>('0' + magnitude % 10);
    return static_cast<int>(out - field);
}
