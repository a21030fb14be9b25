// SPDX-License-Identifier: MIT
// The deviation from exact sums, rounded once.
//
// For n values x_i, n (sum of x_i^2) - (sum of x_i)^2 is the sum of
// (x_i - x_j)^2 over the pairs i < j, so the population variance about the
// exact mean is (n S2 - S1^2) / n^2, S1 and S2 the exact sums of the values
// and of their squares. Every finite double is a whole multiple of 2^-1074
// (its significand M, below 2^53, times 2^p in those units, p from 0 to
// 2046), and its square a whole multiple of 2^-2148. So S1 = A 2^-1074 and
// S2 = B 2^-2148 for whole A and B, and the deviation is
// sqrt(N) / n * 2^-1074 for the whole N = n B - A^2, which is 0 exactly when
// every value is the same.
//
// The sums are made without rounding, in bins that each hold a 32-bit
// digit of a sum and the carries not yet passed on, settled once at the
// end. A block of values is first summed in a slot for each place p: the
// signed significands, and the squares in three parts below 2^54 (m split
// at bit 27), so that a value costs three products of 27 bits and four
// additions of 64 bits, the same on every processor; each slot's sums then
// go to the bins at their places, once a block. No floating-point
// operation touches the sums.
//
// Then one rounding. With a shift 2t chosen so that Z = floor(N 4^t / n^2)
// has 111 to 114 bits, Y = floor(sqrt(Z)) has 56 or 57 and the deviation
// is (Y + f) 2^(-t - 1074), 0 <= f < 1, where f is 0 exactly when no
// shift, division or root left a remainder: floors of whole divisions
// nest, floor(sqrt(floor(q))) = floor(sqrt(q)), and the root of a number
// that is not whole is not whole. Y holds at least three bits below a double's last
// (more where the deviation is a denormal), and every point halfway
// between two doubles is a whole number in Y's units, so Y and whether f
// is 0 round exactly as the real deviation rounds: to the nearest double,
// ties to even.
#include "exact_deviation.h"

#include <cassert>
#include <cstring>

#include "float_bits.h"

