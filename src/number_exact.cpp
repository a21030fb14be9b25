// SPDX-License-Identifier: MIT
// The exact conversions, where the fast routes in number_scan.cpp and
// number_format.cpp hand every value they cannot decide. Two routes, both
// exact for any text and any double, and slow: the standard library's
// correctly rounded from_chars and to_chars, and our own for a standard
// library that has no floating-point from_chars or to_chars (emscripten's):
// fast_float's reading, correctly rounded too, and a printing of the
// double's exact binary value with big-integer arithmetic. The build
// chooses one (BRELLUM_PORTABLE_NUMBERS); ours is built everywhere, so that
// the tests hold it to the library's wherever the library has one.
#include "number_exact.h"

#include "float_bits.h"
#include "number_text.h"

#include <fast_float/fast_float.h>

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#if !BRELLUM_PORTABLE_NUMBERS && !BRELLUM_LIBRARY_NUMBERS
#error "the standard library has no floating-point from_chars and to_chars: build with BRELLUM_PORTABLE_NUMBERS"
#endif

namespace {

// The one-operation case first, in double arithmetic: on 32-bit x86 the
// standard library's conversion does that case on the x87 unit, which
// rounds twice and misses the nearest double now and then.
bool convert_by_one_operation(const number_text& text, double* value)
{
    return text.significant_digits <= number_mantissa_digits && text.mantissa <= exact_mantissa_limit &&
           scale_by_power_of_ten(text.mantissa, text.exponent - text.fraction_digits, value);
}

// Where a reader says the text is out of range, decide between overflow and
// underflow from the decimal exponent of the first non-zero digit. The
// digits are not all zero (zero is never out of range), so the value lies
// in [10^(e-1), 10^e) for this e, and only an e above zero can overflow.
double out_of_range_value(const number_text& text)
{
    const int leading_place = text.significant_digits - text.fraction_digits + text.exponent;
    return leading_place > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

}  // namespace

#if BRELLUM_LIBRARY_NUMBERS
double convert_number_library(const number_text& text)
{
    double value = 0.0;
    if (convert_by_one_operation(text, &value)) {
        return value;
    }
    // from_chars stops before a dangling exponent marker ("5e", "5e+"), which
    // counts as exponent 0 anyway. Out of range it leaves the value alone.
    const std::from_chars_result result = std::from_chars(text.start, text.stop, value);
    if (result.ec == std::errc::result_out_of_range) {
        value = out_of_range_value(text);
    }
    return value;
}
#endif

double convert_number_portable(const number_text& text)
{
    double value = 0.0;
    if (convert_by_one_operation(text, &value)) {
        return value;
    }
    // fast_float's general format, as from_chars, ends the number before an
    // exponent marker with no digits after it ("5e", "5E+"): exponent 0. It
    // takes texts of any length, and out of range it gives infinity or zero
    // with no word (up to version 3) or with result_out_of_range (later
    // versions, which may leave the value alone): decided here as above.
    const fast_float::from_chars_result result = fast_float::from_chars(text.start, text.stop, value);
    assert(result.ec != std::errc::invalid_argument);
    if (result.ec == std::errc::result_out_of_range) {
        value = out_of_range_value(text);
    }
    return value;
}

double convert_number_exact(const number_text& text)
{
#if BRELLUM_PORTABLE_NUMBERS
    return convert_number_portable(text);
#else
    return convert_number_library(text);
#endif
}

double convert_short_form_exact(const char* text, int length)
{
    return convert_number_exact(recognise_number_text(text, text + length));
}

#if BRELLUM_LIBRARY_NUMBERS
seventeen_digit_form seventeen_digits_library(double value)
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
#endif

// ------------------------------------------------------ the portable print
//
// A finite double is m * 2^e, m below 2^53, e from -1074 to 971, and its
// exact value has a finite decimal expansion: an integer part below 2^1024
// and at most 1074 fraction digits. The digits are made from the top down,
// nine at a time, until the 18th significant one, and then whether anything
// non-zero follows: exactly what rounding to 17 digits needs.
// - e >= 0: the integer m * 2^e is cut into nine-digit pieces by repeated
//   division by 10^9 from its low end, then read from its high end;
// - e < 0: the integer part m >> -e is below 2^53 (two pieces), and the
//   fraction r / 2^-e gives its next nine digits as the bits at and above
//   bit -e of r * 10^9, which stays below 2^(1074 + 30).
// All in 32-bit words with 64-bit products, so the same on every processor.

namespace {

constexpr std::uint32_t billion = 1000000000u;

// A non-negative integer below 2^1104, in 32-bit words, the lowest first.
struct big_integer {
    std::uint32_t words[35];
    int size;  // words in use; the top one is non-zero
};

void trim(big_integer* n)
{
    while (n->size > 0 && n->words[n->size - 1] == 0) {
        --n->size;
    }
}

// n = m * 2^shift, for an m below 2^53 and a shift below 1024.
void set_shifted(big_integer* n, std::uint64_t m, int shift)
{
    const int low = shift / 32;
    const int bit = shift % 32;
    std::memset(n->words, 0, sizeof n->words);
    // Bits 0 to 63 of m * 2^bit, and the bits from 64 on.
    const std::uint64_t low_part = m << bit;
    const std::uint64_t high_part = bit == 0 ? 0 : m >> (64 - bit);
    n->words[low] = static_cast<std::uint32_t>(low_part);
    n->words[low + 1] = static_cast<std::uint32_t>(low_part >> 32);
    n->words[low + 2] = static_cast<std::uint32_t>(high_part);
    n->size = low + 3;
    trim(n);
}

// n = n / 10^9; returns the remainder.
std::uint32_t divide_by_billion(big_integer* n)
{
    std::uint64_t remainder = 0;
    for (int i = n->size - 1; i >= 0; --i) {
        const std::uint64_t current = remainder << 32 | n->words[i];
        n->words[i] = static_cast<std::uint32_t>(current / billion);
        remainder = current % billion;
    }
    trim(n);
    return static_cast<std::uint32_t>(remainder);
}

// For an n below 2^point: n = n * 10^9; returns the part at and above bit
// point (below 10^9) and leaves the part below it in n.
std::uint32_t multiply_by_billion_above(big_integer* n, int point)
{
    std::uint64_t carry = 0;
    for (int i = 0; i < n->size; ++i) {
        const std::uint64_t product = std::uint64_t{n->words[i]} * billion + carry;
        n->words[i] = static_cast<std::uint32_t>(product);
        carry = product >> 32;
    }
    if (carry != 0) {
        n->words[n->size++] = static_cast<std::uint32_t>(carry);
    }
    // The product is below 2^(point + 30): it reaches two words at most.
    const int low = point / 32;
    const int bit = point % 32;
    std::uint32_t above = 0;
    if (low < n->size) {
        above = n->words[low] >> bit;
        n->words[low] &= (std::uint32_t{1} << bit) - 1;
    }
    if (bit != 0 && low + 1 < n->size) {
        above |= n->words[low + 1] << (32 - bit);
        n->words[low + 1] = 0;
    }
    assert(n->size <= low + 2 && above < billion);
    trim(n);
    return above;
}

// The significant digits of the exact value, taken from the most
// significant on: the first 18 of them, the place of the first, and
// whether a non-zero digit follows the 18th.
struct leading_digits {
    char digits[18];
    int count;     // kept, at most 18
    int exponent;  // the decimal place of the first
    int place;     // the decimal place of the next digit taken
    bool more;     // a non-zero digit after the 18th
};

void take_digit(leading_digits* d, std::uint32_t digit)
{
    if (d->count == 0 && digit == 0) {
        --d->place;  // a leading zero
        return;
    }
    if (d->count == 0) {
        d->exponent = d->place;
    }
    if (d->count < 18) {
        d->digits[d->count++] = static_cast<char>('0' + digit);
    } else if (digit != 0) {
        d->more = true;
    }
    --d->place;
}

// Nine digits, leading zeros too, the most significant first.
void take_nine_digits(leading_digits* d, std::uint32_t piece)
{
    std::uint32_t digits[9];
    for (int i = 8; i >= 0; --i) {
        digits[i] = piece % 10;
        piece /= 10;
    }
    for (const std::uint32_t digit : digits) {
        take_digit(d, digit);
    }
}

}  // namespace

seventeen_digit_form seventeen_digits_portable(double value)
{
    const std::uint64_t bits = bits_of(value);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    assert(biased != 0x7ff && (biased != 0 || fraction != 0));
    // Denormals have the smallest normal exponent and no implicit bit.
    const std::uint64_t m = biased == 0 ? fraction : fraction | std::uint64_t{1} << 52;
    const int e = (biased == 0 ? 1 : biased) - 1075;

    leading_digits d{};
    big_integer n{};
    if (e >= 0) {
        set_shifted(&n, m, e);
        std::uint32_t pieces[35];  // 2^1024 has 309 digits
        int count = 0;
        while (n.size > 0) {
            pieces[count++] = divide_by_billion(&n);
        }
        d.place = 9 * count - 1;
        for (int i = count - 1; i >= 0; --i) {
            take_nine_digits(&d, pieces[i]);
        }
    } else {
        const int point = -e;  // the fraction's bits
        const std::uint64_t whole = point < 64 ? m >> point : 0;
        set_shifted(&n, point < 64 ? m & ((std::uint64_t{1} << point) - 1) : m, 0);
        d.place = 17;  // the integer part, below 2^53 < 10^18, as 18 digits
        take_nine_digits(&d, static_cast<std::uint32_t>(whole / billion));
        take_nine_digits(&d, static_cast<std::uint32_t>(whole % billion));
        while (d.count < 18 && n.size > 0) {
            take_nine_digits(&d, multiply_by_billion_above(&n, point));
        }
        d.more = d.more || n.size > 0;
    }

    seventeen_digit_form form{};
    for (int i = 0; i < 17; ++i) {
        form.digits[i] = i < d.count ? d.digits[i] : '0';
    }
    form.exponent = d.exponent;
    // To nearest; a tie (18th digit 5, nothing after it) to an even 17th
    // digit, as to_chars breaks it. A double can be such a tie: 2^-25 is
    // 2.98023223876953125e-8, 18 digits (m * 5^k / 10^k has 18 digits for
    // some odd m < 2^53 wherever 2 <= k <= 25).
    const int next = d.count > 17 ? d.digits[17] - '0' : 0;
    if (next > 5 || (next == 5 && (d.more || (form.digits[16] - '0') % 2 != 0))) {
        int i = 16;
        while (i >= 0 && form.digits[i] == '9') {
            form.digits[i--] = '0';
        }
        if (i >= 0) {
            ++form.digits[i];
        } else {
            form.digits[0] = '1';  // all nines: a power of ten higher
            ++form.exponent;
        }
    }
    return form;
}

seventeen_digit_form seventeen_digits_exact(double value)
{
#if BRELLUM_PORTABLE_NUMBERS
    return seventeen_digits_portable(value);
#else
    return seventeen_digits_library(value);
#endif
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
