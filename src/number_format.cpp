// SPDX-License-Identifier: MIT
#include "number_format.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "float_bits.h"
#include "number_exact.h"
#include "shared_data.h"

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

// ------------------------------------------------- the fast route out
//
// For a normal double x = m * 2^q, y = x * 10^(7 - P) lies in [10^7, 10^8)
// when 10^P <= x < 10^(P+1), and the eight digits are floor(y + 1/2) unless
// the 17-digit form falls on the other side of a halfway point than x itself.
// The 17-digit form lies within 5 * 10^-10 of y (half a unit of its 17th
// digit in the units of y), so where y + 1/2 is farther than that from a whole
// number both roundings agree. y is computed as a fixed-point number from the
// 64 leading bits of 10^(7 - P), with an error below 2 units of its last bit
// (2^-35 or finer); the route hands off wherever the fraction of y + 1/2 is
// within 2^-30 of a whole number, which covers both distances.

// The powers 10^s for s from -308 to 315, the range 7 - P and P take for
// normal doubles: power_mantissa[s + 308] * 2^power_exponent[s + 308], the
// mantissa the leading 64 bits of the exact power, cut off (never rounded up).
constexpr int lowest_power = -308;
constexpr int highest_power = 315;
constexpr int power_count = highest_power - lowest_power + 1;

struct power_table_data {
    std::uint64_t mantissa[power_count];
    int exponent[power_count];
    bool made;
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

// The line route's table, one pair of entries for each binary exponent of a
// normal double. A value x with biased exponent b lies in [2^e, 2^(e+1)),
// e = b - 1023, so its decimal exponent P is k or k + 1 with k = floor(log10
// 2^e); threshold[b] holds twice the bits of the smallest double not below
// 10^(k+1), and x (twice its bits, the sign shifted out) is at least that
// exactly when P = k + 1. Entry i = 2b + (P - k) of the other arrays serves
// the fixed-point y = x * 10^(7 - P), which carries shift fraction bits:
// power holds 10^(7 - P) as the fast route uses it, offset is half a unit of
// y less 2^-30 of a unit (the margin of the halfway test, see
// decide_line_field), unit_scale is 2^(64 - shift), which splits y into
// whole units (the high word of the product) and fraction (the low word),
// and the exponent texts hold "e+ddd " or "e-ddd " and what follows the
// field in a line (see write_line_by_words), text order from the lowest byte
// up. The entries of b = 0 (zero, denormals), of b = 0x7ff (infinity,
// NaN) and those never taken have the power 0, so that the eight digits come
// out 0, which is never decided. One struct, so that a line needs one base
// address for all of it.
struct line_scale_table_data {
    std::uint64_t threshold[2048];
    std::uint64_t power[4096];
    std::uint64_t offset[4096];
    std::uint64_t unit_scale[4096];
    std::uint64_t time_exponent_text[4096];
    std::uint64_t amplitude_exponent_text[4096];
};
static line_scale_table_data line_scales;

// k = floor(log10(2^e)): 78913 / 2^18 is log10(2) closely enough for every e
// a double has, and e * 78913 is never a multiple of 2^18 but for e = 0, so
// the shifted sum is the floor for both signs.
static int decimal_exponent_below(int e)
{
    return static_cast<int>(((std::int64_t{e} + 262144) * 78913) >> 18) - 78913;
}

static std::uint64_t exponent_text_word(int exponent);

static void make_line_scales()
{
    // The shift of the entries with the power 0 is any in range.
    const auto set_fixed_point = [](int entry, int shift) {
        line_scales.offset[entry] = (std::uint64_t{1} << (shift - 1)) - (std::uint64_t{1} << (shift - 30));
        line_scales.unit_scale[entry] = std::uint64_t{1} << (64 - shift);
    };
    for (const int entry : {0, 1, 2 * 0x7ff, 2 * 0x7ff + 1}) {
        set_fixed_point(entry, 36);
    }
    for (int biased = 1; biased < 0x7ff; ++biased) {
        const int k = decimal_exponent_below(biased - 1023);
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
            const int shift = 1086 - biased - power_table.exponent[power_index] - 64;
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

static void make_power_table()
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
    power_table.made = true;
}

// The high 64 bits of the 128-bit product a * b.
static std::uint64_t high_product(std::uint64_t a, std::uint64_t b)
{
#ifdef __SIZEOF_INT128__
    __extension__ typedef unsigned __int128 wide;
    return static_cast<std::uint64_t>((static_cast<wide>(a) * b) >> 64);
#else
    const std::uint64_t a_low = a & 0xffffffffu;
    const std::uint64_t a_high = a >> 32;
    const std::uint64_t b_low = b & 0xffffffffu;
    const std::uint64_t b_high = b >> 32;
    const std::uint64_t low_low = a_low * b_low;
    const std::uint64_t high_low = a_high * b_low;
    const std::uint64_t low_high = a_low * b_high;
    const std::uint64_t middle = (low_low >> 32) + (high_low & 0xffffffffu) + (low_high & 0xffffffffu);
    return a_high * b_high + (high_low >> 32) + (low_high >> 32) + (middle >> 32);
#endif
}

// The low 64 bits of the 128-bit product a * b, and the high ones in *high.
static std::uint64_t full_product(std::uint64_t a, std::uint64_t b, std::uint64_t* high)
{
#ifdef __SIZEOF_INT128__
    __extension__ typedef unsigned __int128 wide;
    const wide product = static_cast<wide>(a) * b;
    *high = static_cast<std::uint64_t>(product >> 64);
    return static_cast<std::uint64_t>(product);
#else
    *high = high_product(a, b);
    return a * b;
#endif
}

// ------------------------------------------------- the field as two words
//
// A field d.ddddddde+ddd is 14 bytes: the first eight and the last six are
// made as two 64-bit words, text order from the lowest byte up, and stored
// with two wide stores in the same order on every processor.

// Stores the eight bytes of word at out, its lowest byte first.
static void store_word(char* out, std::uint64_t word)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(out, &word, sizeof word);
#else
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<char>((word >> (8 * i)) & 0xffu);
    }
#endif
}

