// SPDX-License-Identifier: MIT
// The fast route's steps for one field, inline: number_format.cpp writes one
// number with them and the writer's loop over lines (line_format.cpp)
// writes two fields a line with them, and both keep them inlined without
// link-time optimisation.
#ifndef BRELLUM_NUMBER_FORMAT_INLINE_H
#define BRELLUM_NUMBER_FORMAT_INLINE_H

#include <cassert>
#include <cstdint>
#include <cstring>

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
// field in a line (see write_line_by_words in line_format.cpp), text order
// from the lowest byte up. The entries of b = 0 (zero, denormals), of
// b = 0x7ff (infinity, NaN) and those never taken have the power 0, so that
// the eight digits come out 0, which is never decided. One struct, so that a
// line needs one base address for all of it.
struct line_scale_table_data {
    std::uint64_t threshold[2048];
    std::uint64_t power[4096];
    std::uint64_t offset[4096];
    std::uint64_t unit_scale[4096];
    std::uint64_t time_exponent_text[4096];
    std::uint64_t amplitude_exponent_text[4096];
};
extern line_scale_table_data line_scales;

// Makes the tables once; every route that reads them calls it first.
void make_format_tables();

// The high 64 bits of the 128-bit product a * b.
inline std::uint64_t high_product(std::uint64_t a, std::uint64_t b)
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
inline std::uint64_t full_product(std::uint64_t a, std::uint64_t b, std::uint64_t* high)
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

// A field's length without its sign.
constexpr int unsigned_field_length = 14;

// Stores the eight bytes of word at out, its lowest byte first.
inline void store_word(char* out, std::uint64_t word)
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

constexpr four_digit_text_table make_four_digit_text()
{
    four_digit_text_table table{};
    for (std::uint32_t n = 0; n < 10000; ++n) {
        table.text[n] = ('0' + n / 1000) | (('0' + n / 100 % 10) << 8) | (('0' + n / 10 % 10) << 16) |
                        (('0' + n % 10) << 24);
    }
    return table;
}

inline constexpr four_digit_text_table four_digit_texts = make_four_digit_text();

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
inline void store_pair(char* out, std::uint32_t word)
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

// The margin of the halfway test: a field is decided where y + 1/2 lies
// 2^-30 of a unit of y or more from a whole number. The 17-digit form lies
// within 5 * 10^-10 of y and the fixed-point y within 2^-35 of it, so the
// margin must exceed both together; make_line_scales takes it off y + 1/2
// in the offsets.
constexpr int halfway_margin_bits = 30;
static_assert(5e-10 + 1.0 / (std::uint64_t{1} << 35) < 1.0 / (std::uint64_t{1} << halfway_margin_bits),
              "the halfway margin must cover the 17-digit form's distance and the fixed-point error");

// The largest fraction of y + 1/2 - 2^-30 (at the top of a word) that is
// decided: 2^-30 off each side of a whole number, 2^-29 in all.
constexpr std::uint64_t decided_fraction_limit = 0 - (std::uint64_t{1} << 35);
static_assert(decided_fraction_limit == 0 - (std::uint64_t{2} << (64 - halfway_margin_bits)),
              "the decided fractions must keep the halfway margin on both sides");

// Whether the field is decided; see decide_line_field.
inline bool is_decided(line_field field)
{
    return field.fraction <= decided_fraction_limit && field.eight - 10000000u < 90000000u;
}

inline line_field decide_line_field(std::uint64_t bits)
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

// eight / 10^4 as (eight * ten_thousandth_scale) >> ten_thousandth_shift.
// The scale is 2^40 / 10^4 rounded up: scale * 10^4 = 2^40 + 2224, so the
// product over 2^40 is eight / 10^4 plus eight * 2224 / (10^4 * 2^40). That
// excess stays below 1 / 10^4, and the quotient whole, while eight * 2224 <
// 2^40: for every eight below 10^8.
constexpr std::uint64_t ten_thousandth_scale = 109951163u;
constexpr int ten_thousandth_shift = 40;
constexpr std::uint32_t eight_digit_limit = 100000000u;
static_assert(ten_thousandth_scale * 10000 >= (std::uint64_t{1} << ten_thousandth_shift) &&
                  (ten_thousandth_scale * 10000 - (std::uint64_t{1} << ten_thousandth_shift)) * eight_digit_limit <
                      (std::uint64_t{1} << ten_thousandth_shift),
              "the scaled product gives eight / 10^4 for every eight below 10^8");

// Stores a field of the eight digits (10^7 to 10^8 - 1) at out: its digits,
// first digit and point, and its exponent word with the bytes that follow it
// (see above): 17 bytes from out.
inline void store_field(char* out, std::uint32_t eight, std::uint64_t exponent_word)
{
    assert(eight < eight_digit_limit);
    const std::uint32_t high =
        static_cast<std::uint32_t>((std::uint64_t{eight} * ten_thousandth_scale) >> ten_thousandth_shift);
    const std::uint32_t first_four = four_digit_texts.text[high];
    const std::uint32_t last_four = four_digit_texts.text[eight - high * 10000];
    store_word(out + 1, first_four | (std::uint64_t{last_four} << 32));
    store_pair(out, (first_four & 0xffu) | (std::uint32_t{'.'} << 8));
    store_word(out + 9, exponent_word);
}

#endif
