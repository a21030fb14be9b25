// SPDX-License-Identifier: MIT
// libbrellum: the noise steps, the checked reading and the number format on
// the caller's arrays, behind the C interface of brellum/brellum.h. Nothing
// here is written after it is built: the noise tables are built once, by the
// first call that needs them, and the format tables likewise
// (make_format_tables); every other datum lives on the caller's stack or in
// the caller's arrays. The tools' shared data is no part of the library.
#include <brellum/brellum.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "checked_reading.h"
#include "float_bits.h"
#include "input_mistake_words.h"
#include "layout_state.h"
#include "line_format.h"
#include "noise_steps.h"
#include "number_format.h"
#include "pair_scan.h"
#include "record_options.h"
#include "shared_data.h"
#include "snr_factor.h"

#ifndef BRELLUM_VERSION
#error "BRELLUM_VERSION is the project's version, given by the build"
#endif

static_assert(BRELLUM_MAX_POINTS == max_points, "the library's limit is the tools'");
static_assert(BRELLUM_LAST_REALISATION == last_realisation, "the library's realisations are brellum-batch's");
static_assert(BRELLUM_VALUE_TEXT_LIMIT == number_field_limit, "a value's text is a field of the tools' lines");
static_assert(BRELLUM_LINE_TEXT_LIMIT == line_limit, "a line is the tools' line");

// ------------------------------------------------------------ statuses

const char* brellum_version(void)
{
    return BRELLUM_VERSION;
}

const char* brellum_status_text(std::int32_t status)
{
    switch (status) {
    case BRELLUM_OK:
        return "success";
    case BRELLUM_WARNING_NO_SPREAD:
        return "the raw noise has no spread over these points: they are given without noise";
    case BRELLUM_ERROR_NULL:
        return "a null pointer where an array or a result is needed";
    case BRELLUM_ERROR_POINT_COUNT:
        static_assert(BRELLUM_MAX_POINTS == 5000000, "the text quotes BRELLUM_MAX_POINTS");
        return "the count of points is below 0 or above 5,000,000";
    case BRELLUM_ERROR_REALISATION:
        static_assert(BRELLUM_LAST_REALISATION == 428, "the text quotes BRELLUM_LAST_REALISATION");
        return "the realisation is outside 0 to 428";
    case BRELLUM_ERROR_NOT_FINITE:
        return "the standard deviation or the relative factor is not finite";
    case BRELLUM_ERROR_NO_POINTS:
        return "no points";
    case BRELLUM_ERROR_ROOT_MEAN_SQUARE:
        return "the root mean square of the amplitudes is 0 or not finite, or the factor times it is not finite";
    case BRELLUM_ERROR_INPUT:
        return "the bytes are not a record that these options read";
    case BRELLUM_ERROR_TOO_SMALL:
        return "the arrays or the text given are too small";
    case BRELLUM_ERROR_DIGITS:
        return "that count of significant digits is not taken";
    case BRELLUM_ERROR_MEMORY:
        return "the memory cannot be had";
    case BRELLUM_ERROR_NOISE_NOT_FINITE:
        return "at this standard deviation the noise, or a noisy value, would not be finite";
    case BRELLUM_ERROR_NOT_A_NUMBER:
        return "an amplitude is not a number";
    case BRELLUM_ERROR_OPTIONS:
        return "options that brellum-batch would refuse";
    case BRELLUM_ERROR_STANDARD_DEVIATION:
        return "the standard deviation of the amplitudes is 0 or not finite, or the factor times it is not finite";
    case BRELLUM_WARNINGS:
        return "done, with warnings in the report";
    default:
        return "unknown status";
    }
}

// ------------------------------------------------------------ the noise

static std::int32_t check_noise_request(std::int64_t n, double sigma, std::int32_t realisation)
{
    if (n < 0 || n > max_points) {
        return BRELLUM_ERROR_POINT_COUNT;
    }
    if (realisation < 0 || realisation > last_realisation) {
        return BRELLUM_ERROR_REALISATION;
    }
    if (!std::isfinite(sigma)) {
        return BRELLUM_ERROR_NOT_FINITE;
    }
    return BRELLUM_OK;
}

