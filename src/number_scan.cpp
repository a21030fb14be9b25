#include "number_scan.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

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

static bool is_digit(char c)
{
    return c >= '0' && c <= '9';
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

// One multiplication or division by an exact power of ten: for a mantissa
// of at most 2^53, a double exactly, and a power of at most 22 either way,
// rounded once, it gives the nearest double. A zero mantissa gives zero
// whatever the power, so that it is tested only where the power is out of
// reach. False hands the text to the exact route.
static BRELLUM_INLINE bool scale_by_power_of_ten(std::uint64_t mantissa, int power, double* value)
{
    // Every caller's mantissa is at most 2^53, so the signed conversion is
    // exact; the unsigned one would, on 32-bit x86, add 2^64 on the x87 unit.
    const double m = static_cast<double>(static_cast<std::int64_t>(mantissa));
    if (power >= 0 && power <= 22) {
        *value = m * exact_powers_of_ten[power];
        return true;
    }
    if (power < 0 && power >= -22) {
        *value = m / exact_powers_of_ten[-power];
        return true;
    }
    if (mantissa == 0) {
        *value = 0.0;  // all digits zero: zero whatever the exponent
        return true;
    }
    return false;
}

// The fast route: a mantissa of at most 2^53 and a power of ten of at most
// 22, as scale_by_power_of_ten. False hands the text to the exact route.
static BRELLUM_INLINE bool convert_digits_fast(const number_digits& digits, double* value)
{
    if (digits.significant_digits > fast_digit_limit || digits.mantissa > exact_mantissa_limit) {
        return false;
    }
    return scale_by_power_of_ten(digits.mantissa, digits.exponent - digits.fraction_digits, value);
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

// The digits of the number text [text, end), as scan_number consumed it.
static number_digits gather_digits(const char* text, const char* end)
{
    number_digits digits{0, 0, 0, 0};
    const char* p = text;
    for (; p < end && is_digit(*p); ++p) {
        take_digit(&digits, *p);
    }
    if (p < end && *p == '.') {
        const char* fraction = ++p;
        for (; p < end && is_digit(*p); ++p) {
            take_digit(&digits, *p);
        }
        digits.fraction_digits = static_cast<int>(p - fraction);
    }
    if (p < end) {
        ++p;  // the 'e'
        const bool negative_exponent = p < end && *p == '-';
        if (p < end && (*p == '+' || *p == '-')) {
            ++p;
        }
        for (; p < end; ++p) {
            if (digits.exponent < 1000000) {
                digits.exponent = digits.exponent * 10 + (*p - '0');
            }
        }
        if (negative_exponent) {
            digits.exponent = -digits.exponent;
        }
    }
    return digits;
}

double convert_number_exact(const char* text, const char* end)
{
    // The one-operation case first, in double arithmetic: on 32-bit x86 the
    // standard library's conversion does that case on the x87 unit, which
    // rounds twice and misses the nearest double now and then.
    const number_digits digits = gather_digits(text, end);
    double value = 0.0;
    if (convert_digits_fast(digits, &value)) {
        return value;
    }
    // from_chars stops before a dangling exponent marker ("5e", "5e+"), which
    // counts as exponent 0 anyway.
    const std::from_chars_result result = std::from_chars(text, end, value);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone then: decide between overflow and
        // underflow from the decimal exponent of the first non-zero digit.
        // The digits are not all zero (zero is never out of range), so the
        // value lies in [10^(e-1), 10^e) for this e, and only an e above zero
        // can overflow.
        const int leading_place = digits.significant_digits - digits.fraction_digits + digits.exponent;
        value = leading_place > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return value;
}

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

// The eight bytes at p as a number, the first byte in the lowest eight bits.
static inline std::uint64_t load_word(const char* p)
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
static inline int trailing_zero_bits(std::uint32_t word)
{
#if defined(__GNUC__)
    return __builtin_ctz(word);
#else
    int count = 0;
    while ((word & 1u) == 0) {
        word >>= 1;
        ++count;
    }
    return count;
#endif
}

#if !defined(BRELLUM_SSE2_SCAN)
// One bit per byte of word, bit i set where byte i is not a digit.
static inline std::uint32_t non_digit_bits(std::uint64_t word)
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
static inline std::uint32_t stopper_bits(std::uint64_t word)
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

static BRELLUM_INLINE text_masks classify_bytes(const char* p)
{
    text_masks masks{};
#if defined(BRELLUM_SSE2_SCAN)
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    // Signed byte compares: bytes from 0x80 on are below every bound.
    const auto digits = [](__m128i bytes) {
        return _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)),
                                               _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1))));
    };
    const auto stoppers = [](__m128i bytes) {
        return _mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8(' ' + 1)));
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