namespace {

constexpr std::uint64_t digit_mask = 0xFFFFFFFFu;

// The places of a value's significand run from p = 0 to 2046 + 52 in units
// of 2^-1074, three bins from bin p / 32; those of its square from 2p = 0 to
// 4092 + 105 in units of 2^-2148, five bins from bin 2p / 32.
constexpr int value_bins = 2046 / 32 + 3;
constexpr int square_bins = 4092 / 32 + 5;

struct exact_sums {
    std::uint64_t values[2][value_bins];  // by the sign bit: the positive values, the negative ones
    std::uint64_t squares[square_bins];
};

// A finite double as its significand m (below 2^53) times 2^p in units of
// 2^-1074: a denormal's p is 0, as the smallest normal exponent's.
struct scaled_value {
    std::uint64_t m;
    std::uint32_t p;
    std::uint32_t negative;  // the sign bit
    std::uint32_t field;     // the exponent's bits: 2047 for an infinity or a NaN
};

inline scaled_value scaled(double value)
{
    const std::uint64_t bits = bits_of(value);
    const std::uint32_t field = static_cast<std::uint32_t>(bits >> 52) & 0x7FFu;
    const std::uint32_t normal = field != 0 ? 1u : 0u;
    return scaled_value{(bits & 0xFFFFFFFFFFFFFu) | (std::uint64_t{normal} << 52), field - normal,
                        static_cast<std::uint32_t>(bits >> 63), field};
}

// Adds a number below 2^64 at the place given (in the bins' units): to
// three bins, none of them given 1.5 * 2^32 or more.
inline void add_at(std::uint64_t* bins, std::uint64_t number, std::uint32_t place)
{
    std::uint64_t* const at = bins + (place >> 5);
    const std::uint32_t shift = place & 31u;
    const std::uint64_t w0 = (number & digit_mask) << shift;  // below 2^63
    const std::uint64_t w1 = (number >> 32) << shift;         // below 2^63
    at[0] += w0 & digit_mask;
    at[1] += (w0 >> 32) + (w1 & digit_mask);
    at[2] += w1 >> 32;
}

// A value's square m^2 2^2p as three numbers below 2^54, m split at bit
// 27: l^2 at 2p, 2hl at 2p + 27, h^2 at 2p + 54.
constexpr int split_bit = 27;
constexpr std::uint64_t split_mask = (std::uint64_t{1} << split_bit) - 1;

// Adds values[0 .. count - 1] and their squares to the sums a value at a
// time: the square's three parts made one number of four digits first, so
// that a value adds to a bin once.
void add_each_value(const double* values, std::int32_t count, exact_sums* sums)
{
    for (std::int32_t i = 0; i < count; ++i) {
        const scaled_value v = scaled(values[i]);
        add_at(sums->values[v.negative], v.m, v.p);
        // m^2 as digits of 32 bits, by products of its halves (q3 below 2^10).
        const std::uint64_t low = v.m & digit_mask;
        const std::uint64_t high = v.m >> 32;
        const std::uint64_t low_low = low * low;
        const std::uint64_t cross = 2 * low * high;   // below 2^54
        const std::uint64_t high_high = high * high;  // below 2^42
        std::uint64_t t = (low_low >> 32) + (cross & digit_mask);
        const std::uint64_t q0 = low_low & digit_mask;
        const std::uint64_t q1 = t & digit_mask;
        t = (t >> 32) + (cross >> 32) + (high_high & digit_mask);
        const std::uint64_t q2 = t & digit_mask;
        const std::uint64_t q3 = (t >> 32) + (high_high >> 32);
        std::uint64_t* const square = sums->squares + ((2 * v.p) >> 5);
        const std::uint32_t shift = (2 * v.p) & 31u;
        const std::uint64_t w[4] = {q0 << shift, q1 << shift, q2 << shift, q3 << shift};  // below 2^63
        square[0] += w[0] & digit_mask;
        square[1] += (w[0] >> 32) + (w[1] & digit_mask);
        square[2] += (w[1] >> 32) + (w[2] & digit_mask);
        square[3] += (w[2] >> 32) + (w[3] & digit_mask);
        square[4] += w[3] >> 32;
    }
}

// The values of a block are summed first in slots, one for each place p
// (modulo slot_count), so that a value costs a few products and four
// additions, the shifts left to the slot's, once a block. Where the
// block's places span slot_count or more, two of them may have shared a
// slot: the slots are dropped, and the block added a value at a time. Two
// sets of slots, for the values in turn, halve the chains of additions to
// one slot when every value has one exponent. A slot's sums of
// block_values / 2 values stay within 64 bits: the significands' below
// 2^62 in magnitude, each part of the squares' below 2^63.
constexpr std::int32_t block_values = 1024;
constexpr std::uint32_t slot_count = 64;

struct place_slot {
    std::int64_t sum;         // the signed significands
    std::uint64_t low;        // l^2
    std::uint64_t cross;      // 2hl
    std::uint64_t high;       // h^2
};

// Adds a block of values (at most block_values) and their squares to the
// sums; false where a value is not finite.
bool add_block(const double* values, std::int32_t count, exact_sums* sums)
{
    place_slot slots[2][slot_count];
    std::memset(slots, 0, sizeof slots);
    std::uint32_t lowest = 2046;
    std::uint32_t highest = 0;
    std::uint32_t largest_field = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const scaled_value v = scaled(values[i]);
        // A zero adds 0 to its slot, and its place does not count.
        const bool nonzero = v.m != 0;
        lowest = nonzero && v.p < lowest ? v.p : lowest;
        highest = nonzero && v.p > highest ? v.p : highest;
        largest_field = v.field > largest_field ? v.field : largest_field;
        place_slot& slot = slots[i & 1][v.p & (slot_count - 1)];
        const std::uint64_t negative = 0 - std::uint64_t{v.negative};
        slot.sum += static_cast<std::int64_t>((v.m ^ negative) + std::uint64_t{v.negative});
        const std::uint64_t low = v.m & split_mask;
        const std::uint64_t high = v.m >> split_bit;
        slot.low += low * low;
        slot.cross += 2 * low * high;
        slot.high += high * high;
    }
    if (largest_field == 0x7FFu) {
        return false;
    }
    if (highest < lowest) {
        return true;  // zeros add nothing
    }
    if (highest - lowest >= slot_count) {
        add_each_value(values, count, sums);
        return true;
    }
    for (const auto& set : slots) {
        for (std::uint32_t p = lowest; p <= highest; ++p) {
            const place_slot& slot = set[p & (slot_count - 1)];
            const std::uint64_t magnitude = slot.sum < 0 ? 0 - static_cast<std::uint64_t>(slot.sum)
                                                         : static_cast<std::uint64_t>(slot.sum);
            add_at(sums->values[slot.sum < 0 ? 1 : 0], magnitude, p);
            add_at(sums->squares, slot.low, 2 * p);
            add_at(sums->squares, slot.cross, 2 * p + split_bit);
            add_at(sums->squares, slot.high, 2 * p + 2 * split_bit);
        }
    }
    return true;
}

// Adds each value and its square to the sums; true where every value is
// finite. No bin is given 1.5 * 2^32 or more at a time, nor more than
// block_values times a block: 2^31 values (more than a count holds) never
// fill one, and the carries are settled once, at the end.
bool add_values(const double* values, std::int32_t count, exact_sums* sums)
{
    for (std::int32_t first = 0; first < count; first += block_values) {
        const std::int32_t size = count - first < block_values ? count - first : block_values;
        if (!add_block(values + first, size, sums)) {
            return false;
        }
    }
    return true;
}