// Seeded noise takes every realisation a 32-bit word holds, and channels
// of any length a count holds.
static_assert(BRELLUM_SEEDED_MAX_POINTS == seeded_value_limit, "the library's seeded channels are brellum-batch's");
static_assert(BRELLUM_LAST_SEEDED_REALISATION == last_seeded_realisation, "a realisation is a uint32_t");

static std::int32_t check_seeded_request(std::int64_t n, double sigma)
{
    if (n < 0 || n > seeded_value_limit) {
        return BRELLUM_ERROR_POINT_COUNT;
    }
    if (!std::isfinite(sigma)) {
        return BRELLUM_ERROR_NOT_FINITE;
    }
    return BRELLUM_OK;
}

static noise_stream stream_of_classic(std::int32_t realisation)
{
    return classic_stream(realisation_start_state(realisation));
}

// The noise of the stream, its request checked.
static std::int32_t noise_of_stream(std::int64_t n, double sigma, const noise_stream& stream, double* noise)
{
    if (n == 0) {
        return BRELLUM_OK;
    }
    if (noise == nullptr) {
        return BRELLUM_ERROR_NULL;
    }
    noise_statistics_data statistics{};
    switch (make_channel_noise(shared_noise_tables(), stream, sigma, nullptr, 0.0, noise,
                               static_cast<std::int32_t>(n), &statistics)) {
    case noise_made:
        return BRELLUM_OK;
    case noise_without_spread:
        return BRELLUM_WARNING_NO_SPREAD;
    case noise_not_finite:
        break;
    }
    for (std::int64_t i = 0; i < n; ++i) {
        noise[i] = 0.0;
    }
    return BRELLUM_ERROR_NOISE_NOT_FINITE;
}

std::int32_t brellum_noise(std::int64_t n, double sigma, std::int32_t realisation, double* noise)
{
    const std::int32_t refused = check_noise_request(n, sigma, realisation);
    return refused != BRELLUM_OK ? refused : noise_of_stream(n, sigma, stream_of_classic(realisation), noise);
}

std::int32_t brellum_seeded_noise(std::int64_t n, double sigma, std::uint64_t seed, std::uint32_t realisation,
                                  std::uint32_t channel, double* noise)
{
    const std::int32_t refused = check_seeded_request(n, sigma);
    return refused != BRELLUM_OK ? refused
                                 : noise_of_stream(n, sigma, seeded_stream(seed, realisation, channel), noise);
}

// Over the amplitudes: whether one is a NaN, and the largest finite
// magnitude.
static bool any_not_a_number(const double* values, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i) {
        if (std::isnan(values[i])) {
            return true;
        }
    }
    return false;
}

// The noise is made a piece at a time on the stack (noise_piece below): the
// check that it stays finite where it is added to the amplitudes, from the
// raw values' extremes (a rounded difference grows with its operands, so
// the largest noise in magnitude is that of the lowest or the highest raw
// value) and, only where that and the amplitudes leave a doubt, by drawing
// the noise once more and adding it point by point.
static bool noise_stays_finite_when_added(const double* magnitude_of_draw, const noise_stream& stream,
                                          const double* amplitude, std::int32_t count,
                                          const noise_statistics_data& statistics, double factor, double lowest,
                                          double highest);

// The noise is made a piece at a time on the stack, twice over: the first
// pass draws the raw noise for its sums, the second draws it again, scales
// it and adds it. So noisy may be the amplitudes themselves, and nothing is
// allocated; the draws cost little beside the pass over the arrays.
constexpr std::int32_t noise_piece = 1024;