// Every number of four digits, 0000 to 9999, as text, the first digit in
// the lowest byte: 40 KB, so that a field's eight digits take two look-ups.
struct four_digit_text_table {
    std::uint32_t text[10000];
};

static constexpr four_digit_text_table make_four_digit_text()
{
    four_digit_text_table table{};
    for (std::uint32_t n = 0; n < 10000; ++n) {
        table.text[n] = ('0' + n / 1000) | (('0' + n / 100 % 10) << 8) | (('0' + n / 10 % 10) << 16) |
                        (('0' + n % 10) << 24);
    }
    return table;
}

static constexpr four_digit_text_table four_digit_texts = make_four_digit_text();

// The exponents a double can have, 0 to 324, as three digits, the first in
// the lowest byte.
struct exponent_text_table {
    std::uint32_t text[325];
};

static constexpr exponent_text_table make_exponent_text()
{
    exponent_text_table table{};
    for (std::uint32_t e = 0; e < 325; ++e) {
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
    const std::uint64_t sign = exponent < 0 ? std::uint64_t{'-'} : std::uint64_t{'+'};
    return std::uint64_t{'e'} | (sign << 8) |
           (std::uint64_t{exponent_text[shown]} << 16);
}

// ------------------------------------------------- the line route
//
// A line is written at a position that already holds a '-': a field with
// a sign starts after it, one without stores over it. Each field is three
// stores: its eight digits at its second byte, then its first digit and the
// point at its first two bytes over them, then its exponent and what follows
// it up to the next field's sign. The time's exponent word carries the
// amplitude's '-' at that place; the amplitude's carries " \r\n", and a '-'
// is stored after it for the next line. Stores that overlap are made in this
// order, so the later one's bytes stand.

// Stores the low two bytes of word at out, the lowest first.
static void store_pair(char* out, std::uint32_t word)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const std::uint16_t pair = static_cast<std::uint16_t>(word);
    std::memcpy(out, &pair, sizeof pair);
#else
    out[0] = static_cast<char>(word & 0xffu);
    out[1] = static_cast<char>((word >> 8) & 0xffu);
#endif
}

// The eight digits of a field and the index of its line scale. The line
// route decides them for a normal value whose fixed-point y + 1/2 lies 2^-30
// of a unit or more from a whole number, and whose rounding does not carry
// into a ninth digit (eight = 10^8). Zero, denormals, infinity and NaN have
// the power 0 and give eight = 0; a normal value gives at least 10^7.
struct line_field {
    std::uint32_t eight;
    std::uint32_t index;
    std::uint64_t fraction;  // of y + 1/2, less 2^34
};

// Whether the field is decided; see decide_line_field.
static inline bool is_decided(line_field field)
{
    return field.fraction <= 0 - (std::uint64_t{1} << 35) && field.eight - 10000000u < 90000000u;
}

static inline line_field decide_line_field(std::uint64_t bits)
{
    // Twice the bits, the sign shifted out: for positive doubles the order of
    // the bits is that of the values. Whether P is k + 1 by comparing them.
    const std::uint64_t doubled = bits << 1;
    const std::uint32_t biased_exponent = static_cast<std::uint32_t>(doubled >> 53);
    line_field field{};
    field.index = 2 * biased_exponent + (doubled >= line_scales.threshold[biased_exponent] ? 1u : 0u);
    // The significand at the top of a word.
    const std::uint64_t m = (bits | (std::uint64_t{1} << 52)) << 11;
    // y + 1/2 - 2^-30 in fixed point; it never wraps round (see
    // make_line_scales).
    const std::uint64_t rounded = high_product(m, line_scales.power[field.index]) + line_scales.offset[field.index];
    // Whole units and fraction, the fraction at the top of a word. The
    // fraction of y + 1/2 must lie 2^34 (2^-30 of a unit) or more from a whole
    // number: less than 2^34 and more than 2^64 - 2^34 in one comparison of
    // it less 2^34, as below 2^34 that wraps round to a large number. Where it
    // passes, y + 1/2 - 2^-30 has the same whole units as y + 1/2.
    std::uint64_t whole = 0;
    field.fraction = full_product(rounded, line_scales.unit_scale[field.index], &whole);
    field.eight = static_cast<std::uint32_t>(whole);
    return field;
}