// ------------------------------------------------------------ whole numbers

// A whole number below 2^(32 * whole_digits): 32-bit digits, least
// significant first, size of them in use, the top one not 0 (none for 0).
// N is below n 2^4227 < 2^4258, 134 digits.
constexpr int whole_digits = 136;

struct whole_number {
    std::uint32_t digit[whole_digits];
    int size;
};

void trim(whole_number* a)
{
    while (a->size > 0 && a->digit[a->size - 1] == 0) {
        --a->size;
    }
}

// The sum the bins hold, their carries passed on.
whole_number settled(const std::uint64_t* bins, int count)
{
    whole_number a{};
    std::uint64_t carry = 0;
    int i = 0;
    for (; i < count; ++i) {
        // A bin is below 1.5 * 2^63 and the carry below 2^32: no overflow.
        const std::uint64_t sum = bins[i] + carry;
        a.digit[i] = static_cast<std::uint32_t>(sum & digit_mask);
        carry = sum >> 32;
    }
    for (; carry != 0; ++i) {
        assert(i < whole_digits);
        a.digit[i] = static_cast<std::uint32_t>(carry & digit_mask);
        carry >>= 32;
    }
    a.size = i;
    trim(&a);
    return a;
}

bool less_than(const whole_number& a, const whole_number& b)
{
    if (a.size != b.size) {
        return a.size < b.size;
    }
    for (int i = a.size; i-- > 0;) {
        if (a.digit[i] != b.digit[i]) {
            return a.digit[i] < b.digit[i];
        }
    }
    return false;
}

// a - b, for a >= b.
whole_number difference(const whole_number& a, const whole_number& b)
{
    whole_number d = a;
    std::uint64_t borrow = 0;
    for (int i = 0; i < a.size; ++i) {
        const std::uint64_t subtrahend = (i < b.size ? std::uint64_t{b.digit[i]} : 0) + borrow;
        const std::uint64_t minuend = a.digit[i];
        borrow = minuend < subtrahend ? 1 : 0;
        d.digit[i] = static_cast<std::uint32_t>((minuend + (borrow << 32) - subtrahend) & digit_mask);
    }
    assert(borrow == 0);
    trim(&d);
    return d;
}

whole_number square_of(const whole_number& a)
{
    assert(2 * a.size <= whole_digits);
    whole_number s{};
    for (int i = 0; i < a.size; ++i) {
        std::uint64_t carry = 0;
        for (int j = 0; j < a.size; ++j) {
            const std::uint64_t t = std::uint64_t{a.digit[i]} * a.digit[j] + s.digit[i + j] + carry;
            s.digit[i + j] = static_cast<std::uint32_t>(t & digit_mask);
            carry = t >> 32;
        }
        s.digit[i + a.size] = static_cast<std::uint32_t>(carry);
    }
    s.size = 2 * a.size;
    trim(&s);
    return s;
}

whole_number times(const whole_number& a, std::uint32_t m)
{
    whole_number p{};
    std::uint64_t carry = 0;
    int i = 0;
    for (; i < a.size; ++i) {
        const std::uint64_t t = std::uint64_t{a.digit[i]} * m + carry;
        p.digit[i] = static_cast<std::uint32_t>(t & digit_mask);
        carry = t >> 32;
    }
    if (carry != 0) {
        assert(i < whole_digits);
        p.digit[i++] = static_cast<std::uint32_t>(carry);
    }
    p.size = i;
    trim(&p);
    return p;
}

int bit_length(const whole_number& a)
{
    if (a.size == 0) {
        return 0;
    }
    int bits = 32 * (a.size - 1);
    for (std::uint32_t top = a.digit[a.size - 1]; top != 0; top >>= 1) {
        ++bits;
    }
    return bits;
}

// a 2^shift for a shift of either sign, the bits shifted out below the
// last place dropped: *inexact is set where any of them is 1.
whole_number shifted(const whole_number& a, int shift, bool* inexact)
{
    whole_number s{};
    const int total = 32 * whole_digits;
    for (int i = 0; i < 32 * a.size; ++i) {
        if (((a.digit[i / 32] >> (i % 32)) & 1u) == 0) {
            continue;
        }
        const int to = i + shift;
        if (to < 0) {
            *inexact = true;
            continue;
        }
        assert(to < total);
        s.digit[to / 32] |= 1u << (to % 32);
        if (to / 32 + 1 > s.size) {
            s.size = to / 32 + 1;
        }
    }
    (void)total;
    return s;
}