static std::int32_t add_noise_of_stream(const double* amplitude, std::int64_t n, double sigma,
                                        const noise_stream& stream, double* noisy)
{
    if (n == 0) {
        return BRELLUM_OK;
    }
    if (amplitude == nullptr || noisy == nullptr) {
        return BRELLUM_ERROR_NULL;
    }
    const std::int32_t count = static_cast<std::int32_t>(n);
    if (any_not_a_number(amplitude, n)) {
        return BRELLUM_ERROR_NOT_A_NUMBER;
    }
    const double* const magnitude_of_draw = shared_noise_tables().magnitude_of_draw;
    double piece[noise_piece];
    noise_statistics_data statistics{};
    // The smallest and the largest raw value: the noise is largest in
    // magnitude at one of them.
    double lowest = 0.0;
    double highest = 0.0;
    noise_cursor cursor = cursor_at_start(stream);
    for (std::int32_t first = 0; first < count; first += noise_piece) {
        const std::int32_t size = count - first < noise_piece ? count - first : noise_piece;
        draw_stream_noise_values(magnitude_of_draw, &cursor, piece, size, &statistics.raw_sum,
                                 &statistics.raw_square_sum);
        for (std::int32_t i = 0; i < size; ++i) {
            lowest = piece[i] < lowest ? piece[i] : lowest;
            highest = piece[i] > highest ? piece[i] : highest;
        }
    }
    double factor = 0.0;
    const bool spread = settle_noise_scale(&statistics, count, sigma, &factor);
    if (spread && !noise_stays_finite_when_added(magnitude_of_draw, stream, amplitude, count, statistics, factor,
                                                 lowest, highest)) {
        return BRELLUM_ERROR_NOISE_NOT_FINITE;
    }
    cursor = cursor_at_start(stream);
    for (std::int32_t first = 0; first < count; first += noise_piece) {
        const std::int32_t size = count - first < noise_piece ? count - first : noise_piece;
        if (spread) {
            double sum = 0.0;
            double square_sum = 0.0;
            draw_stream_noise_values(magnitude_of_draw, &cursor, piece, size, &sum, &square_sum);
            scale_noise_values(piece, size, statistics.raw_mean, factor);
        } else {
            std::memset(piece, 0, sizeof piece);
        }
        // The sum as the tools' writer makes it, amplitude first.
        for (std::int32_t i = 0; i < size; ++i) {
            noisy[first + i] = with_x86_nan(amplitude[first + i] + piece[i]);
        }
    }
    return spread ? BRELLUM_OK : BRELLUM_WARNING_NO_SPREAD;
}

std::int32_t brellum_add_noise(const double* amplitude, std::int64_t n, double sigma, std::int32_t realisation,
                               double* noisy)
{
    const std::int32_t refused = check_noise_request(n, sigma, realisation);
    return refused != BRELLUM_OK ? refused
                                 : add_noise_of_stream(amplitude, n, sigma, stream_of_classic(realisation), noisy);
}

std::int32_t brellum_seeded_add_noise(const double* amplitude, std::int64_t n, double sigma, std::uint64_t seed,
                                      std::uint32_t realisation, std::uint32_t channel, double* noisy)
{
    const std::int32_t refused = check_seeded_request(n, sigma);
    return refused != BRELLUM_OK
               ? refused
               : add_noise_of_stream(amplitude, n, sigma, seeded_stream(seed, realisation, channel), noisy);
}

static bool noise_stays_finite_when_added(const double* magnitude_of_draw, const noise_stream& stream,
                                          const double* amplitude, std::int32_t count,
                                          const noise_statistics_data& statistics, double factor, double lowest,
                                          double highest)
{
    const double mean = statistics.raw_mean;
    const double farthest = highest - mean > mean - lowest ? highest - mean : mean - lowest;
    if (!std::isfinite(farthest * factor)) {
        return false;
    }
    if (noise_certainly_finite(factor, largest_finite_magnitude(amplitude, count))) {
        return true;
    }
    double piece[noise_piece];
    noise_cursor cursor = cursor_at_start(stream);
    for (std::int32_t first = 0; first < count; first += noise_piece) {
        const std::int32_t size = count - first < noise_piece ? count - first : noise_piece;
        double sum = 0.0;
        double square_sum = 0.0;
        draw_stream_noise_values(magnitude_of_draw, &cursor, piece, size, &sum, &square_sum);
        if (!noise_stays_finite(piece, amplitude + first, size, mean, factor)) {
            return false;
        }
    }
    return true;
}