// The value of the first count (0 to 8) bytes of word, all digits.
static BRELLUM_INLINE std::uint64_t run_value(std::uint64_t word, int count)
{
    // Taking '0' from every byte borrows only into a byte above a non-digit,
    // and those bytes are shifted out: the run moves to the top of the word,
    // below it zeros, so that it reads as eight digits with leading zeros.
    // (Two shifts, as a shift by 64 is not defined.)
    std::uint64_t digits = word - 0x3030303030303030u;
    const int half_gap = 4 * (8 - count);
    digits = (digits << half_gap) << half_gap;
    // Pairs, then fours, then all eight: each step multiplies the higher
    // place by its weight and adds the lower in the same multiply, without
    // a carry between the lanes.
    digits = digits * 10 + (digits >> 8);
    digits = ((digits & 0x000000ff000000ffu) * (100 + (std::uint64_t{1000000} << 32)) +
              ((digits >> 16) & 0x000000ff000000ffu) * (1 + (std::uint64_t{10000} << 32))) >> 32;
    return digits;
}

static const std::uint64_t whole_powers_of_ten[9] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Reads the text [text, text + length), where text is the first character
// after the sign, not_digit marks the bytes from text on that are not digits
// (at length at the latest) and at least 32 bytes follow text. True when the whole text is a short
// form: [digits][.digits][e[+-]digits] with at most 7 digits before the
// point, 1 to 16 digits in all and one to three in the exponent, or no
// exponent part. Then *magnitude is its value (exact, or from
// convert_number_exact). False for every other text, which the byte route
// reads again.
static BRELLUM_INLINE bool read_short_form(const char* text, std::uint32_t not_digit, int length, double* magnitude)
{
    // not_digit has a bit set at length at the latest: a byte that ends a
    // text is not a digit.
    const int integer_digits = trailing_zero_bits(not_digit);
    if (integer_digits > 7) {
        return false;
    }
    const bool has_point = text[integer_digits] == '.';
    int end = integer_digits;  // where the digits and the point end
    int digit_count = integer_digits;
    if (has_point) {
        end = trailing_zero_bits(not_digit & (not_digit - 1));
        digit_count = end - 1;
    }
    if (digit_count == 0 || digit_count > 16) {
        return false;
    }
    const std::uint64_t first = load_word(text);
    const std::uint64_t second = load_word(text + 8);
    std::uint64_t low = first;
    if (has_point) {
        // The digits closed up over the point: bytes below it stay, bytes
        // above it move down one.
        const std::uint64_t below_point = (std::uint64_t{1} << (8 * integer_digits)) - 1;
        low = (first & below_point) | (((first >> 8) | (second << 56)) & ~below_point);
    }
    // Most texts have eight digits or fewer: the second word is read only
    // for the others.
    std::uint64_t mantissa = 0;
    if (digit_count <= 8) {
        mantissa = run_value(low, digit_count);
    } else {
        const std::uint64_t high = has_point ? (second >> 8) | (load_word(text + 16) << 56) : second;
        const int high_count = digit_count - 8;
        mantissa = run_value(low, 8) * whole_powers_of_ten[high_count] + run_value(high, high_count);
    }
    int exponent = 0;
    if (end != length) {
        if ((text[end] | 0x20) != 'e') {
            return false;
        }
        const int digits_start = end + 1 + (text[end + 1] == '-' || text[end + 1] == '+' ? 1 : 0);
        const int exponent_digits = length - digits_start;
        if (exponent_digits < 1 || exponent_digits > 3 ||
            trailing_zero_bits(not_digit >> digits_start) != exponent_digits) {
            return false;  // a dangling marker, a long exponent or other bytes
        }
        // The one to three digits moved up to end at the third byte, the
        // bytes after them shifted out of the low three.
        const std::uint64_t aligned = (load_word(text + digits_start) - 0x303030u) << (8 * (3 - exponent_digits));
        const int magnitude_of_exponent = static_cast<int>((aligned & 0xffu) * 100 + ((aligned >> 8) & 0xffu) * 10 +
                                                           ((aligned >> 16) & 0xffu));
        // Negated without a branch: the sign of an exponent varies from
        // number to number.
        const int flip = -static_cast<int>(text[end + 1] == '-');
        exponent = (magnitude_of_exponent ^ flip) - flip;
    }
    // Fifteen digits stay below 10^15 < 2^53: only longer mantissas are
    // tested against it.
    if ((digit_count > 15 && mantissa > exact_mantissa_limit) ||
        !scale_by_power_of_ten(mantissa, exponent - (digit_count - integer_digits), magnitude)) {
        *magnitude = convert_number_exact(text, text + length);
    }
    return true;
}