// a / d, the remainder dropped: *inexact is set where it is not 0.
whole_number quotient(const whole_number& a, std::uint32_t d, bool* inexact)
{
    whole_number q{};
    std::uint64_t remainder = 0;
    for (int i = a.size; i-- > 0;) {
        const std::uint64_t current = (remainder << 32) | a.digit[i];
        q.digit[i] = static_cast<std::uint32_t>(current / d);
        remainder = current % d;
    }
    *inexact = *inexact || remainder != 0;
    q.size = a.size;
    trim(&q);
    return q;
}

// ------------------------------------------------------------ the rounding

// floor(sqrt(z)) of z = high 2^64 + low, below 2^114, by the digits of the
// root in base 2 from the top; *inexact is set where the root is not whole.
std::uint64_t whole_root(std::uint64_t high, std::uint64_t low, bool* inexact)
{
    std::uint64_t root = 0;
    std::uint64_t rest = 0;  // z's bits so far less root^2: at most 2 root, below 2^58
    for (int pair = 63; pair >= 0; --pair) {
        const int bit = 2 * pair;
        const std::uint64_t two = (bit >= 64 ? high >> (bit - 64) : low >> bit) & 3u;
        rest = (rest << 2) | two;
        const std::uint64_t trial = (root << 2) | 1u;
        root <<= 1;
        if (rest >= trial) {
            rest -= trial;
            root |= 1u;
        }
    }
    *inexact = *inexact || rest != 0;
    return root;
}

// The double nearest to (y + f) 2^e, ties to even, for y of 56 or 57 bits
// and 0 <= f < 1 (f = 0 exactly where inexact is false), a value no larger
// than the largest double.
double nearest_double(std::uint64_t y, bool inexact, int e)
{
    int length = 0;
    for (std::uint64_t top = y; top != 0; top >>= 1) {
        ++length;
    }
    assert(length >= 55 && length <= 57);
    // The bits below the double's last: 53 kept where the result is
    // normal; down to the place 2^-1074 where it is a denormal.
    const int leading = length - 1 + e;
    const int dropped = leading >= -1022 ? length - 53 : -1074 - e;
    if (dropped >= 64) {
        return 0.0;  // below 2^57, far below half the smallest denormal
    }
    std::uint64_t kept = y >> dropped;
    const std::uint64_t rest = y & ((std::uint64_t{1} << dropped) - 1);
    const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
    if (rest > half || (rest == half && (inexact || (kept & 1u) != 0))) {
        ++kept;  // at most 2^53: a carry into the exponent, or a denormal become normal
    }
    // kept 2^(e + dropped), e + dropped >= -1074: with the exponent field
    // e + dropped + 1074 below the significand's implicit bit, a carry
    // out of 53 bits moves into the exponent, and a denormal's 0 stays.
    const int place = e + dropped;
    assert(place >= -1074 && place + 1074 < 2046);
    return from_bits((static_cast<std::uint64_t>(place + 1074) << 52) + kept);
}

}  // namespace

exact_deviation_outcome exact_standard_deviation(const double* values, std::int32_t count, double* deviation)
{
    assert(count >= 1);
    exact_sums sums;
    std::memset(&sums, 0, sizeof sums);
    if (!add_values(values, count, &sums)) {
        return deviation_not_finite;
    }
    const whole_number positive = settled(sums.values[0], value_bins);
    const whole_number negative = settled(sums.values[1], value_bins);
    const whole_number a = less_than(positive, negative) ? difference(negative, positive)
                                                         : difference(positive, negative);
    const std::uint32_t n = static_cast<std::uint32_t>(count);
    const whole_number n_b = times(settled(sums.squares, square_bins), n);
    const whole_number a_a = square_of(a);
    assert(!less_than(n_b, a_a));
    const whole_number whole = difference(n_b, a_a);
    if (whole.size == 0) {
        return deviation_no_variation;
    }
    // Z = floor(N 2^(2t) / n^2) between 2^110 and 2^114: N / n^2 lies
    // between 2^(d - 1) and 2^(d + 2), d = bits(N) - 2 bits(n).
    int n_bits = 0;
    for (std::uint32_t top = n; top != 0; top >>= 1) {
        ++n_bits;
    }
    const int d = bit_length(whole) - 2 * n_bits;
    const int two_t = (111 - d) % 2 == 0 ? 111 - d : 112 - d;
    bool inexact = false;
    const whole_number z = quotient(quotient(shifted(whole, two_t, &inexact), n, &inexact), n, &inexact);
    assert(bit_length(z) >= 111 && bit_length(z) <= 114);
    const std::uint64_t low = z.digit[0] | (std::uint64_t{z.digit[1]} << 32);
    const std::uint64_t high = z.digit[2] | (std::uint64_t{z.digit[3]} << 32);
    const std::uint64_t y = whole_root(high, low, &inexact);
    *deviation = nearest_double(y, inexact, -two_t / 2 - 1074);
    return deviation_exact;
}