static std::int32_t largest_sigma_of_stream(const double* amplitude, std::int64_t n, double sign,
                                            const noise_stream& stream, double* sigma)
{
    if (sigma == nullptr) {
        return BRELLUM_ERROR_NULL;
    }
    if (amplitude != nullptr && any_not_a_number(amplitude, n)) {
        return BRELLUM_ERROR_NOT_A_NUMBER;
    }
    const std::int32_t count = static_cast<std::int32_t>(n);
    double* const raw = static_cast<double*>(std::malloc(static_cast<std::size_t>(count > 0 ? count : 1) *
                                                         sizeof(double)));
    if (raw == nullptr) {
        return BRELLUM_ERROR_MEMORY;
    }
    noise_statistics_data statistics{};
    draw_channel_raw_noise(shared_noise_tables().magnitude_of_draw, stream, raw, count, noise_pieces(),
                           &statistics.raw_sum, &statistics.raw_square_sum);
    double factor = 0.0;
    const double direction = std::signbit(sign) ? -1.0 : 1.0;
    *sigma = count != 0 && settle_noise_scale(&statistics, count, 1.0, &factor)
                 ? largest_finite_sigma(raw, amplitude, count, statistics.raw_mean, statistics.raw_deviation, sign)
                 : direction * std::numeric_limits<double>::max();
    std::free(raw);
    return BRELLUM_OK;
}

std::int32_t brellum_largest_sigma(const double* amplitude, std::int64_t n, double sign, std::int32_t realisation,
                                   double* sigma)
{
    const std::int32_t refused = check_noise_request(n, sign, realisation);
    return refused != BRELLUM_OK ? refused
                                 : largest_sigma_of_stream(amplitude, n, sign, stream_of_classic(realisation), sigma);
}

std::int32_t brellum_seeded_largest_sigma(const double* amplitude, std::int64_t n, double sign, std::uint64_t seed,
                                          std::uint32_t realisation, std::uint32_t channel, double* sigma)
{
    const std::int32_t refused = check_seeded_request(n, sign);
    return refused != BRELLUM_OK
               ? refused
               : largest_sigma_of_stream(amplitude, n, sign, seeded_stream(seed, realisation, channel), sigma);
}

static std::int32_t relative_reason_of(relative_sigma_outcome outcome)
{
    switch (outcome) {
    case relative_sigma_found:
    case relative_without_values:
        break;
    case relative_of_zeros:
        return BRELLUM_RELATIVE_ZEROS;
    case relative_squares_underflow:
        return BRELLUM_RELATIVE_SQUARES_UNDERFLOW;
    case relative_mean_underflows:
        return BRELLUM_RELATIVE_MEAN_UNDERFLOWS;
    case relative_of_a_nan:
        return BRELLUM_RELATIVE_NOT_A_NUMBER;
    case relative_of_an_infinity:
        return BRELLUM_RELATIVE_INFINITE;
    case relative_squares_overflow:
        return BRELLUM_RELATIVE_SQUARES_OVERFLOW;
    case relative_product_overflows:
        return BRELLUM_RELATIVE_PRODUCT_OVERFLOWS;
    }
    return BRELLUM_RELATIVE_FOUND;
}

