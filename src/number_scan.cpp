#include "number_scan.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Where from_chars reports a value out of range, it leaves the value alone:
// decide between overflow and underflow from the decimal exponent of the
// first non-zero digit. The text's digits are not all zero (zero is never
// out of range), so the value lies in [10^(e-1), 10^e) for the e found here,
// and only an e above zero can overflow.
static bool text_overflows(const char* text, const char* end)
{
    const char* p = text;
    std::int64_t place = 0;  // decimal exponent of the first non-zero digit, plus one
    bool seen_point = false;
    bool seen_non_zero = false;
    for (; p < end && (is_digit(*p) || *p == '.'); ++p) {
        if (*p == '.') {
            seen_point = true;
        } else if (seen_non_zero) {
            if (!seen_point) {
                ++place;
            }
        } else if (*p != '0') {
            seen_non_zero = true;
            if (!seen_point) {
                ++place;
            }
        } else if (seen_point) {
            --place;
        }
    }
    std::int64_t exponent = 0;
    if (p < end) {
        ++p;  // the 'e'
        const bool negative = p < end && *p == '-';
        if (p < end && (*p == '+' || *p == '-')) {
            ++p;
        }
        // The text has at most 349 characters; a million is far past any
        // double's range and keeps the sum from overflowing.
        for (; p < end && exponent < 1000000; ++p) {
            exponent = exponent * 10 + (*p - '0');
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    return place + exponent > 0;
}

double convert_number_exact(const char* text, const char* end)
{
    double value = 0.0;
    // from_chars stops before a dangling exponent marker ("5e", "5e+"), which
    // counts as exponent 0 anyway.
    const std::from_chars_result result = std::from_chars(text, end, value);
    if (result.ec == std::errc::result_out_of_range) {
        value = text_overflows(text, end) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return value;
}

// Every power of ten up to 10^22 is a double exactly (5^22 < 2^53).
static const double exact_powers_of_ten[23] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr int fast_digit_limit = 19;  // 19 digits always fit in 64 bits
constexpr std::uint64_t exact_mantissa_limit = std::uint64_t{1} << 53;

// The digits of a number text as the scan gathers them: value = mantissa *
// 10^(exponent - fraction_digits), exact when significant_digits <= 19.
struct number_digits {
    std::uint64_t mantissa;  // the first 19 significant digits
    int significant_digits;  // digits from the first non-zero one on
    int fraction_digits;     // digits after the point, leading zeros too
    int exponent;            // the exponent part, capped far outside any double
};

// The fast route: a mantissa of at most 2^53 and a power of ten of at most
// 22 are both doubles exactly, so one multiplication or division, rounded
// once, gives the nearest double. False hands the text to the exact route.
static bool convert_digits_fast(const number_digits& digits, double* value)
{
    if (digits.significant_digits > fast_digit_limit || digits.mantissa > exact_mantissa_limit) {
        return false;
    }
    if (digits.mantissa == 0) {
        *value = 0.0;  // all digits zero: zero whatever the exponent
        return true;
    }
    const int power = digits.exponent - digits.fraction_digits;
    const double mantissa = static_cast<double>(digits.mantissa);
    if (power >= 0 && power <= 22) {
        *value = mantissa * exact_powers_of_ten[power];
        return true;
    }
    if (power < 0 && power >= -22) {
        *value = mantissa / exact_powers_of_ten[-power];
        return true;
    }
    return false;
}

static void take_digit(number_digits* digits, char c)
{
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (digits->significant_digits > 0 || d != 0) {
        if (digits->significant_digits < fast_digit_limit) {
            digits->mantissa = digits->mantissa * 10 + d;
        }
        ++digits->significant_digits;
    }
}

scan_outcome scan_number(const char** cursor, const char* end, double* value)
{
    const char* p = *cursor;
    while (p < end && is_white_space(*p)) {
        ++p;
    }
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    const char* text = p;
    // Every character after the sign counts against the limit; the byte that
    // would come after the 349th stays in the stream.
    const char* limit = end - p > number_text_limit ? p + number_text_limit : end;
    number_digits digits{0, 0, 0, 0};
    bool has_digit = false;
    while (p < limit && is_digit(*p)) {
        take_digit(&digits, *p);
        ++p;
        has_digit = true;
    }
    if (p < limit && *p == '.') {
        ++p;
        const char* fraction = p;
        while (p < limit && is_digit(*p)) {
            take_digit(&digits, *p);
            ++p;
        }
        digits.fraction_digits = static_cast<int>(p - fraction);
        has_digit = has_digit || p != fraction;
    }
    if (!has_digit) {
        *cursor = p;
        return no_number;
    }
    if (p < limit && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative_exponent = false;
        if (p < limit && (*p == '+' || *p == '-')) {
            negative_exponent = *p == '-';
            ++p;
        }
        while (p < limit && is_digit(*p)) {
            // A million is far past any double's range; stopping there keeps
            // the sum with the fraction digits (at most 349) from overflowing.
            if (digits.exponent < 1000000) {
                digits.exponent = digits.exponent * 10 + (*p - '0');
            }
            ++p;
        }
        if (negative_exponent) {
            digits.exponent = -digits.exponent;
        }
    }
    *cursor = p;
    double magnitude = 0.0;
    if (!convert_digits_fast(digits, &magnitude)) {
        magnitude = convert_number_exact(text, p);
    }
    *value = negative ? -magnitude : magnitude;
    return number_read;
}