// Stores a field of the eight digits (10^7 to 10^8 - 1) at out: its digits,
// first digit and point, and its exponent word with the bytes that follow it
// (see above): 17 bytes from out.
static inline void store_field(char* out, std::uint32_t eight, std::uint64_t exponent_word)
{
    // eight / 10^4 for every eight below 10^8.
    const std::uint32_t high = static_cast<std::uint32_t>((std::uint64_t{eight} * 109951163u) >> 40);
    const std::uint32_t first_four = four_digit_texts.text[high];
    const std::uint32_t last_four = four_digit_texts.text[eight - high * 10000];
    store_word(out + 1, first_four | (std::uint64_t{last_four} << 32));
    store_pair(out, (first_four & 0xffu) | (std::uint32_t{'.'} << 8));
    store_word(out + 9, exponent_word);
}

// Writes the line of the two values' bits at line, which holds a '-', and
// a '-' after it; returns its end, or nullptr where the line route does not
// decide both fields, having stored nothing. Inlined into the loop over a
// batch of lines even though format_line uses it too: a call per line costs
// about a tenth of the line.
[[gnu::always_inline]] static inline char* write_line_by_words(std::uint64_t time_bits,
                                                               std::uint64_t amplitude_bits, char* line)
{
    const line_field time = decide_line_field(time_bits);
    const line_field amplitude = decide_line_field(amplitude_bits);
    if (!is_decided(time) || !is_decided(amplitude)) {
        return nullptr;
    }
    char* const time_field = line + (time_bits >> 63);
    store_field(time_field, time.eight, line_scales.time_exponent_text[time.index]);
    char* const amplitude_field = time_field + 15 + (amplitude_bits >> 63);
    store_field(amplitude_field, amplitude.eight, line_scales.amplitude_exponent_text[amplitude.index]);
    amplitude_field[17] = '-';
    return amplitude_field + 17;
}

// ------------------------------------------------- one field

static void make_tables_once()
{
    if (!power_table.made) {
        make_power_table();
    }
}

// The 14 bytes of a field stored at text, after a '-' for a negative value.
static int copy_field(const char* text, bool negative, char* field)
{
    field[0] = '-';
    std::memcpy(field + (negative ? 1 : 0), text, 14);
    return 14 + (negative ? 1 : 0);
}

int format_number_fast(double value, char* field)
{
    make_tables_once();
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

// ------------------------------------------------- lines

// The same line by format_number, field by field, and a '-' after it.
static char* write_line_by_fields(double time, double amplitude, char* line)
{
    char* out = line;
    out += format_number(time, out);
    *out++ = ' ';
    out += format_number(amplitude, out);
    std::memcpy(out, " \r\n-", 4);
    return out + 3;
}

// Copies the line written at text, up to end, to line.
static char* copy_line(const char* text, const char* end, char* line)
{
    const std::size_t length = static_cast<std::size_t>(end - text);
    std::memcpy(line, text, length);
    return line + length;
}

char* format_line_fast(double time, double amplitude, char* line)
{
    make_tables_once();
    char text[line_limit + 1];
    text[0] = '-';
    const char* const end = write_line_by_words(bits_of(time), bits_of(amplitude), text);
    return end == nullptr ? nullptr : copy_line(text, end, line);
}

char* format_line(double time, double amplitude, char* line)
{
    char* const end = format_line_fast(time, amplitude, line);
    if (end != nullptr) {
        return end;
    }
    char text[line_limit + 1];
    return copy_line(text, write_line_by_fields(time, amplitude, text), line);
}

char* format_noisy_lines(const double* time, const double* amplitude, const double* noise, std::int32_t count,
                         char* out)
{
    make_tables_once();
    *out = '-';
    const std::size_t lines = count > 0 ? static_cast<std::size_t>(count) : 0;
    for (std::size_t i = 0; i != lines; ++i) {
        // The time's bits loaded as an integer: through a double they would
        // take a move between register files more per line.
        std::uint64_t time_bits = 0;
        std::memcpy(&time_bits, time + i, sizeof time_bits);
        const double sum = amplitude[i] + noise[i];
        // A NaN is never decided by the line route: only the fields' route
        // needs it as x86 makes it.
        char* const end = write_line_by_words(time_bits, bits_of(sum), out);
        out = end != nullptr ? end : write_line_by_fields(time[i], with_x86_nan(sum), out);
    }
    return out;
}