// The arguments of a standard deviation made from the amplitudes
// (--relative's, --snr's), checked: BRELLUM_OK, or the status that refuses
// them.
static std::int32_t check_amplitudes_to_scale_by(const double* amplitude, std::int64_t n, const double* sigma)
{
    if (n < 0 || n > max_points) {
        return BRELLUM_ERROR_POINT_COUNT;
    }
    if (n == 0) {
        return BRELLUM_ERROR_NO_POINTS;
    }
    if (amplitude == nullptr || sigma == nullptr) {
        return BRELLUM_ERROR_NULL;
    }
    return BRELLUM_OK;
}

std::int32_t brellum_relative_sigma_reason(const double* amplitude, std::int64_t n, double factor, double* sigma,
                                           std::int32_t* reason)
{
    if (reason != nullptr) {
        *reason = BRELLUM_RELATIVE_FOUND;
    }
    const std::int32_t checked = check_amplitudes_to_scale_by(amplitude, n, sigma);
    if (checked != BRELLUM_OK) {
        return checked;
    }
    if (!std::isfinite(factor)) {
        return BRELLUM_ERROR_NOT_FINITE;
    }
    double found = 0.0;
    const relative_sigma_outcome outcome = relative_sigma_of(amplitude, static_cast<std::int32_t>(n), factor, &found);
    if (reason != nullptr) {
        *reason = relative_reason_of(outcome);
    }
    if (outcome != relative_sigma_found) {
        return BRELLUM_ERROR_ROOT_MEAN_SQUARE;
    }
    *sigma = found;
    return BRELLUM_OK;
}

std::int32_t brellum_relative_sigma(const double* amplitude, std::int64_t n, double factor, double* sigma)
{
    return brellum_relative_sigma_reason(amplitude, n, factor, sigma, nullptr);
}

// ------------------------------------------------------------ reading

std::int64_t brellum_read_capacity(std::size_t size)
{
    // k points take 2k numbers, each of a byte at least and parted from the
    // next by a blank: 4k - 1 bytes. A time stored before a mistake shows
    // needs its own 4k + 1 bytes, for the k points before it.
    const std::size_t most = size / 4 + 1;
    return most < static_cast<std::size_t>(max_points) ? static_cast<std::int64_t>(most) : max_points;
}

static void clear_mistake(brellum_mistake* mistake)
{
    if (mistake != nullptr) {
        mistake->kind = BRELLUM_MISTAKE_NONE;
        mistake->line = 0;
        mistake->column = 0;
        mistake->message[0] = '\0';
    }
}

static std::int32_t mistake_kind_of(input_mistake_kind kind)
{
    switch (kind) {
    case mistake_not_a_number:
        return BRELLUM_MISTAKE_NOT_A_NUMBER;
    case mistake_numbers_run_together:
        return BRELLUM_MISTAKE_NUMBERS_RUN_TOGETHER;
    case mistake_number_too_long:
        return BRELLUM_MISTAKE_NUMBER_TOO_LONG;
    case mistake_too_many_points:
        return BRELLUM_MISTAKE_TOO_MANY_POINTS;
    case mistake_line_not_a_pair:
        return BRELLUM_MISTAKE_LINE_NOT_A_PAIR;
    case mistake_odd_count:
        return BRELLUM_MISTAKE_ODD_COUNT;
    case no_mistake:
        break;
    }
    return BRELLUM_MISTAKE_NONE;
}

// The mistake of a record that check_input_text_into refused, as
// brellum-batch's message tells it.
static void tell_mistake(const char* name, const char* bytes, std::size_t size, const input_check_data& check,
                         brellum_mistake* mistake)
{
    if (mistake == nullptr) {
        return;
    }
    input_mistake_words words;
    find_input_mistake_words(bytes, size, check, batch_advice, &words);
    mistake->kind = mistake_kind_of(check.mistake);
    mistake->line = words.line;
    mistake->column = words.column;
    std::snprintf(mistake->message, sizeof mistake->message, input_mistake_format, name, words.line, words.column,
                  words.what, words.shown, words.advice);
}