// ------------------------------------------------------------ the scan

// The word route on the text at p, with its masks: true, with *stop and
// *value set, when it read the number; false, with nothing set, where it
// hands the text to the byte route. The masks may be those of a window that
// started before p, shifted down: bytes past that window read as digits that
// do not end a text, and a text that ends inside the window is read from
// the mask bits up to its end alone.
static BRELLUM_INLINE bool scan_masked_words(const char* p, text_masks masks, const char** stop, double* value)
{
    if (masks.stopper == 0) {
        return false;
    }
    // Where the text ends comes from the masks alone, so that the scan of
    // the next number waits for nothing else; the number must end exactly
    // there. The sign is taken without a branch, as it varies from number to
    // number.
    const int length = trailing_zero_bits(masks.stopper);
    const bool negative = *p == '-';
    const int sign_length = negative || *p == '+' ? 1 : 0;
    double magnitude = 0.0;
    if (!read_short_form(p + sign_length, masks.not_digit >> sign_length, length - sign_length, &magnitude)) {
        return false;
    }
    *stop = p + length;
    // Negated by its sign bit, again without a branch.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    bits ^= std::uint64_t{negative} << 63;
    std::memcpy(value, &bits, sizeof bits);
    return true;
}

// The word route on the text at p, where no white space comes first, as
// scan_masked_words.
static BRELLUM_INLINE bool scan_words(const char* p, const char* end, const char** stop, double* value)
{
    if (end - p <= word_route_reach) {
        return false;  // too near the end of the input: room for the sign too
    }
    return scan_masked_words(p, classify_bytes(p), stop, value);
}

static const char* skip_white_space(const char* p, const char* end)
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

// The byte route from p, past any white space; kept out of line, so that
// the word route's registers stay free.
BRELLUM_NOINLINE static scan_outcome scan_bytes(const char** cursor, const char* p, const char* end, double* value);

scan_outcome scan_number(const char** cursor, const char* end, double* value)
{
    const char* const p = skip_white_space(*cursor, end);
    if (scan_words(p, end, cursor, value)) {
        return number_read;
    }
    return scan_bytes(cursor, p, end, value);
}

bool scan_number_by_words(const char** cursor, const char* end, double* value)
{
    return scan_words(skip_white_space(*cursor, end), end, cursor, value);
}

int scan_pairs_by_words(const char** cursor, const char* end, double* time, double* amplitude, int count)
{
    // The cursor stays in a register for the whole run of pairs: each
    // number's scan starts where the last one stopped, and that chain is
    // what the reading waits on.
    const char* p = *cursor;
    int read = 0;
    while (read < count) {
        const char* stop = nullptr;
        double time_value = 0.0;
        double amplitude_value = 0.0;
        // A line's two numbers often lie in the 32 bytes from the first:
        // then the amplitude is read from the time's masks, shifted down to
        // where it starts, and only the time's bytes are classified.
        const char* const time_text = skip_white_space(p, end);
        if (end - time_text <= word_route_reach) {
            break;
        }
        const text_masks time_masks = classify_bytes(time_text);
        if (!scan_masked_words(time_text, time_masks, &stop, &time_value)) {
            break;
        }
        const char* const amplitude_text = skip_white_space(stop, end);
        if (end - amplitude_text <= word_route_reach) {
            break;
        }
        const std::ptrdiff_t offset = amplitude_text - time_text;  // 1 or more
        const std::uint32_t stopper_after = offset < 32 ? time_masks.stopper >> offset : 0;
        const text_masks amplitude_masks = stopper_after != 0
                                               ? text_masks{time_masks.not_digit >> offset, stopper_after}
                                               : classify_bytes(amplitude_text);
        if (!scan_masked_words(amplitude_text, amplitude_masks, &stop, &amplitude_value)) {
            break;
        }
        time[read] = time_value;
        amplitude[read] = amplitude_value;
        ++read;
        p = stop;
    }
    *cursor = p;
    return read;
}

scan_outcome scan_number_by_bytes(const char** cursor, const char* end, double* value)
{
    return scan_bytes(cursor, skip_white_space(*cursor, end), end, value);
}

static scan_outcome scan_bytes(const char** cursor, const char* p, const char* end, double* value)
{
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
