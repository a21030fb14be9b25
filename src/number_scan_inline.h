// SPDX-License-Identifier: MIT
// The word route's steps for one number, inline: number_scan.cpp reads one
// number with them and the reader's loop over lines (pair_scan.cpp) reads
// pairs with them, and both keep them inlined without link-time
// optimisation.
#ifndef BRELLUM_NUMBER_SCAN_INLINE_H
#define BRELLUM_NUMBER_SCAN_INLINE_H

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "float_bits.h"
#include "number_exact.h"

// SSE2 classifies sixteen bytes per instruction on every x86 processor the
// tool builds for; BRELLUM_PORTABLE_SCAN asks for the portable words there
// too, so that the checks can compare both.
#if defined(__SSE2__) && !defined(BRELLUM_PORTABLE_SCAN)
#define BRELLUM_SSE2_SCAN 1
#include <emmintrin.h>
#endif

#if defined(__GNUC__)
#define BRELLUM_INLINE inline __attribute__((always_inline))
#define BRELLUM_NOINLINE __attribute__((noinline))
#else
#define BRELLUM_INLINE inline
#define BRELLUM_NOINLINE
#endif

// ------------------------------------------------------- the word route
//
// Most numbers in a file are short: up to seven digits, a point, and up to
// sixteen digits in all, then an exponent of one to three digits or none,
// and white space after them. The word route reads those without a loop: it
// classifies the 32 bytes from the number's first character into two masks,
// the bytes that are not digits and the bytes that end a text, takes where
// the text, the integer part, the fraction and the exponent end from them,
// and converts the digits eight at a time with a few multiply-adds. The
// words hold the text in its order, first byte lowest, on every byte order.

// The word route reads the 32 bytes from the number's first character (the
// sign, if any) and no byte beyond them: the exponent's digits start at
// most 20 bytes in. It needs one byte more than this left before the end of
// the input; a text closer to the end takes the byte route.
constexpr std::ptrdiff_t word_route_reach = 32;

// The short forms: at most 7 digits before the point (the point and the
// bytes below it stay in the first eight-byte word), 16 digits in all (two
// words of eight), an exponent of 1 to 3 digits.
constexpr int short_integer_digit_limit = 7;
constexpr int short_digit_limit = 16;
constexpr int short_exponent_digit_limit = 3;

// The words read_short_form loads, counted from the number's first byte (a
// sign, if any): the first digits, the digits after the first eight (past
// the point), and the exponent's digits, which start after the digits, the
// point, the 'e' and the exponent's sign.
constexpr std::ptrdiff_t word_bytes = 8;
constexpr std::ptrdiff_t high_digits_word_end = 1 + 8 + 1 + word_bytes;
constexpr std::ptrdiff_t exponent_word_end = 1 + short_digit_limit + 1 + 1 + 1 + word_bytes;
static_assert(short_integer_digit_limit < 8, "the point must lie in the first word");
static_assert(short_digit_limit <= 16, "the digits must lie in two words");
static_assert(short_exponent_digit_limit <= 3, "the exponent is read from three bytes");
static_assert(high_digits_word_end <= word_route_reach && exponent_word_end <= word_route_reach,
              "the word route reads no byte beyond word_route_reach");

// The eight bytes at p as a number, the first byte in the lowest eight bits.
inline std::uint64_t load_word(const char* p)
{
    std::uint64_t word = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(&word, p, sizeof word);
#else
    for (int i = 0; i < 8; ++i) {
        word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    }
#endif
    return word;
}

// The number of zero bits below the lowest set bit; word is not zero.
inline int trailing_zero_bits(std::uint64_t word)
{
#if defined(__GNUC__)
    return __builtin_ctzll(word);
#else
    int count = 0;
    while ((word & 1u) == 0) {
        word >>= 1;
        ++count;
    }
    return count;
#endif
}

inline int trailing_zero_bits(std::uint32_t word)
{
#if defined(__GNUC__)
    return __builtin_ctz(word);
#else
    return trailing_zero_bits(std::uint64_t{word});
#endif
}