// After a reading that stopped at the time past the caller's capacity
// (check's mistake_too_many_points): true where that time begins a whole
// point, so that the record has more points than the capacity. Otherwise a
// mistake takes that point's place, and *check becomes it, placed in the
// whole record. The time begins its line where each line holds a pair, and
// the rest of the record from it is read as a record of its own.
static bool next_point_is_whole(const char* bytes, std::size_t size, bool pairs_across_lines,
                                input_check_data* check)
{
    const std::size_t from = check->mistake_offset;
    const char* const rest_bytes = bytes + from;
    const std::size_t rest_size = size - from;
    // Two points: a third number on the first point's line is found as
    // that line's mistake, not as a point past the capacity.
    double time[2];
    double amplitude[2];
    point_arrays two{time, amplitude, 2, 0};
    input_check_data rest{};
    if (check_input_text_into(rest_bytes, rest_size, 0, pairs_across_lines, &two, &rest) ||
        rest.mistake == mistake_too_many_points) {
        return true;
    }
    // A mistake after the point's amplitude (across lines) or past its line
    // is one further on.
    std::size_t line_end = 0;
    while (line_end < rest_size && !is_line_end(rest_bytes[line_end])) {
        ++line_end;
    }
    if (pairs_across_lines ? two.count >= 1 : rest.mistake_offset > line_end) {
        return true;
    }
    check->mistake = rest.mistake;
    check->mistake_offset = from + rest.mistake_offset;
    check->line_numbers = rest.line_numbers;
    return false;
}

std::int32_t brellum_read(const char* bytes, std::size_t size, const char* name,
                          const brellum_read_options* options, double* time, double* amplitude,
                          std::int64_t capacity, std::int64_t* count, brellum_mistake* mistake)
{
    clear_mistake(mistake);
    if (time == nullptr || amplitude == nullptr || count == nullptr || (bytes == nullptr && size != 0)) {
        return BRELLUM_ERROR_NULL;
    }
    *count = 0;
    const brellum_read_options none{0, 0, 0};
    const brellum_read_options& how = options != nullptr ? *options : none;
    const char* const shown_name = name != nullptr ? name : "<bytes>";
    // Arrays longer than the most points a record holds are read as that.
    const std::int32_t points_room = capacity < max_points ? static_cast<std::int32_t>(capacity < 0 ? 0 : capacity)
                                                           : max_points;
    point_arrays points{time, amplitude, points_room, 0};
    input_check_data check{};
    const bool passed = check_input_text_into(bytes, size, how.skip_lines, how.pairs_across_lines != 0, &points,
                                              &check);
    *count = points.count;
    if (!passed && check.mistake == mistake_too_many_points && points_room < max_points &&
        next_point_is_whole(bytes, size, how.pairs_across_lines != 0, &check)) {
        // A time past the caller's capacity is no mistake of the record's
        // where the capacity is below the tools' limit.
        return BRELLUM_ERROR_TOO_SMALL;
    }
    if (!passed) {
        tell_mistake(shown_name, bytes, size, check, mistake);
        return BRELLUM_ERROR_INPUT;
    }
    if (points.count == 0 && how.allow_empty == 0) {
        if (mistake != nullptr) {
            mistake->kind = BRELLUM_MISTAKE_NO_POINTS;
            std::snprintf(mistake->message, sizeof mistake->message, "%s",
                          no_points_message(shown_name, batch_advice).c_str());
        }
        return BRELLUM_ERROR_INPUT;
    }
    return BRELLUM_OK;
}

