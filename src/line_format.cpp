// SPDX-License-Identifier: MIT
// The writer's lines: time, a space, amplitude plus noise, a space, CR LF.
// Most lines take the line route whole, two fields by the fast route's
// steps (number_format_inline.h) in a few wide stores; a line it does not
// decide is written field by field by format_number.
#include "line_format.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "float_bits.h"
#include "number_format.h"
#include "number_format_inline.h"

// Where the next field starts after a field of the line route without its
// sign: past the time's field and the space; past the amplitude's field,
// the space and CR LF, where the next line starts.
constexpr int after_time_field = unsigned_field_length + 1;
constexpr int after_amplitude_field = unsigned_field_length + 3;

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
    char* const amplitude_field = time_field + after_time_field + (amplitude_bits >> 63);
    store_field(amplitude_field, amplitude.eight, line_scales.amplitude_exponent_text[amplitude.index]);
    amplitude_field[after_amplitude_field] = '-';
    return amplitude_field + after_amplitude_field;
}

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
    make_format_tables();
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

std::int64_t first_time_collision(const double* time, std::int64_t count, int digits)
{
    // Two values with one text of d digits differ by less than a unit in
    // their d-th digit, less than |x| * 10^(2 - d): only those are written
    // out and compared.
    double screen = 100.0;
    for (int d = 0; d < digits; ++d) {
        screen = screen / 10.0;
    }
    for (std::int64_t i = 0; i + 1 < count; ++i) {
        const double x = time[i];
        const double y = time[i + 1];
        if (x == y || !(std::fabs(x - y) <= std::fabs(x) * screen)) {
            continue;
        }
        char first[digits_field_limit];
        char second[digits_field_limit];
        const int length = format_number_digits(x, digits, first);
        if (length == format_number_digits(y, digits, second) &&
            std::memcmp(first, second, static_cast<std::size_t>(length)) == 0) {
            return i;
        }
    }
    return -1;
}

char* format_noisy_lines(const double* time, const double* amplitude, const double* noise, std::int32_t count,
                         char* out)
{
    make_format_tables();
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