#if !defined(BRELLUM_SSE2_SCAN)
// One bit per byte of word, bit i set where byte i is not a digit.
inline std::uint32_t non_digit_bits(std::uint64_t word)
{
    // A byte is a digit when it XOR '0' is at most 9. Adding 0x76 to its low
    // seven bits sets the top bit from 10 on and never carries out of the
    // byte; a byte with its own top bit set is not a digit either.
    const std::uint64_t x = word ^ 0x3030303030303030u;
    const std::uint64_t over_nine = (x & 0x7f7f7f7f7f7f7f7fu) + 0x7676767676767676u;
    const std::uint64_t top_bits = (x | over_nine) & 0x8080808080808080u;
    // The multiply gathers bit 8i + 7 into bit 56 + i: every other product
    // term lands on a bit of its own below 56 or beyond 63, so none carries.
    return static_cast<std::uint32_t>(((top_bits >> 7) * 0x0102040810204080u) >> 56);
}

// One bit per byte of word, bit i set where byte i ends a text: a byte up
// to the space (white space and the other control bytes) or from 0x80 on.
// None of them can continue a number.
inline std::uint32_t stopper_bits(std::uint64_t word)
{
    // Adding 0x5f to a byte's low seven bits sets the top bit from 0x21 on,
    // without a carry out of the byte.
    const std::uint64_t from_exclamation = (word & 0x7f7f7f7f7f7f7f7fu) + 0x5f5f5f5f5f5f5f5fu;
    const std::uint64_t top_bits = (word | ~from_exclamation) & 0x8080808080808080u;
    return static_cast<std::uint32_t>(((top_bits >> 7) * 0x0102040810204080u) >> 56);
}
#endif

// The two masks of the 32 bytes at p, bit i for byte i: the bytes that are
// not digits and the bytes that end a text. With SSE2, the baseline of every
// x86 processor the tool builds for, sixteen bytes are classified per
// instruction; elsewhere eight per word. Both give the same bits.
struct text_masks {
    std::uint32_t not_digit;
    std::uint32_t stopper;
};

BRELLUM_INLINE text_masks classify_bytes(const char* p)
{
    text_masks masks{};
#if defined(BRELLUM_SSE2_SCAN)
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    // Adding 0x80 - '0' moves the ten digits, and only them, to the ten
    // lowest signed byte values, -128 to -119; the other bytes wrap round to
    // higher ones. Signed byte compares: bytes from 0x80 on are below ' '.
    const auto digits = [](__m128i bytes) {
        return _mm_movemask_epi8(
            _mm_cmplt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
                           _mm_set1_epi8(static_cast<char>(-128 + 10))));
    };
    const auto stoppers = [](__m128i bytes) {
        return _mm_movemask_epi8(_mm_cmpgt_epi8(_mm_set1_epi8(' ' + 1), bytes));
    };
    masks.not_digit = ~(static_cast<std::uint32_t>(digits(low)) | (static_cast<std::uint32_t>(digits(high)) << 16));
    masks.stopper = static_cast<std::uint32_t>(stoppers(low)) | (static_cast<std::uint32_t>(stoppers(high)) << 16);
#else
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t word = load_word(p + 8 * i);
        masks.not_digit |= non_digit_bits(word) << (8 * i);
        masks.stopper |= stopper_bits(word) << (8 * i);
    }
#endif
    return masks;
}

// The value of the first 8 - half_gap / 4 bytes of word (0 to 8 of them),
// all digits.
BRELLUM_INLINE std::uint64_t run_value(std::uint64_t word, int half_gap)
{
    // Taking '0' from every byte borrows only into a byte above a non-digit,
    // and those bytes are shifted out: the run moves to the top of the word,
    // below it zeros, so that it reads as eight digits with leading zeros.
    // (Two shifts, as a shift by 64 is not defined.)
    std::uint64_t digits = word - 0x3030303030303030u;
    digits = (digits << half_gap) << half_gap;
    // Pairs, then fours, then all eight: each step multiplies the higher
    // place by its weight and adds the lower in the same multiply, without
    // a carry between the lanes.
    digits = digits * 10 + (digits >> 8);
    digits = ((digits & 0x000000ff000000ffu) * (100 + (std::uint64_t{1000000} << 32)) +
              ((digits >> 16) & 0x000000ff000000ffu) * (1 + (std::uint64_t{10000} << 32))) >> 32;
    return digits;
}