std::int32_t brellum_read_allocated(const char* bytes, std::size_t size, const char* name,
                                    const brellum_read_options* options, double** time, double** amplitude,
                                    std::int64_t* count, brellum_mistake* mistake)
{
    clear_mistake(mistake);
    if (time == nullptr || amplitude == nullptr || count == nullptr) {
        return BRELLUM_ERROR_NULL;
    }
    *time = nullptr;
    *amplitude = nullptr;
    *count = 0;
    const std::int64_t capacity = brellum_read_capacity(size);
    // One double at least, so that an empty record has arrays too.
    const std::size_t bytes_each = static_cast<std::size_t>(capacity) * sizeof(double);
    double* const times = static_cast<double*>(std::malloc(bytes_each));
    double* const amplitudes = static_cast<double*>(std::malloc(bytes_each));
    if (times == nullptr || amplitudes == nullptr) {
        std::free(times);
        std::free(amplitudes);
        return BRELLUM_ERROR_MEMORY;
    }
    std::int64_t read = 0;
    const std::int32_t status =
        brellum_read(bytes, size, name, options, times, amplitudes, capacity, &read, mistake);
    if (status != BRELLUM_OK) {
        std::free(times);
        std::free(amplitudes);
        return status;
    }
    *time = times;
    *amplitude = amplitudes;
    *count = read;
    return BRELLUM_OK;
}

void brellum_free(double* array)
{
    std::free(array);
}

// ------------------------------------------------------------ texts

// The counts of significant digits the text of a value takes: 1 to 17.
// Eight are the tools' own; the others are brellum-batch's --digits N.
static bool digits_taken(std::int32_t digits)
{
    return digits >= 1 && digits <= most_significant_digits;
}

// The longest text of one value with digits significant digits (1 to 17):
// a sign, the digits, a point after the first (none for one), e+ddd; never
// less than the tools' field, which an infinity or a NaN takes.
static std::size_t value_text_limit(std::int32_t digits)
{
    const std::size_t longest = static_cast<std::size_t>(digits) + (digits > 1 ? 1 : 0) + 6;
    return longest > static_cast<std::size_t>(number_field_limit) ? longest : static_cast<std::size_t>(number_field_limit);
}
static_assert(BRELLUM_DIGITS_TEXT_LIMIT == digits_field_limit, "17 digits are the longest text");

std::int32_t brellum_value_text(double value, std::int32_t digits, char* text, std::size_t capacity,
                                std::size_t* length)
{
    if (text == nullptr) {
        return BRELLUM_ERROR_NULL;
    }
    if (!digits_taken(digits)) {
        return BRELLUM_ERROR_DIGITS;
    }
    if (capacity < value_text_limit(digits) + 1) {
        return BRELLUM_ERROR_TOO_SMALL;
    }
    // format_number_digits writes only the text's bytes; eight digits take
    // the tools' fast route.
    const int written = format_number_digits(value, digits, text);
    text[written] = '\0';
    if (length != nullptr) {
        *length = static_cast<std::size_t>(written);
    }
    return BRELLUM_OK;
}

std::size_t brellum_lines_text_digits_capacity(std::int64_t n, std::int32_t time_digits, std::int32_t digits)
{
    if (n < 0 || n > max_points || !digits_taken(time_digits) || !digits_taken(digits)) {
        return 0;
    }
    // The time's text, a blank, the value's text, a blank and CR LF.
    const std::size_t line = value_text_limit(time_digits) + 1 + value_text_limit(digits) + 3;
    return static_cast<std::size_t>(n) * line;
}

std::size_t brellum_lines_text_capacity(std::int64_t n, std::int32_t digits)
{
    return brellum_lines_text_digits_capacity(n, tool_digits, digits);
}
static_assert(number_field_limit + 1 + number_field_limit + 3 == line_limit, "eight digits make the tools' lines");

