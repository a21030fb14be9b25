// SPDX-License-Identifier: MIT
// Differential check of the fast number routes against the exact ones, over
// random doubles, random bit patterns and random decimal texts: the format's
// fast field route and the whole-line route against the exact format, the
// scan's fast conversion against the exact one, and the scan's word route
// against the byte route, with the texts near every point where it hands
// off; and the exact conversions' two routes, the standard library's and
// our portable one, against each other and against the halfway points
// between doubles written out to 349 characters. Prints the counts and
// every mismatch (at most a few); exits 1 on any mismatch.
//
// usage: brellum_differential [MILLIONS_PER_KIND]

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <system_error>

#include "exact_line.h"
#include "float_bits.h"
#include "input_block.h"
#include "line_format.h"
#include "number_exact.h"
#include "number_format.h"
#include "number_samples.h"
#include "number_scan.h"
#include "number_text.h"
#include "pair_scan.h"

namespace {

std::mt19937_64 generator(20070418);
long long mismatches = 0;

// The eight-digit field from the shortest round-trip digits, or 0 where they
// do not decide it (a ninth digit 5 with nothing after it). Only a check of
// the reasoning that the shortest form decides: no route of the tool uses it.
int format_from_shortest(double value, char* field)
{
    char text[40];
    const double magnitude = value < 0 ? -value : value;
    const std::to_chars_result r =
        std::to_chars(text, text + sizeof text - 1, magnitude, std::chars_format::scientific);
    *r.ptr = '\0';
    char digits[17];
    int count = 0;
    const char* p = text;
    for (; p < r.ptr && *p != 'e'; ++p) {
        if (*p != '.') {
            digits[count++] = *p;
        }
    }
    int exponent = std::atoi(p + 1);
    if (count == 9 && digits[8] == '5') {
        return 0;
    }
    for (int i = count; i < 17; ++i) {
        digits[i] = '0';
    }
    if (count >= 9 && digits[8] >= '5') {
        int i = 7;
        while (i >= 0 && digits[i] == '9') {
            digits[i--] = '0';
        }
        if (i >= 0) {
            ++digits[i];
        } else {
            digits[0] = '1';
            ++exponent;
        }
    }
    char* out = field;
    if (value < 0) {
        *out++ = '-';
    }
    *out++ = digits[0];
    *out++ = '.';
    std::memcpy(out, digits + 1, 7);
    out += 7;
    const int shown = exponent < 0 ? -exponent : exponent;
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    *out++ = static_cast<char>('0' + shown / 100);
    *out++ = static_cast<char>('0' + shown / 10 % 10);
    *out++ = static_cast<char>('0' + shown % 10);
    return static_cast<int>(out - field);
}

struct format_counts {
    long long values = 0;
    long long handed_off = 0;
    long long shortest_undecided = 0;
};

void check_format(double value, format_counts* counts)
{
    if (!(value == value) || value == 0.0 || value - value != 0.0) {
        return;  // NaN, zero, infinity: handled before either route
    }
    char exact[16];
    char fast[16];
    char shortest[16];
    const int exact_length = format_number_exact(value, exact);
    const int fast_length = format_number_fast(value, fast);
    ++counts->values;
    if (fast_length == 0) {
        ++counts->handed_off;
    } else if (fast_length != exact_length || std::memcmp(fast, exact, static_cast<std::size_t>(exact_length)) != 0) {
        if (++mismatches < 10) {
            std::printf("format mismatch %a: fast %.*s exact %.*s\n", value, fast_length, fast,
                        exact_length, exact);
        }
    }
    if (((bits_of(value) >> 52) & 0x7ff) == 0) {
        return;  // the shortest-digits reasoning holds for normal doubles only
    }
    const int shortest_length = format_from_shortest(value, shortest);
    if (shortest_length == 0) {
        ++counts->shortest_undecided;
    } else if (shortest_length != exact_length ||
               std::memcmp(shortest, exact, static_cast<std::size_t>(exact_length)) != 0) {
        if (++mismatches < 10) {
            std::printf("shortest mismatch %a: %.*s exact %.*s\n", value, shortest_length, shortest,
                        exact_length, exact);
        }
    }
}

struct scan_counts {
    long long texts = 0;
};

// Both routes of the exact conversion, whichever of them the build chose,
// give the same double for the record of a text.
bool exact_routes_agree(const number_text& record)
{
    return bits_of(convert_number_portable(record)) == bits_of(convert_number_library(record));
}

void check_scan(const char* text, std::size_t length, scan_counts* counts)
{
    const char* cursor = text;
    double scanned = 0.0;
    if (scan_number(&cursor, text + length, &scanned) != number_read) {
        return;
    }
    const char* body = text;
    bool negative = false;
    if (*body == '-' || *body == '+') {
        negative = *body == '-';
        ++body;
    }
    const number_text record = recognise_number_text(body, cursor);
    const double magnitude = convert_number_exact(record);
    const double exact = negative ? -magnitude : magnitude;
    // The C library's strtod in the "C" locale rounds correctly: a reference
    // of its own for the byte route, whose record the exact route takes.
    char copy[80];
    const std::size_t used = static_cast<std::size_t>(cursor - text);
    std::memcpy(copy, text, used);
    copy[used] = '\0';
    const double nearest = std::strtod(copy, nullptr);
    ++counts->texts;
    if (bits_of(scanned) != bits_of(exact) || bits_of(scanned) != bits_of(nearest) || !exact_routes_agree(record)) {
        if (++mismatches < 10) {
            std::printf("scan mismatch %.*s: %a exact %a strtod %a, portable %a library %a\n", static_cast<int>(length),
                        text, scanned, exact, nearest, convert_number_portable(record), convert_number_library(record));
        }
    }
}

// ---------------------------------------------- the exact routes themselves

struct exact_route_counts {
    long long values = 0;
    long long ties = 0;  // exact ties: at the 17th digit, or halfway texts with every digit
};

// The 17-digit form by our portable route and by the standard library's.
void check_print(double value, exact_route_counts* counts)
{
    if (!(value == value) || value == 0.0 || value - value != 0.0) {
        return;
    }
    const seventeen_digit_form portable = seventeen_digits_portable(value);
    const seventeen_digit_form library = seventeen_digits_library(value);
    ++counts->values;
    if (std::memcmp(portable.digits, library.digits, sizeof portable.digits) != 0 ||
        portable.exponent != library.exponent) {
        if (++mismatches < 10) {
            std::printf("17-digit mismatch %a: portable %.17se%d library %.17se%d\n", value, portable.digits,
                        portable.exponent, library.digits, library.exponent);
        }
    }
}

// A double whose exact value is a tie at the 17th digit: m * 2^-k for an
// odd m < 2^53 with m * 5^k of 18 digits, the 18th of them 5. Zero where
// the drawn m and k give no such double.
double seventeen_digit_tie()
{
    const int k = 2 + static_cast<int>(generator() % 24);
    const std::uint64_t m = (generator() >> 11) | 1;
    std::uint64_t product = m;
    for (int j = 0; j < k; ++j) {
        if (product > 200000000000000000u) {
            return 0.0;  // 19 digits or more
        }
        product *= 5;
    }
    return product >= 100000000000000000u && product < 1000000000000000000u
               ? std::ldexp(static_cast<double>(m), -k)
               : 0.0;
}

// The exact decimal digits of the point halfway between the finite x >= 0
// and the next double up, (2m + 1) * 2^(e - 1) for x = m * 2^e: the digits
// (without leading zeros) and the decimal exponent of the first, worked out
// in base 10^9 as the integer (2m + 1) * 2^(e - 1) or (2m + 1) * 5^(1 - e).
std::size_t halfway_digits(double x, char* digits, int* exponent)
{
    const std::uint64_t bits = bits_of(x);
    const int biased = static_cast<int>(bits >> 52);
    const std::uint64_t m = (bits & 0xfffffffffffffu) | (biased == 0 ? 0 : std::uint64_t{1} << 52);
    const int power = (biased == 0 ? 1 : biased) - 1075 - 1;
    std::uint32_t limbs[90];  // 2^54 * 5^1075 has 769 digits
    int used = 0;
    for (std::uint64_t n = 2 * m + 1; n != 0; n /= 1000000000u) {
        limbs[used++] = static_cast<std::uint32_t>(n % 1000000000u);
    }
    for (int left = power < 0 ? -power : power; left > 0;) {
        const int step = std::min(left, 12);  // 5^12 and 2^12 keep the products in 64 bits
        std::uint64_t factor = 1;
        for (int j = 0; j < step; ++j) {
            factor *= power < 0 ? 5 : 2;
        }
        left -= step;
        std::uint64_t carry = 0;
        for (int i = 0; i < used; ++i) {
            const std::uint64_t product = limbs[i] * factor + carry;
            limbs[i] = static_cast<std::uint32_t>(product % 1000000000u);
            carry = product / 1000000000u;
        }
        for (; carry != 0; carry /= 1000000000u) {
            limbs[used++] = static_cast<std::uint32_t>(carry % 1000000000u);
        }
    }
    int length = std::snprintf(digits, 16, "%u", static_cast<unsigned>(limbs[used - 1]));
    for (int i = used - 2; i >= 0; --i) {
        length += std::snprintf(digits + length, 16, "%09u", static_cast<unsigned>(limbs[i]));
    }
    *exponent = length - 1 + (power < 0 ? power : 0);
    return static_cast<std::size_t>(length);
}

// The halfway point above a random double x written out: whole where it
// fits in a text (a tie: the neighbour with the even mantissa), cut after
// 19 or more digits (x, unless nothing non-zero was cut), or cut and its last
// digit raised by one (the double above x). Both routes must read each text
// as that double.
void check_halfway_texts(exact_route_counts* counts)
{
    const double x = from_bits(generator() >> 1);
    if (x - x != 0.0) {
        return;  // infinity or NaN
    }
    const double above = std::nextafter(x, std::numeric_limits<double>::infinity());
    char digits[800];
    int exponent = 0;
    const std::size_t length = halfway_digits(x, digits, &exponent);
    // "d.ddd...e-ddd": the digits, the point and at most five more.
    const std::size_t most = static_cast<std::size_t>(number_text_limit) - 6;
    for (int kind = 0; kind < 3; ++kind) {
        std::size_t kept = generator() % 4 == 0 ? most : 19 + static_cast<std::size_t>(generator() % 12);
        kept = std::min({kept, length, most});
        char text[number_text_limit + 1];
        text[0] = digits[0];
        text[1] = '.';
        std::memcpy(text + 2, digits + 1, kept - 1);
        bool cut_non_zero = false;
        for (std::size_t i = kept; i < length; ++i) {
            cut_non_zero = cut_non_zero || digits[i] != '0';
        }
        double expected = cut_non_zero ? x : (bits_of(x) & 1) == 0 ? x : above;
        if (kind == 2) {
            // The last digit kept, at kept, raised by one with its carries;
            // never past the first digit, which would need one more.
            std::size_t i = kept;
            while (i > 0 && (text[i] == '9' || text[i] == '.')) {
                text[i] = text[i] == '.' ? '.' : '0';
                --i;
            }
            if (text[i] == '9') {
                continue;
            }
            ++text[i];
            expected = above;
        } else if (!cut_non_zero) {
            ++counts->ties;
        }
        const std::size_t text_length =
            kept + 1 + static_cast<std::size_t>(std::snprintf(text + kept + 1, 8, "e%d", exponent));
        const number_text record = recognise_number_text(text, text + text_length);
        const double portable = convert_number_portable(record);
        const double library = convert_number_library(record);
        ++counts->values;
        if (record.stop != text + text_length || bits_of(portable) != bits_of(expected) ||
            bits_of(library) != bits_of(expected)) {
            if (++mismatches < 10) {
                std::printf("halfway text mismatch %.*s: portable %a library %a expected %a\n",
                            static_cast<int>(text_length), text, portable, library, expected);
            }
        }
    }
}


// ------------------------------------------------------ the whole line

struct line_counts {
    long long lines = 0;
    long long by_line_route = 0;  // both fields decided by the line route
};

void check_line(double time, double amplitude, line_counts* counts)
{
    // The line is written into a field of marker bytes: format_line must not
    // touch a byte past the end it returns.
    char line[64];
    std::memset(line, '#', sizeof line);
    const char* const end = format_line(time, amplitude, line);
    char expected[64];
    const std::size_t expected_length = exact_line(time, amplitude, expected);
    ++counts->lines;
    const std::size_t length = static_cast<std::size_t>(end - line);
    bool untouched = true;
    for (std::size_t i = length; i < sizeof line; ++i) {
        untouched = untouched && line[i] == '#';
    }
    // The line route alone: where it decides, the exact line and nothing
    // past it; where it does not, nothing at all.
    char fast[64];
    std::memset(fast, '#', sizeof fast);
    const char* const fast_end = format_line_fast(time, amplitude, fast);
    if (fast_end != nullptr) {
        ++counts->by_line_route;
        const std::size_t fast_length = static_cast<std::size_t>(fast_end - fast);
        untouched = untouched && fast_length == expected_length && std::memcmp(fast, expected, fast_length) == 0;
        for (std::size_t i = fast_length; i < sizeof fast; ++i) {
            untouched = untouched && fast[i] == '#';
        }
    } else {
        for (const char c : fast) {
            untouched = untouched && c == '#';
        }
    }
    if (length != expected_length || std::memcmp(line, expected, length) != 0 || !untouched) {
        if (++mismatches < 10) {
            std::printf("line mismatch %a %a: %.*s expected %.*s\n", time, amplitude, static_cast<int>(length), line,
                        static_cast<int>(expected_length), expected);
        }
    }
}

// A batch of lines as the writer makes them, amplitude plus noise, written
// over marker bytes: the exact lines one after the other, the amplitude an
// invalid sum makes written as x86's NaN, and no byte touched past the one
// after the last line.
struct batch_counts {
    long long batches = 0;
    long long lines = 0;
};

void check_batch(const double* time, const double* amplitude, const double* noise, int count, batch_counts* counts)
{
    char lines[16 * 40];
    std::memset(lines, '#', sizeof lines);
    const char* const end = format_noisy_lines(time, amplitude, noise, count, lines);
    char expected[sizeof lines];
    std::size_t expected_length = 0;
    for (int i = 0; i < count; ++i) {
        double sum = amplitude[i] + noise[i];
        if (sum != sum) {
            sum = from_bits(0xfff8000000000000u);  // x86's NaN
        }
        expected_length += exact_line(time[i], sum, expected + expected_length);
    }
    ++counts->batches;
    counts->lines += count;
    const std::size_t length = static_cast<std::size_t>(end - lines);
    bool untouched = true;
    for (std::size_t i = length + 1; i < sizeof lines; ++i) {
        untouched = untouched && lines[i] == '#';
    }
    if (length != expected_length || std::memcmp(lines, expected, length) != 0 || !untouched) {
        if (++mismatches < 10) {
            std::printf("batch mismatch, %d lines from %a %a %a: %.*s expected %.*s\n", count, time[0], amplitude[0],
                        noise[0], static_cast<int>(length), lines, static_cast<int>(expected_length), expected);
        }
    }
}

// ---------------------------------------------- the scan's word route

struct word_route_counts {
    long long texts = 0;
    long long by_words = 0;  // read by the word route; the rest handed off
};

// Bytes that may follow a number: white space, other bytes that end it, and
// bytes that continue it or make it something else.
const unsigned char followers[] = {' ', '\n', '\r', '\t', '\v', '\f', 0, 1, 0x1f, '!', 0x7f, 0x80, 0xff,
                                   ',', ';', 'x', 'e', 'E', '.', '+', '-', '0', '9', '/', ':'};


// The text, a follower and random bytes after it, placed so that the input
// ends 20 to 60 bytes after the text's start: the word route reads it or
// hands it off by the room left, and must agree with the byte route either
// way, in value, sign, outcome and where it stops.
// As in a file (in_file), the text is followed by white space and the input
// goes on far beyond it.
void check_word_route(const char* text, std::size_t length, bool in_file, word_route_counts* counts)
{
    char buffer[128];
    std::memcpy(buffer, text, length);
    for (std::size_t i = length; i < sizeof buffer; ++i) {
        buffer[i] = static_cast<char>(followers[generator() % (in_file && i == length ? 4 : sizeof followers)]);
        if (!in_file && generator() % 4 == 0) {
            buffer[i] = static_cast<char>(generator() % 256);  // any byte at all
        }
    }
    const std::size_t room = in_file ? sizeof buffer : 20 + static_cast<std::size_t>(generator() % 41);
    const char* const end = buffer + (room > length ? room : length);
    const char* by_words = buffer;
    const char* by_bytes = buffer;
    const char* whole = buffer;
    double words_value = 0.0;
    double bytes_value = 0.0;
    double whole_value = 0.0;
    const bool read_by_words = scan_number_by_words(&by_words, end, &words_value);
    const scan_outcome bytes_outcome = scan_number_by_bytes(&by_bytes, end, &bytes_value);
    const scan_outcome whole_outcome = scan_number(&whole, end, &whole_value);
    ++counts->texts;
    bool agree = whole_outcome == bytes_outcome && whole == by_bytes &&
                 (bytes_outcome == no_number || std::memcmp(&whole_value, &bytes_value, sizeof bytes_value) == 0);
    if (bytes_outcome == number_read) {
        // The short forms' shapes reach the exact routes too: long digit
        // runs, exponent markers with no digits after them.
        const char* body = buffer;
        while (is_white_space(*body)) {
            ++body;
        }
        body += *body == '-' || *body == '+' ? 1 : 0;
        agree = agree && exact_routes_agree(recognise_number_text(body, by_bytes));
    }
    if (read_by_words) {
        ++counts->by_words;
        // The word route's value is also checked against the exact conversion.
        const char* start = buffer;
        while (is_white_space(*start)) {
            ++start;
        }
        const char* body = start + (*start == '-' || *start == '+' ? 1 : 0);
        const double magnitude = convert_number_exact(recognise_number_text(body, by_words));
        const double exact = *start == '-' ? -magnitude : magnitude;
        agree = agree && bytes_outcome == number_read && by_words == by_bytes &&
                std::memcmp(&words_value, &bytes_value, sizeof bytes_value) == 0 &&
                std::memcmp(&words_value, &exact, sizeof exact) == 0;
    } else {
        agree = agree && by_words == buffer;
    }
    if (!agree && ++mismatches < 10) {
        std::printf("word route mismatch \"%.*s\" (room %zu): words %d %a, bytes %d %a\n", static_cast<int>(length), text,
                    room, read_by_words ? 1 : 0, words_value, static_cast<int>(bytes_outcome), bytes_value);
    }
}

// The pair scan over the text [*cursor, end), which it reads as the text in
// hand; *cursor moves past the pairs it read.
int scan_pairs_in_text(const char** cursor, const char* end, double* time, double* amplitude, int count)
{
    if (*cursor == end) {
        return 0;
    }
    static input_block_data text;  // read from memory alone: no block
    start_input_from_memory(&text, *cursor, static_cast<std::size_t>(end - *cursor));
    const int read = scan_pairs_by_words(&text, time, amplitude, count);
    *cursor = text.cursor;
    return read;
}

// Two texts as a line holds them, with random white space before, between
// and after them (or another follower after the second), read by the pair
// route: the second text is read from the first one's window where it lies
// in it, and where it does not, by its own. Whatever the route reads must be
// what the byte route reads, with the cursor left where the byte route
// stops; whatever it hands off must leave the cursor where it was.
void check_pair_route(const char* first, std::size_t first_length, const char* second, std::size_t second_length,
                      bool in_file, word_route_counts* counts)
{
    static const char white[] = {' ', '\t', '\n', '\v', '\f', '\r'};
    char buffer[192];
    std::size_t n = 0;
    for (int i = static_cast<int>(generator() % 3); i > 0; --i) {
        buffer[n++] = white[generator() % sizeof white];
    }
    std::memcpy(buffer + n, first, first_length);
    n += first_length;
    for (int i = 1 + static_cast<int>(generator() % 4); i > 0; --i) {
        buffer[n++] = white[generator() % sizeof white];
    }
    std::memcpy(buffer + n, second, second_length);
    n += second_length;
    for (std::size_t i = n; i < sizeof buffer; ++i) {
        buffer[i] = static_cast<char>(followers[generator() % (in_file && i == n ? 4 : sizeof followers)]);
    }
    const std::size_t room = in_file ? sizeof buffer : 20 + static_cast<std::size_t>(generator() % 81);
    const char* const end = buffer + (room > n ? room : n);
    const char* by_pairs = buffer;
    double time = 0.0;
    double amplitude = 0.0;
    const int read = scan_pairs_in_text(&by_pairs, end, &time, &amplitude, 1);
    const char* by_bytes = buffer;
    double bytes_time = 0.0;
    double bytes_amplitude = 0.0;
    const bool bytes_read = scan_number_by_bytes(&by_bytes, end, &bytes_time) == number_read &&
                            scan_number_by_bytes(&by_bytes, end, &bytes_amplitude) == number_read;
    ++counts->texts;
    bool agree = read == 0 ? by_pairs == buffer : read == 1;
    if (read == 1) {
        ++counts->by_words;
        agree = agree && bytes_read && by_pairs == by_bytes && std::memcmp(&time, &bytes_time, sizeof time) == 0 &&
                std::memcmp(&amplitude, &bytes_amplitude, sizeof amplitude) == 0;
    }
    if (!agree && ++mismatches < 10) {
        std::printf("pair route mismatch \"%.*s\" \"%.*s\" (room %zu): read %d, %a %a, bytes %a %a\n",
                    static_cast<int>(first_length), first, static_cast<int>(second_length), second, room, read, time,
                    amplitude, bytes_time, bytes_amplitude);
    }
}

// One field of a line shape: a short form, or a value as %.Nf or %.Ne writes it.
std::size_t random_field(char* text)
{
    const double value = std::pow(10.0, -6.0 + 12.0 * static_cast<double>(generator() % 1000000) / 1e6);
    const int precision = static_cast<int>(generator() % 10);
    switch (generator() % 5) {
    case 0: return random_short_form(generator, text);
    case 1:
    case 2: return static_cast<std::size_t>(std::snprintf(text, 48, "%.*f", precision, value));
    default: return static_cast<std::size_t>(std::snprintf(text, 48, generator() % 2 ? "%.*e" : "%.*E", precision, value));
    }
}

// A line of the shape with fresh digits, now and then another sign, another
// exponent sign, or one byte made another (a follower, a marker or a digit).
std::size_t vary_line(const char* shape, std::size_t length, char* line)
{
    std::memcpy(line, shape, length);
    for (std::size_t i = 0; i < length; ++i) {
        if (line[i] >= '0' && line[i] <= '9') {
            line[i] = static_cast<char>('0' + generator() % 10);
        } else if ((line[i] == '+' || line[i] == '-') && generator() % 4 == 0) {
            line[i] = line[i] == '+' ? '-' : '+';
        }
    }
    // A marker or digit mostly, as a byte that ends the numbers ends the run.
    const int change = static_cast<int>(generator() % 64);
    if (change < 8) {
        static const char others[] = ".eE+-05";
        const std::size_t at = static_cast<std::size_t>(generator() % length);
        line[at] = change == 0 ? static_cast<char>(followers[generator() % sizeof followers])
                               : others[generator() % (sizeof others - 1)];
    }
    return length;
}

// Runs of lines as a file holds them: two line shapes (with and without a
// leading minus on the amplitude, or two unrelated ones), each line of one of
// them with fresh digits and now and then one byte changed, so that the pair
// route learns templates, reads lines by them and must refuse the lines that
// differ where it matters. Every pair it reads must be the byte route's, and
// it must stop exactly where the byte route has read as many pairs.
void check_line_run(word_route_counts* counts)
{
    static const char white[] = {' ', '\t', '\n', '\v', '\f', '\r'};
    char shapes[2][128];
    std::size_t shape_lengths[2];
    for (int k = 0; k < 2; ++k) {
        std::size_t n = 0;
        if (generator() % 2) {
            shapes[k][n++] = '-';
        }
        n += random_field(shapes[k] + n);
        for (int i = 1 + static_cast<int>(generator() % 3); i > 0; --i) {
            shapes[k][n++] = white[generator() % sizeof white];
        }
        if (k == 1 && generator() % 2) {
            // The first shape with the amplitude's sign the other way.
            n = 0;
            const char* amplitude = shapes[0];
            const char* const shape_end = shapes[0] + shape_lengths[0];
            const auto is_white = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
            while (amplitude < shape_end && !is_white(*amplitude)) {
                shapes[1][n++] = *amplitude++;
            }
            while (amplitude < shape_end && is_white(*amplitude)) {
                shapes[1][n++] = *amplitude++;
            }
            if (amplitude < shape_end && *amplitude == '-') {
                ++amplitude;
            } else {
                shapes[1][n++] = '-';
            }
            const std::size_t rest = shape_lengths[0] - static_cast<std::size_t>(amplitude - shapes[0]);
            std::memcpy(shapes[1] + n, amplitude, rest);
            shape_lengths[1] = n + rest;
            break;
        }
        if (generator() % 2) {
            shapes[k][n++] = '-';
        }
        n += random_field(shapes[k] + n);
        for (int i = 1 + static_cast<int>(generator() % 3); i > 0; --i) {
            shapes[k][n++] = white[generator() % sizeof white];
        }
        shape_lengths[k] = n;
    }
    constexpr int lines = 48;
    char buffer[lines * 128 + 128];
    std::size_t n = 0;
    for (int i = 0; i < lines; ++i) {
        const int k = static_cast<int>(generator() % 2);
        n += vary_line(shapes[k], shape_lengths[k], buffer + n);
    }
    const std::size_t tail = static_cast<std::size_t>(generator() % 80);
    for (std::size_t i = 0; i < tail; ++i) {
        buffer[n++] = static_cast<char>(followers[generator() % sizeof followers]);
    }
    const char* const end = buffer + n;
    // As the reader does: runs of pairs by the pair route, and each pair it
    // hands off by the byte route, until the byte route finds no pair.
    const char* by_pairs = buffer;
    const char* by_bytes = buffer;
    double times[lines + 1];
    double amplitudes[lines + 1];
    int total = 0;
    int handed_off = 0;
    bool agree = true;
    for (bool more = true; more && agree;) {
        const int read = scan_pairs_in_text(&by_pairs, end, times, amplitudes, lines + 1);
        total += read;
        for (int i = 0; i <= read && agree; ++i) {
            const char* const by_start = by_bytes;
            double time = 0.0;
            double amplitude = 0.0;
            const bool pair = scan_number_by_bytes(&by_bytes, end, &time) == number_read &&
                              scan_number_by_bytes(&by_bytes, end, &amplitude) == number_read;
            if (i == read) {
                // The pair route must have stopped where the byte route has
                // read as many pairs. The pair it handed off is read the
                // careful way, and the run goes on after it.
                agree = by_pairs == by_start;
                if (!agree && ++mismatches < 10) {
                    std::printf("line run stopped at byte %td, the byte route at %td\n", by_pairs - buffer,
                                by_start - buffer);
                }
                more = pair;
                handed_off += pair ? 1 : 0;
                by_pairs = by_bytes;
                break;
            }
            agree = pair && std::memcmp(&time, &times[i], sizeof time) == 0 &&
                    std::memcmp(&amplitude, &amplitudes[i], sizeof amplitude) == 0;
            if (!agree && ++mismatches < 10) {
                std::printf("line run mismatch at pair %d: %a %a, bytes %a %a\n", i, times[i], amplitudes[i], time,
                            amplitude);
            }
        }
    }
    counts->texts += total + handed_off;
    counts->by_words += total;
}

}  // namespace