constexpr std::uint64_t whole_powers_of_ten[9] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// How a short form's value is taken from its text: everything the masks and
// the marker bytes (the point, the 'e', the exponent's sign) decide. Texts
// with the same not-digit bytes in the same places share a shape; only their
// digits differ.
struct short_form_shape {
    std::uint64_t below_point;  // bytes of the first word that stay put; all of them without a point
    std::uint64_t high_scale;   // 10^high_count
    int low_half_gap;           // run_value's gap for the first eight digits or fewer
    int high_half_gap;          // and for the rest
    int high_count;             // digits after the first eight, 0 to 8
    int high_at;                // where those start: 8, or 9 past a point
    int exponent_at;            // where the exponent's digits start; 0 without an exponent
    int exponent_shift;         // moves its one to three digits up to end at the third byte
    int exponent_flip;          // -1 for a negative exponent, else 0
    int power_base;             // minus the count of fraction digits
    int length;                 // the text's length, sign not counted
    bool long_mantissa;         // more than 15 digits, which may pass 2^53
};

// Reads the shape of the text [text, text + length), where text is the
// first character after the sign, not_digit marks the bytes from text on
// that are not digits (at length at the latest) and at least 32 bytes
// follow text. True when the whole text is a short form:
// [digits][.digits][e[+-]digits] with at most 7 digits before the point,
// 1 to 16 digits in all and one to three in the exponent, or no exponent
// part; then *shape is filled in. False for every other text, which the byte
// route reads again.
BRELLUM_INLINE bool learn_short_form(const char* text, std::uint32_t not_digit, int length,
                                            short_form_shape* shape)
{
    // not_digit has a bit set at length at the latest: a byte that ends a
    // text is not a digit.
    const int integer_digits = trailing_zero_bits(not_digit);
    if (integer_digits > short_integer_digit_limit) {
        return false;
    }
    const bool has_point = text[integer_digits] == '.';
    int end = integer_digits;  // where the digits and the point end
    int digit_count = integer_digits;
    if (has_point) {
        end = trailing_zero_bits(not_digit & (not_digit - 1));
        digit_count = end - 1;
    }
    if (digit_count == 0 || digit_count > short_digit_limit) {
        return false;
    }
    shape->exponent_at = 0;
    shape->exponent_shift = 0;
    shape->exponent_flip = 0;
    if (end != length) {
        if ((text[end] | 0x20) != 'e') {
            return false;
        }
        const int digits_start = end + 1 + (text[end + 1] == '-' || text[end + 1] == '+' ? 1 : 0);
        const int exponent_digits = length - digits_start;
        if (exponent_digits < 1 || exponent_digits > short_exponent_digit_limit ||
            trailing_zero_bits(not_digit >> digits_start) != exponent_digits) {
            return false;  // a dangling marker, a long exponent or other bytes
        }
        shape->exponent_at = digits_start;
        assert(1 + digits_start + word_bytes <= exponent_word_end);
        shape->exponent_shift = 8 * (3 - exponent_digits);
        shape->exponent_flip = -static_cast<int>(text[end + 1] == '-');
    }
    // The digits are closed up over the point: bytes below it stay, bytes
    // above it move down one.
    shape->below_point = has_point ? (std::uint64_t{1} << (8 * integer_digits)) - 1 : ~std::uint64_t{0};
    const int low_count = digit_count < 8 ? digit_count : 8;
    shape->high_count = digit_count - low_count;
    shape->low_half_gap = 4 * (8 - low_count);
    shape->high_half_gap = 4 * (8 - shape->high_count);
    shape->high_scale = whole_powers_of_ten[shape->high_count];
    shape->high_at = 8 + (has_point ? 1 : 0);
    shape->power_base = -(digit_count - integer_digits);
    shape->length = length;
    // Fifteen digits stay below 10^15 < 2^53: only longer mantissas are
    // tested against it.
    shape->long_mantissa = digit_count > 15;
    return true;
}

// The value of the short form at text, of the given shape: exact, or from
// convert_short_form_exact.
BRELLUM_INLINE double read_short_form(const char* text, const short_form_shape& shape)
{
    const std::uint64_t first = load_word(text);
    const std::uint64_t second = load_word(text + 8);
    const std::uint64_t low = (first & shape.below_point) | (((first >> 8) | (second << 56)) & ~shape.below_point);
    std::uint64_t mantissa = run_value(low, shape.low_half_gap);
    // Most texts have eight digits or fewer: the rest is read only for the
    // others.
    if (shape.high_count != 0) {
        mantissa = mantissa * shape.high_scale + run_value(load_word(text + shape.high_at), shape.high_half_gap);
    }
    int exponent = 0;
    if (shape.exponent_at != 0) {
        const std::uint64_t aligned = (load_word(text + shape.exponent_at) - 0x303030u) << shape.exponent_shift;
        const int magnitude_of_exponent = static_cast<int>((aligned & 0xffu) * 100 + ((aligned >> 8) & 0xffu) * 10 +
                                                           ((aligned >> 16) & 0xffu));
        // Negated without a branch: the sign of an exponent varies from
        // number to number.
        exponent = (magnitude_of_exponent ^ shape.exponent_flip) - shape.exponent_flip;
    }
    double magnitude = 0.0;
    if ((shape.long_mantissa && mantissa > exact_mantissa_limit) ||
        !scale_by_power_of_ten(mantissa, exponent + shape.power_base, &magnitude)) {
        magnitude = convert_short_form_exact(text, shape.length);
    }
    return magnitude;
}

