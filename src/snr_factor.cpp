// SPDX-License-Identifier: MIT
// 10^(-x/20) rounded to the nearest double, by exact arithmetic of its own.
//
// Where x/20 is a whole number k, the power 10^-k is a decimal number, and
// the double nearest to it is what the exact conversion of the text "1e-k"
// gives (10^23 lies exactly halfway between two doubles and goes to the
// even one, as that conversion rounds every text).
//
// Otherwise the power is irrational (10^(p/q), q > 1 in lowest terms, is
// not rational), so it is never a double nor halfway between two. It is
// evaluated in binary fixed point with W bits after the point, with a bound
// on its error, and rounded once the whole interval that the bound allows
// lies on one side of a halfway point between doubles; where it does not,
// W doubles and the evaluation starts again. 256 bits leave about 200 bits
// to decide by, so the second round is for one power in 2^180 or so.
//
// The evaluation, for y = -x/20:
//   u = |x| ln 10 / 20;
//   k = floor(u / ln 2), t = u - k ln 2, in [0, ln 2);
//   y > 0: 10^y = 2^k e^t,           e^t in [1, 2);
//   y < 0: 10^y = 2^(-k-1) 2e^-t,    2e^-t in (1, 2];
// with ln 2 = 2 atanh(1/3) and ln 10 = 3 ln 2 + 2 atanh(1/9) from their
// series, and e^t and e^-t from Taylor's series, whose terms of e^-t are
// summed by sign, so that every number in the evaluation is positive.
#include "snr_factor.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "number_scan.h"

// Beyond these, 10^(-x/20) is infinite or 0 at any precision: 10^309 is
// past the largest double, 10^-324 below half the smallest denormal.
constexpr double db_of_overflow = -20.0 * 309;
constexpr double db_of_underflow = 20.0 * 324;

// ------------------------------------------------------------ fixed point
//
// A nonnegative number as the limbs of an integer N, least significant
// first: the number is N / 2^(32 * fraction_limbs). Every number of one
// evaluation has fraction_limbs + 1 limbs: the top one holds the whole part,
// which stays below 2^32 (u is at most 6480 ln 10 / 20, below 750).

using limb = std::uint32_t;
using fixed = std::vector<limb>;

struct precision {
    int fraction_limbs;
    int limbs;  // fraction_limbs + 1
};

static fixed whole_number(const precision& p, limb value)
{
    fixed n(static_cast<std::size_t>(p.limbs), 0);
    n[static_cast<std::size_t>(p.fraction_limbs)] = value;
    return n;
}

static bool is_zero(const fixed& a)
{
    for (const limb l : a) {
        if (l != 0) {
            return false;
        }
    }
    return true;
}

static bool less_than(const fixed& a, const fixed& b)
{
    for (std::size_t i = a.size(); i-- > 0;) {
        if (a[i] != b[i]) {
            return a[i] < b[i];
        }
    }
    return false;
}

static void add_to(fixed* a, const fixed& b)
{
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < a->size(); ++i) {
        const std::uint64_t sum = std::uint64_t{(*a)[i]} + b[i] + carry;
        (*a)[i] = static_cast<limb>(sum);
        carry = sum >> 32;
    }
    assert(carry == 0);
}

// a - b, for a >= b.
static void subtract_from(fixed* a, const fixed& b)
{
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < a->size(); ++i) {
        std::int64_t difference = static_cast<std::int64_t>((*a)[i]) - b[i] - borrow;
        borrow = difference < 0 ? 1 : 0;
        difference += borrow << 32;
        (*a)[i] = static_cast<limb>(difference);
    }
    assert(borrow == 0);
}

// a / d, the remainder dropped: at most one unit of the last place low.
static void divide_by(fixed* a, limb d)
{
    std::uint64_t remainder = 0;
    for (std::size_t i = a->size(); i-- > 0;) {
        const std::uint64_t current = (remainder << 32) | (*a)[i];
        (*a)[i] = static_cast<limb>(current / d);
        remainder = current % d;
    }
}

static void multiply_by(fixed* a, limb m)
{
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < a->size(); ++i) {
        const std::uint64_t product = std::uint64_t{(*a)[i]} * m + carry;
        (*a)[i] = static_cast<limb>(product);
        carry = product >> 32;
    }
    assert(carry == 0);
}