std::int32_t brellum_lines_text_digits(const double* time, const double* value, std::int64_t n,
                                       std::int32_t time_digits, std::int32_t digits, char* text,
                                       std::size_t capacity, std::size_t* length)
{
    if (n < 0 || n > max_points) {
        return BRELLUM_ERROR_POINT_COUNT;
    }
    if (!digits_taken(time_digits) || !digits_taken(digits)) {
        return BRELLUM_ERROR_DIGITS;
    }
    if (n > 0 && (time == nullptr || value == nullptr || text == nullptr)) {
        return BRELLUM_ERROR_NULL;
    }
    if (capacity < brellum_lines_text_digits_capacity(n, time_digits, digits)) {
        return BRELLUM_ERROR_TOO_SMALL;
    }
    // format_line touches no byte past the line it writes; neither do the
    // field writers.
    char* end = text;
    if (time_digits == tool_digits && digits == tool_digits) {
        for (std::int64_t i = 0; i < n; ++i) {
            end = format_line(time[i], value[i], end);
        }
    } else {
        for (std::int64_t i = 0; i < n; ++i) {
            end += format_number_digits(time[i], time_digits, end);
            *end++ = ' ';
            end += format_number_digits(value[i], digits, end);
            std::memcpy(end, " \r\n", 3);
            end += 3;
        }
    }
    if (length != nullptr) {
        *length = static_cast<std::size_t>(end - text);
    }
    return BRELLUM_OK;
}

std::int32_t brellum_lines_text(const double* time, const double* value, std::int64_t n, std::int32_t digits,
                                char* text, std::size_t capacity, std::size_t* length)
{
    return brellum_lines_text_digits(time, value, n, tool_digits, digits, text, capacity, length);
}

std::int32_t brellum_time_collision(const double* time, std::int64_t n, std::int32_t time_digits, std::int64_t* first)
{
    if (n < 0 || n > max_points) {
        return BRELLUM_ERROR_POINT_COUNT;
    }
    if (!digits_taken(time_digits)) {
        return BRELLUM_ERROR_DIGITS;
    }
    if (first == nullptr || (n > 0 && time == nullptr)) {
        return BRELLUM_ERROR_NULL;
    }
    *first = first_time_collision(time, n, time_digits);
    return BRELLUM_OK;
}

// ------------------------------------------------------------ a signal-to-noise ratio

std::int32_t brellum_snr_factor(double db, double* factor)
{
    if (factor == nullptr) {
        return BRELLUM_ERROR_NULL;
    }
    if (!std::isfinite(db)) {
        return BRELLUM_ERROR_NOT_FINITE;
    }
    const double f = snr_factor(db);
    if (std::isinf(f) || f == 0.0) {
        return BRELLUM_ERROR_NOT_FINITE;
    }
    *factor = f;
    return BRELLUM_OK;
}

static std::int32_t snr_reason_of(deviation_sigma_outcome outcome)
{
    switch (outcome) {
    case deviation_sigma_found:
    case deviation_without_values:
        break;
    case deviation_of_equal_values:
        return BRELLUM_SNR_EQUAL_VALUES;
    case deviation_underflows:
        return BRELLUM_SNR_SQUARES_UNDERFLOW;
    case deviation_of_a_nan:
        return BRELLUM_SNR_NOT_A_NUMBER;
    case deviation_of_an_infinity:
        return BRELLUM_SNR_INFINITE;
    case deviation_product_overflows:
        return BRELLUM_SNR_PRODUCT_OVERFLOWS;
    }
    return BRELLUM_SNR_FOUND;
}

std::int32_t brellum_snr_sigma(const double* amplitude, std::int64_t n, double db, double* sigma, std::int32_t* reason)
{
    if (reason != nullptr) {
        *reason = BRELLUM_SNR_FOUND;
    }
    const std::int32_t checked = check_amplitudes_to_scale_by(amplitude, n, sigma);
    if (checked != BRELLUM_OK) {
        return checked;
    }
    double factor = 0.0;
    const std::int32_t taken = brellum_snr_factor(db, &factor);
    if (taken != BRELLUM_OK) {
        return taken;
    }
    double found = 0.0;
    const deviation_sigma_outcome outcome = snr_sigma_of(amplitude, static_cast<std::int32_t>(n), factor, &found);
    if (reason != nullptr) {
        *reason = snr_reason_of(outcome);
    }
    if (outcome != deviation_sigma_found) {
        return BRELLUM_ERROR_STANDARD_DEVIATION;
    }
    *sigma = found;
    return BRELLUM_OK;
}