// Gives value the sign bit of a leading '-', without a branch: the sign
// varies from number to number.
BRELLUM_INLINE double with_sign(double magnitude, std::uint64_t sign_bit)
{
    return from_bits(bits_of(magnitude) ^ sign_bit);
}

// ------------------------------------------------------------ one number

// One number read by the word route: where it ends, where its text starts
// after the sign, its sign bit and its shape.
struct word_number {
    int length;    // from the sign, if any, to the byte that ends it
    int text_at;   // 1 past a sign, else 0
    std::uint64_t sign_bit;
    short_form_shape shape;
};

// Reads the number at p by the word route, from its masks: true, with
// *number filled in (where the text ends, its sign and its shape, from which
// read_short_form takes the value), where it is a short form; false where it
// hands the text to the byte route. The masks may be those of a window that started before p,
// shifted down: bytes past that window read as digits that do not end a
// text, and a text that ends inside the window is read from the mask bits
// up to its end alone.
BRELLUM_INLINE bool read_word_number(const char* p, text_masks masks, word_number* number)
{
    if (masks.stopper == 0) {
        return false;
    }
    // Where the text ends comes from the masks alone, so that the scan of
    // the next number waits for nothing else; the number must end exactly
    // there.
    number->length = trailing_zero_bits(masks.stopper);
    const bool negative = *p == '-';
    number->text_at = negative || *p == '+' ? 1 : 0;
    number->sign_bit = std::uint64_t{negative} << 63;
    return learn_short_form(p + number->text_at, masks.not_digit >> number->text_at,
                            number->length - number->text_at, &number->shape);
}

// ------------------------------------------------------------ templates
//
// The lines of a file mostly repeat one shape: a template keeps a line's
// window with its not-digit bits (its key), and a later window with the
// same not-digit bits and the same bytes in those places has the same
// fields and numbers in the same places, read by their digits alone.

// One bit per byte of the window at p, set where it differs from bytes.
BRELLUM_INLINE std::uint32_t differing_bytes(const char* p, const unsigned char* bytes)
{
#if defined(BRELLUM_SSE2_SCAN)
    const auto equal = [](const char* a, const unsigned char* b) {
        return static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)))));
    };
    return ~(equal(p, bytes) | (equal(p + 16, bytes + 16) << 16));
#else
    std::uint32_t differing = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t x = load_word(p + 8 * i) ^ load_word(reinterpret_cast<const char*>(bytes + 8 * i));
        // A byte's top bit is set where any of its bits is: its low seven
        // bits plus 0x7f carry into it without leaving the byte.
        const std::uint64_t top_bits = (((x & 0x7f7f7f7f7f7f7f7fu) + 0x7f7f7f7f7f7f7f7fu) | x) & 0x8080808080808080u;
        differing |= static_cast<std::uint32_t>(((top_bits >> 7) * 0x0102040810204080u) >> 56) << (8 * i);
    }
    return differing;
#endif
}

// How far past a line's first byte the template route may read: the window,
// and the eight-byte words of a number whose text starts inside it.
constexpr std::ptrdiff_t template_route_reach = 2 * word_route_reach;
static_assert((word_route_reach - 1) + exponent_word_end <= template_route_reach &&
                  (word_route_reach - 1) + high_digits_word_end <= template_route_reach,
              "the template route reads no byte beyond template_route_reach: a number starts inside the window");

inline const char* skip_white_space(const char* p, const char* end)
{
    // Bytes past the space end the run at the first test: numbers start
    // there. Below it, a bit per byte marks the tab to the carriage return
    // and the space.
    for (; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c > ' ' || ((std::uint64_t{0x100003e00} >> c) & 1u) == 0) {
            break;
        }
    }
    return p;
}

#endif