// a b, the bits below the last place dropped: at most one unit low.
static fixed product_of(const precision& p, const fixed& a, const fixed& b)
{
    const std::size_t n = a.size();
    std::vector<std::uint64_t> wide(2 * n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const std::uint64_t t = std::uint64_t{a[i]} * b[j] + wide[i + j] + carry;
            wide[i + j] = t & 0xFFFFFFFFu;
            carry = t >> 32;
        }
        wide[i + n] += carry;
    }
    fixed result(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        result[i] = static_cast<limb>(wide[i + static_cast<std::size_t>(p.fraction_limbs)]);
    }
    assert(wide[n + static_cast<std::size_t>(p.fraction_limbs)] == 0);
    return result;
}

// Bit i of a (bit 0 the last place).
static bool bit_of(const fixed& a, int i)
{
    return ((a[static_cast<std::size_t>(i / 32)] >> (i % 32)) & 1u) != 0;
}

// The bits [from, from + count) of a as a whole number, count at most 63.
static std::uint64_t bits_of(const fixed& a, int from, int count)
{
    std::uint64_t value = 0;
    for (int i = from + count - 1; i >= from; --i) {
        value = (value << 1) | (i >= 0 && i < 32 * static_cast<int>(a.size()) && bit_of(a, i) ? 1u : 0u);
    }
    return value;
}

// a times 2^shift (shift of either sign), the bits shifted out below the
// last place dropped.
static fixed shifted(const fixed& a, int shift)
{
    fixed result(a.size(), 0);
    const int total = 32 * static_cast<int>(a.size());
    for (int i = 0; i < total; ++i) {
        const int from = i - shift;
        if (from >= 0 && from < total && bit_of(a, from)) {
            result[static_cast<std::size_t>(i / 32)] |= limb{1} << (i % 32);
        }
    }
    return result;
}

// atanh(1/n) = sum over j of 1 / ((2j + 1) n^(2j + 1)); the error is a unit
// of the last place for each term or so.
static fixed atanh_of_reciprocal(const precision& p, limb n)
{
    fixed power = whole_number(p, 1);
    divide_by(&power, n);
    fixed sum(power.size(), 0);
    for (limb odd = 1; !is_zero(power); odd += 2) {
        fixed term = power;
        divide_by(&term, odd);
        add_to(&sum, term);
        divide_by(&power, n);
        divide_by(&power, n);
    }
    return sum;
}

// e^t for t >= 0 (negative: e^-t) by Taylor's series, whose terms go down
// from the first for t below 1.
static fixed exponential_of(const precision& p, const fixed& t, bool negative)
{
    fixed plus = whole_number(p, 1);
    fixed minus(plus.size(), 0);
    fixed term = whole_number(p, 1);
    for (limb n = 1; !is_zero(term); ++n) {
        term = product_of(p, term, t);
        divide_by(&term, n);
        add_to(negative && n % 2 == 1 ? &minus : &plus, term);
    }
    subtract_from(&plus, minus);
    return plus;
}

// ------------------------------------------------------------ the power

// How far the evaluation may lie from 10^y, in units of its last place:
// ln 2 and ln 10 are within 6 W units (a couple for each of their W / 3
// terms), so u is within 6 W * 6480 / 20 and t within that and 1100 times
// ln 2's error; the series add a few units a term; below 2^24 for W of 1024.
// 2^40 is beyond doubt, and still leaves more than 150 bits to decide by.
constexpr int error_bound_bit = 40;

enum rounding_outcome { rounding_decided, rounding_undecided };