int main(int argc, char** argv)
{
    const long long millions = argc > 1 ? std::atoll(argv[1]) : 10;
    const long long per_kind = millions * 1000000;
    format_counts random_bits;
    format_counts log_uniform;
    format_counts decimal_values;
    scan_counts decimal_texts;
    scan_counts printed_doubles;
    line_counts lines;
    batch_counts batches;
    word_route_counts short_forms;
    word_route_counts file_texts;
    word_route_counts pair_texts;
    word_route_counts line_runs;
    exact_route_counts printed_forms;
    exact_route_counts halfway_texts;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    char text[64];
    // Lines at the edges of the line route: each power of ten a normal
    // double reaches, where the decimal exponent changes, and each value
    // whose eight digits round up to the next power, with the doubles on
    // both sides; the ends of the normal range.
    // Also the doubles around a few halfway points of the eighth digit, at
    // every scale: the line route's margin test on both sides.
    for (int s = -308; s <= 308; ++s) {
        for (const char* form : {"1e%d", "9.99999995e%d", "9.9999999499999999e%d", "1.00000005e%d",
                                 "1.23456785e%d", "5.00000005e%d", "9.87654325e%d"}) {
            const int written = std::snprintf(text, sizeof text, form, s);
            const char* cursor = text;
            double value = 0.0;
            scan_number(&cursor, text + written, &value);
            double near = value;
            for (int step = 0; step < 4; ++step) {
                near = std::nextafter(near, 0.0);
            }
            for (int step = 0; step < 9; ++step) {
                check_line(near, -near, &lines);
                check_line(-near, near, &lines);
                near = std::nextafter(near, 1e300);
            }
        }
    }
    for (const double edge : {0x1p-1022, std::nextafter(0x1p-1022, 0.0), std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::denorm_min()}) {
        check_line(edge, edge, &lines);
    }
    for (long long i = 0; i < per_kind; ++i) {
        // Any bit pattern: every exponent, denormals, both signs.
        const double any = from_bits(generator());
        check_format(any, &random_bits);
        // Magnitudes from 1e-12 to 1e12, the range of measured records.
        const double spread = std::pow(10.0, -12.0 + 24.0 * unit(generator));
        check_format(generator() % 2 ? spread : -spread, &log_uniform);
        // The double nearest a decimal of 9 to 17 digits, many of them ending
        // in a 5 as the ninth digit: the values near halfway points.
        const std::size_t length = random_decimal_text(generator, text);
        check_scan(text, length, &decimal_texts);
        const char* cursor = text;
        double parsed = 0.0;
        scan_number(&cursor, text + length, &parsed);
        check_format(parsed, &decimal_values);
        char halfway[40];
        const int digits9 = 9 + static_cast<int>(generator() % 9);
        int h = std::snprintf(halfway, 8, "%d.", 1 + static_cast<int>(generator() % 9));
        for (int d = 1; d < digits9; ++d) {
            halfway[h++] = static_cast<char>(d == 8 ? '5' : d > 8 && generator() % 3 != 0 ? '0' : '0' + generator() % 10);
        }
        h += std::snprintf(halfway + h, 8, "e%d", static_cast<int>(generator() % 61) - 30);
        cursor = halfway;
        scan_number(&cursor, halfway + h, &parsed);
        check_format(parsed, &decimal_values);
        // The exact routes: the 17 digits of the values above, a denormal
        // and a tie at the 17th digit; halfway points written out.
        check_print(any, &printed_forms);
        check_print(spread, &printed_forms);
        check_print(parsed, &printed_forms);
        check_print(from_bits(generator() & 0xfffffffffffffu), &printed_forms);
        const double tie = seventeen_digit_tie();
        if (tie != 0.0) {
            ++printed_forms.ties;
            check_print(tie, &printed_forms);
        }
        if (i % 4 == 0) {
            check_halfway_texts(&halfway_texts);
        }
        // Lines of the values above, and of a value and a special one.
        check_line(spread, any, &lines);
        check_line(parsed, generator() % 2 ? spread : -spread, &lines);
        const double specials[] = {0.0, -0.0, std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(), from_bits(0xfff8000000000000u),
                                   from_bits(0x7ff8000000000000u), from_bits(1), 0x1p-1022};
        check_line(specials[generator() % 8], parsed, &lines);
        // A batch of up to 16 lines, a few of them with a special value in
        // either column or an invalid sum, so that both routes alternate.
        {
            double times[16];
            double amplitudes[16];
            double noise[16];
            const int count = 1 + static_cast<int>(generator() % 16);
            for (int k = 0; k < count; ++k) {
                const double magnitude = std::pow(10.0, -12.0 + 24.0 * unit(generator));
                times[k] = generator() % 2 ? magnitude : -magnitude;
                amplitudes[k] = std::pow(10.0, -6.0 + 12.0 * unit(generator));
                amplitudes[k] = generator() % 2 ? amplitudes[k] : -amplitudes[k];
                noise[k] = generator() % 2 ? (unit(generator) - 0.5) * amplitudes[k] : from_bits(generator());
                switch (generator() % 16) {
                case 0: times[k] = specials[generator() % 8]; break;
                case 1: amplitudes[k] = specials[generator() % 8]; break;
                case 2: noise[k] = -amplitudes[k]; break;  // a zero sum
                case 3:
                    amplitudes[k] = specials[2 + generator() % 2];
                    noise[k] = -amplitudes[k];  // infinity less infinity
                    break;
                default: break;
                }
            }
            check_batch(times, amplitudes, noise, count, &batches);
        }
        // The word route: shapes around its limits, and the texts a file
        // holds (the decimal texts above, and values written as %.6f,
        // %.9e and the tool's own fields).
        check_word_route(text, random_short_form(generator, text), false, &short_forms);
        check_word_route(text, length, false, &short_forms);
        check_word_route(text, length, true, &file_texts);
        const int written = std::snprintf(text, sizeof text, generator() % 2 ? "%.6f" : "%.9e",
                                          generator() % 2 ? spread : -spread);
        check_word_route(text, static_cast<std::size_t>(written), true, &file_texts);
        check_word_route(text, static_cast<std::size_t>(format_number(parsed, text)), true, &file_texts);
        // Pairs: the tool's fields, the short forms and their neighbours.
        char other[64];
        const std::size_t other_length = static_cast<std::size_t>(format_number(spread, other));
        const std::size_t text_length =
            generator() % 2 ? random_short_form(generator, text) : static_cast<std::size_t>(format_number(any, text));
        check_pair_route(other, other_length, text, text_length, generator() % 2 == 0, &pair_texts);
        check_pair_route(text, text_length, other, other_length, generator() % 2 == 0, &pair_texts);
        const std::size_t short_length = random_short_form(generator, other);
        check_pair_route(text, text_length, other, short_length, generator() % 2 == 0, &pair_texts);
        if (i % 32 == 0) {
            check_line_run(&line_runs);
        }
        // A double printed shortest and with 17 digits, read back.
        const double printed = from_bits(generator());
        if (printed - printed == 0.0) {
            std::to_chars_result r = std::to_chars(text, text + sizeof text, printed);
            check_scan(text, static_cast<std::size_t>(r.ptr - text), &printed_doubles);
            r = std::to_chars(text, text + sizeof text, spread, std::chars_format::fixed);
            if (r.ec == std::errc()) {
                check_scan(text, static_cast<std::size_t>(r.ptr - text), &printed_doubles);
            }
        }
    }
    std::printf("format, random bit patterns: %lld values, %lld handed off, shortest undecided %lld\n",
                random_bits.values, random_bits.handed_off, random_bits.shortest_undecided);
    std::printf("format, 1e-12 to 1e12:       %lld values, %lld handed off, shortest undecided %lld\n",
                log_uniform.values, log_uniform.handed_off, log_uniform.shortest_undecided);
    std::printf("format, decimal values:      %lld values, %lld handed off, shortest undecided %lld\n",
                decimal_values.values, decimal_values.handed_off, decimal_values.shortest_undecided);
    std::printf("scan, decimal texts:         %lld texts\n", decimal_texts.texts);
    std::printf("scan, printed doubles:       %lld texts\n", printed_doubles.texts);
    std::printf("format, whole lines:         %lld lines, %lld decided by the line route\n", lines.lines,
                lines.by_line_route);
    std::printf("format, batches of lines:    %lld batches, %lld lines\n", batches.batches, batches.lines);
    std::printf("scan, word route, near limits: %lld texts, %lld read by words\n", short_forms.texts,
                short_forms.by_words);
    std::printf("scan, word route, in files:  %lld texts, %lld read by words\n", file_texts.texts,
                file_texts.by_words);
    std::printf("scan, pair route:            %lld pairs, %lld read by words\n", pair_texts.texts,
                pair_texts.by_words);
    std::printf("scan, runs of lines:         %lld pairs, %lld read by the pair route\n", line_runs.texts,
                line_runs.by_words);
    std::printf("exact, 17 digits, portable and library: %lld values, %lld of them ties\n", printed_forms.values,
                printed_forms.ties);
    std::printf("exact, halfway texts, portable and library: %lld texts, %lld of them ties\n", halfway_texts.values,
                halfway_texts.ties);
    std::printf("mismatches: %lld\n", mismatches);
    return mismatches == 0 ? 0 : 1;
}