// 10^(-x/20) at the precision p, rounded, for x/20 not a whole number and
// |x| within the bounds above.
static rounding_outcome power_at(const precision& p, double x, double* result)
{
    const int fraction_bits = 32 * p.fraction_limbs;
    // |x| = m 2^e, exactly or (far below 1) to the last place.
    int e = 0;
    const double mantissa = std::frexp(std::fabs(x), &e);
    const auto m = static_cast<std::uint64_t>(std::ldexp(mantissa, 53));
    fixed magnitude(static_cast<std::size_t>(p.limbs), 0);
    magnitude[0] = static_cast<limb>(m);
    magnitude[1] = static_cast<limb>(m >> 32);
    magnitude = shifted(magnitude, fraction_bits + e - 53);

    const fixed ln2 = shifted(atanh_of_reciprocal(p, 3), 1);
    fixed ln10 = ln2;
    multiply_by(&ln10, 3);
    add_to(&ln10, shifted(atanh_of_reciprocal(p, 9), 1));
    fixed u = product_of(p, ln10, magnitude);
    divide_by(&u, 20);

    // k from the top bits, then set right by the fixed-point comparison.
    const double u_near = static_cast<double>(u[static_cast<std::size_t>(p.fraction_limbs)]) +
                          std::ldexp(static_cast<double>(u[static_cast<std::size_t>(p.fraction_limbs) - 1]), -32);
    auto k = static_cast<limb>(std::floor(u_near / 0.6931471805599453));
    fixed below = ln2;
    multiply_by(&below, k);
    while (less_than(u, below)) {
        --k;
        subtract_from(&below, ln2);
    }
    fixed t = u;
    subtract_from(&t, below);
    while (!less_than(t, ln2)) {
        ++k;
        subtract_from(&t, ln2);
    }

    // 10^y = 2^exponent * significand, the significand in [1, 2).
    const bool y_positive = x < 0.0;
    fixed significand = exponential_of(p, t, !y_positive);
    int exponent = y_positive ? static_cast<int>(k) : -static_cast<int>(k) - 1;
    if (!y_positive) {
        significand = shifted(significand, 1);
    }
    const limb whole = significand[static_cast<std::size_t>(p.fraction_limbs)];
    if (whole >= 2) {
        significand = shifted(significand, -1);
        ++exponent;
    } else if (whole == 0) {
        significand = shifted(significand, 1);
        --exponent;
    }

    // The bits a double keeps after the point: 52, fewer for a denormal.
    if (exponent > 1023) {
        *result = HUGE_VAL;
        return rounding_decided;
    }
    const int kept = exponent >= -1022 ? 52 : exponent + 1074;
    if (kept < -1) {
        *result = 0.0;  // below half the smallest denormal
        return rounding_decided;
    }
    const int dropped = fraction_bits - kept;
    const std::uint64_t digits = bits_of(significand, dropped, 54);
    // The dropped bits against a half, and their distance from it.
    fixed rest = significand;
    for (int i = dropped; i < 32 * p.limbs; ++i) {
        rest[static_cast<std::size_t>(i / 32)] &= ~(limb{1} << (i % 32));
    }
    fixed half(rest.size(), 0);
    half[static_cast<std::size_t>((dropped - 1) / 32)] = limb{1} << ((dropped - 1) % 32);
    const bool above_half = less_than(half, rest);
    fixed distance = above_half ? rest : half;
    subtract_from(&distance, above_half ? half : rest);
    fixed bound(rest.size(), 0);
    bound[error_bound_bit / 32] = limb{1} << (error_bound_bit % 32);
    if (!less_than(bound, distance)) {
        return rounding_undecided;
    }
    // digits + 1 is at most 2^53: the sum and the scaling are exact, the
    // scaling giving infinity where it carries past the largest double.
    *result = std::ldexp(static_cast<double>(digits + (above_half ? 1 : 0)), exponent - kept);
    return rounding_decided;
}

double snr_factor(double db)
{
    assert(std::isfinite(db));
    if (db <= db_of_overflow) {
        return HUGE_VAL;
    }
    if (db >= db_of_underflow) {
        return 0.0;
    }
    if (std::fmod(db, 20.0) == 0.0) {
        // 10^k for a whole k: the exact conversion of its text.
        char text[16];
        std::snprintf(text, sizeof text, "1e%d", static_cast<int>(-db / 20.0));
        const char* cursor = text;
        double power = 0.0;
        scan_number(&cursor, text + std::strlen(text), &power);
        return power;
    }
    for (int fraction_limbs = 8;; fraction_limbs *= 2) {
        const precision p{fraction_limbs, fraction_limbs + 1};
        double power = 0.0;
        if (power_at(p, db, &power) == rounding_decided) {
            return power;
        }
    }
}
