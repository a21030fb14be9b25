// SPDX-License-Identifier: MIT
#include "record_run.h"

#include <cmath>
#include <cstring>

#include "checked_reading.h"
#include "heap_array.h"
#include "layout_mistake_words.h"
#include "layout_reading.h"
#include "layout_rewrite.h"
#include "line_format.h"
#include "message_text.h"
#include "number_format.h"
#include "platform.h"

void start_record_run(record_run* run, const record_options* options, const noise_request* noise,
                      const advice_wording* wording, const char* name)
{
    run->options = options;
    run->noise = noise;
    run->wording = wording;
    run->name = name;
    run->time = nullptr;
    run->amplitude = nullptr;
    run->plain_noise = nullptr;
    run->points = 0;
    run->channels = 0;
    run->values = 0;
    run->warnings.clear();
}

void end_record_run(record_run* run)
{
    free_layout_reading(&run->reading);
    free_heap_array(&run->own_time);
    free_heap_array(&run->own_amplitude);
    free_heap_array(&run->own_noise);
    for (double*& noise : run->own_channel_noise) {
        free_heap_array(&noise);
    }
}

// ------------------------------------------------------------------ reading

void take_plain_points(record_run* run, double* time, double* amplitude, double* noise, std::int32_t count)
{
    run->time = time;
    run->amplitude = amplitude;
    run->plain_noise = noise;
    run->points = count;
    run->channels = 1;
    run->values = count;
    run->amplitudes[0] = amplitude;
    run->channel_noise[0] = noise;
    run->channel_name[0] = run->name;
}

bool take_layout_channels(record_run* run)
{
    const layout_reading* const reading = &run->reading;
    run->channels = layout_channel_count(reading);
    run->values = layout_value_count(reading);
    const std::size_t values = static_cast<std::size_t>(run->values);
    for (int j = 0; j < run->channels; ++j) {
        const char* const label = layout_channel_label(reading, j);
        run->channel_name[j] = run->name;
        if (label[0] != '\0') {
            run->channel_name[j] += std::string(", ") + label;
        }
        run->amplitudes[j] = layout_channel_values(reading, j);
        // Room for every value, once, not zeroed first: every value is
        // written before it is read, and a new page comes zeroed anyway.
        // From many values on, huge pages, as for the values themselves.
        if (!resize_heap_array(&run->own_channel_noise[j], values)) {
            return false;
        }
        if (values >= std::size_t{1} << 17) {
            advise_huge_pages(run->own_channel_noise[j], values * sizeof(double));
        }
        run->channel_noise[j] = run->own_channel_noise[j];
    }
    return true;
}

// The most points a record of size bytes holds: a point takes two numbers
// of a byte each and two bytes after them (a blank, a line end), and a time
// stored before a mistake shows needs its own room.
static std::size_t most_points_of(std::size_t size)
{
    const std::size_t most = size / 4 + 1;
    return most < static_cast<std::size_t>(layout_value_limit) ? most : static_cast<std::size_t>(layout_value_limit);
}

static record_read_outcome read_plain_bytes(record_run* run, const char* bytes, std::size_t size,
                                            record_mistake* mistake)
{
    const std::size_t room = most_points_of(size);
    if (!resize_heap_array(&run->own_time, room) || !resize_heap_array(&run->own_amplitude, room)) {
        return record_no_memory;
    }
    point_arrays points{run->own_time, run->own_amplitude, static_cast<std::int32_t>(room), 0};
    input_check_data check{};
    if (check_input_text_into(bytes, size, run->options->skip_lines, run->options->pairs_across_lines, &points,
                              &check)) {
        if (!resize_heap_array(&run->own_noise, static_cast<std::size_t>(points.count))) {
            return record_no_memory;
        }
        take_plain_points(run, run->own_time, run->own_amplitude, run->own_noise, points.count);
        return record_read;
    }
    input_mistake_words words;
    find_input_mistake_words(bytes, size, check, *run->wording, &words);
    if (run->options->seeded) {
        advise_longer_record(check, *run->wording, &words);
    }
    *mistake = record_mistake{true, false, check.mistake, words.line, 0, words.column, ""};
    append_text(&mistake->message, input_mistake_format, run->name.c_str(), words.line, words.column, words.what,
                words.shown, words.advice);
    return record_mistaken;
}

record_read_outcome read_record_bytes(record_run* run, const char* bytes, std::size_t size, record_mistake* mistake)
{
    *mistake = record_mistake{false, false, 0, 0, 0, 0, ""};
    if (!run->options->layout) {
        return read_plain_bytes(run, bytes, size, mistake);
    }
    layout_check_data check{};
    read_layout_bytes(&run->reading, run->options, bytes, size, &check);
    if (check.mistake == layout_out_of_memory) {
        return record_no_memory;
    }
    if (check.mistake != layout_no_mistake) {
        *mistake = record_mistake{true, true, check.mistake, check.line, check.field,
                                  check.offset - line_start_of(bytes, check.offset) + 1,
                                  layout_mistake_message(run->name.c_str(), bytes, size, check, &run->reading,
                                                         *run->wording)};
        return record_mistaken;
    }
    return take_layout_channels(run) ? record_read : record_no_memory;
}

// The plain mode's first two times that its lines write as one text.
static void note_times_that_collide(record_run* run)
{
    const std::int64_t i = first_time_collision(run->time, run->points, tool_digits);
    if (i < 0) {
        return;
    }
    char written[digits_field_limit + 1];
    char first[digits_field_limit + 1];
    char second[digits_field_limit + 1];
    written[format_number_digits(run->time[i], tool_digits, written)] = '\0';
    first[format_number_digits(run->time[i], most_digits, first)] = '\0';
    second[format_number_digits(run->time[i + 1], most_digits, second)] = '\0';
    run->warnings.push_back(
        {warning_times_collide, -1,
         text_of("%s: warning: lines %lld and %lld of OUTPUT both write the time %s, for the times %s and %s (give %s "
                 "to keep the times as they are written)", run->name.c_str(), static_cast<long long>(i + 1),
                 static_cast<long long>(i + 2), written, first, second, run->wording->keep_times)});
}

bool accept_points(record_run* run, std::string* message)
{
    if (!run->options->layout) {
        note_times_that_collide(run);
    }
    if (run->values != 0) {
        return true;
    }
    if (!run->options->allow_empty) {
        *message = no_points_message(run->name.c_str(), *run->wording);
        return false;
    }
    // --relative and --snr refuse a record without points: it has no
    // amplitudes to scale by.
    if (run->options->layout && !run->noise->relative && !run->noise->snr) {
        run->warnings.push_back({warning_no_points, -1, run->name + ": warning: no points; OUTPUT is INPUT unchanged"});
    }
    return true;
}

// ------------------------------------------------------------------ the standard deviations

// --relative F: channel j's standard deviation is F times the root mean
// square of its amplitudes, in its order of operations (it fixes the last
// bits); where that overflows or underflows, the message says so and what
// to do.
static bool settle_relative_sigma(record_run* run, int j, std::string* message)
{
    const char* const name = run->channel_name[j].c_str();
    const advice_wording& wording = *run->wording;
    double sigma = 0.0;
    const char* what = nullptr;
    const char* advice = "";
    const std::string scale = text_of("scale the record, or give %s; ", wording.sigma);
    switch (relative_sigma_of(run->amplitudes[j], run->values, run->noise->sigma, &sigma)) {
    case relative_sigma_found:
        run->sigma[j] = sigma;
        return true;
    case relative_without_values:
        *message = text_of("%s: no points, so no root mean square for %s (see INPUT MISTAKES in "
                           "brellum-batch(1))", run->name.c_str(), wording.relative);
        return false;
    case relative_product_overflows:
        *message = text_of("%s: the root mean square of the amplitudes times F is not finite "
                           "(see INPUT MISTAKES in brellum-batch(1))", name);
        return false;
    case relative_of_zeros:
        *message = text_of("%s: the root mean square of the amplitudes is 0, so %s would add no noise (see "
                           "INPUT MISTAKES in brellum-batch(1))", name, wording.relative);
        return false;
    case relative_mean_underflows:
        what = "the mean of the squares of the amplitudes underflows to 0, so their root mean square is 0";
        advice = scale.c_str();
        break;
    case relative_squares_underflow:
        what = "the square of every amplitude underflows to 0, so their root mean square is 0";
        advice = scale.c_str();
        break;
    case relative_squares_overflow:
        what = "the sum of the squares of the amplitudes overflows, so their root mean square is not finite";
        advice = scale.c_str();
        break;
    case relative_of_an_infinity:
    case relative_of_a_nan:
        what = "the root mean square of the amplitudes is not finite";
        break;
    }
    *message = text_of("%s: %s (%ssee INPUT MISTAKES in brellum-batch(1))", name, what, advice);
    return false;
}

// --snr DB: channel j's standard deviation is F times the standard
// deviation of its amplitudes (the double nearest to the exact one); where
// there is none (no variation, a deviation that underflows, a value that is
// not finite), the message says so and what to do.
static bool settle_snr_sigma(record_run* run, int j, std::string* message)
{
    const char* const name = run->channel_name[j].c_str();
    const advice_wording& wording = *run->wording;
    double sigma = 0.0;
    const char* what = nullptr;
    const char* advice = "";
    const std::string scale = text_of("scale the record, or give %s; ", wording.sigma);
    switch (snr_sigma_of(run->amplitudes[j], run->values, run->noise->sigma, &sigma)) {
    case deviation_sigma_found:
        run->sigma[j] = sigma;
        return true;
    case deviation_without_values:
        *message = text_of("%s: no points, so no standard deviation for %s (see INPUT MISTAKES in "
                           "brellum-batch(1))", run->name.c_str(), wording.snr);
        return false;
    case deviation_of_equal_values:
        *message = text_of("%s: the amplitudes do not vary, so their standard deviation is 0 and %s would add "
                           "no noise (give %s for noise of a standard deviation you choose; see INPUT MISTAKES "
                           "in brellum-batch(1))", name, wording.snr, wording.sigma);
        return false;
    case deviation_product_overflows:
        what = "the standard deviation of the amplitudes times F is not finite";
        break;
    case deviation_underflows:
        what = "the standard deviation of the amplitudes underflows to 0";
        advice = scale.c_str();
        break;
    case deviation_of_an_infinity:
    case deviation_of_a_nan:
        what = "the standard deviation of the amplitudes is not finite";
        break;
    }
    *message = text_of("%s: %s (%ssee INPUT MISTAKES in brellum-batch(1))", name, what, advice);
    return false;
}

bool settle_record_sigmas(record_run* run, std::string* message)
{
    for (int j = 0; j < run->channels; ++j) {
        run->sigma[j] = run->noise->sigma;
        if (run->noise->relative && !settle_relative_sigma(run, j, message)) {
            return false;
        }
        if (run->noise->snr && !settle_snr_sigma(run, j, message)) {
            return false;
        }
        run->largest_amplitude[j] = largest_finite_magnitude(run->amplitudes[j], run->values);
    }
    return true;
}

// ------------------------------------------------------------------ the noise

// The message of channel j's noise of realisation k, whose raw noise is in
// its noise array with its statistics, that would not be finite at its
// standard deviation, with the largest standard deviation of that sign it
// takes.
static std::string noise_not_finite_message(const record_run* run, int j, std::int64_t k,
                                            const noise_statistics_data& statistics)
{
    const double sigma = run->sigma[j];
    const double largest = largest_finite_sigma(run->channel_noise[j], run->amplitudes[j], run->values,
                                                statistics.raw_mean, statistics.raw_deviation, sigma);
    // The standard deviation that works, in 17 digits: it reads back as
    // the very double.
    char takes[digits_field_limit + 1];
    takes[format_number_digits(largest, most_digits, takes)] = '\0';
    char given[digits_field_limit + 1];
    given[format_number_digits(sigma, most_digits, given)] = '\0';
    const std::string asked =
        run->noise->relative || run->noise->snr
            ? text_of("%s gives a standard deviation of %s, which",
                      run->noise->snr ? run->wording->snr : run->wording->relative, given)
            : text_of(run->wording->sigma_given, run->noise->sigma_text != nullptr ? run->noise->sigma_text : given);
    return text_of("%s: %s makes noise or noisy values that are not finite in realisation %lld; the %s standard "
                   "deviation it takes is %s (see INPUT MISTAKES in brellum-batch(1))", run->channel_name[j].c_str(),
                   asked.c_str(), static_cast<long long>(k), largest < 0.0 ? "most negative" : "largest", takes);
}

// Channel j's noise of realisation k: seeded noise's stream of (S, k, j),
// or the classic noise's own window, channel j of C taking window k * C + j.
static bool make_channel(record_run* run, int j, std::int64_t k, noise_statistics_data* statistics,
                         std::string* message)
{
    const noise_request& noise = *run->noise;
    const noise_stream stream =
        noise.seeded
            ? seeded_stream(noise.seed, static_cast<std::uint64_t>(k), static_cast<std::uint64_t>(j))
            : classic_stream(realisation_start_state(noise_window(static_cast<std::int32_t>(k), run->channels, j)));
    if (make_channel_noise(shared_noise_tables(), stream, run->sigma[j], run->amplitudes[j], run->largest_amplitude[j],
                           run->channel_noise[j], run->values, statistics) == noise_not_finite) {
        *message = noise_not_finite_message(run, j, k, *statistics);
        return false;
    }
    return true;
}

// The warnings of a channel's noise wherever none is added: no points (with
// --allow-empty), raw noise without spread (a single point, and a few
// realisations of two points whose two raw values are equal), a standard
// deviation of 0. A channel after the first says nothing of a standard
// deviation of 0 that the request gave, which the first has said; a
// realisation after the first repeats no warning that is the same for every
// realisation.
static void note_no_noise(record_run* run, int j, std::int64_t k, const noise_statistics_data& statistics)
{
    const std::string& name = run->channel_name[j];
    const bool first_realisation = k == run->noise->first_realisation;
    const std::int32_t n = run->values;
    if (n == 0) {
        if (first_realisation) {
            run->warnings.push_back({warning_no_points, j, name + ": warning: no points; OUTPUT is empty"});
        }
    } else if (n == 1) {
        if (first_realisation) {
            run->warnings.push_back(
                {warning_single_point, j, name + ": warning: a single point has no spread; it is written without noise"});
        }
    } else if (statistics.raw_deviation == 0.0) {
        run->warnings.push_back(
            {warning_no_spread, j,
             text_of("%s: warning: the raw noise of realisation %lld has no spread over these %d points; they are "
                     "written without noise", name.c_str(), static_cast<long long>(k), static_cast<int>(n))});
    } else if (run->sigma[j] == 0.0 && first_realisation) {
        if ((run->noise->relative || run->noise->snr) && run->noise->sigma != 0.0) {
            const char* const option = run->noise->snr ? run->wording->snr : run->wording->relative;
            run->warnings.push_back(
                {warning_sigma_underflows, j,
                 text_of("%s: warning: F times the %s of the amplitudes underflows to 0: no noise is added",
                         run->options->layout ? name.c_str() : option,
                         run->noise->snr ? "standard deviation" : "root mean square")});
        } else if (j == 0) {
            run->warnings.push_back(
                {warning_sigma_zero, -1,
                 text_of("%s: warning: a standard deviation of 0 adds no noise",
                         run->noise->relative ? run->wording->relative : run->wording->sigma)});
        }
    }
}

bool make_record_noise(record_run* run, std::int64_t k, std::string* message)
{
    if (run->options->layout && run->values == 0) {
        return true;  // the copy is the input as it is
    }
    for (int j = 0; j < run->channels; ++j) {
        noise_statistics_data statistics{};
        if (!make_channel(run, j, k, &statistics, message)) {
            return false;
        }
        note_no_noise(run, j, k, statistics);
    }
    return true;
}

// The raw noise of two points or more deviates by more than 1e-8 from its
// mean in every realisation (a grid of 0.01 allows about 0.01 / sqrt(n)), so
// below that screen no realisation's noise can fail to be finite, and each
// is checked again as it is made.
constexpr double smallest_raw_deviation_screened = 1e-8;

bool every_realisation_stays_finite(record_run* run, std::int64_t first, std::int64_t last, std::string* message)
{
    bool any_doubtful = false;
    for (int j = 0; j < run->channels; ++j) {
        any_doubtful = any_doubtful || !noise_certainly_finite(run->sigma[j] / smallest_raw_deviation_screened,
                                                               run->largest_amplitude[j]);
    }
    for (std::int64_t k = first; any_doubtful && k <= last; ++k) {
        for (int j = 0; j < run->channels; ++j) {
            noise_statistics_data statistics{};
            if (!make_channel(run, j, k, &statistics, message)) {
                return false;
            }
        }
    }
    return true;
}

// ------------------------------------------------------------------ the copy

// Whether channel j got any noise: none where its raw noise had no spread
// or its standard deviation is 0, which their own warnings tell.
static bool channel_has_noise(const record_run* run, int j)
{
    for (std::int32_t i = 0; i < run->values; ++i) {
        if (run->channel_noise[j][i] != 0.0) {
            return true;
        }
    }
    return false;
}

bool record_notation_fits(record_run* run, std::int64_t k, layout_misfit* misfit)
{
    if (!run->options->keep_notation || run->values == 0) {
        return true;
    }
    std::int32_t unchanged[most_noise_columns];
    if (!find_notation_misfit(&run->reading, run->channel_noise, misfit, unchanged)) {
        return false;
    }
    if (k != run->noise->first_realisation) {
        return true;  // the same in every realisation, near enough: said once
    }
    const std::int32_t n = run->values;
    for (int j = 0; j < run->channels; ++j) {
        // Half or more: the noise is mostly below the notation's last digit,
        // not a few values whose noise rounds away.
        if (2 * static_cast<std::int64_t>(unchanged[j]) >= n && channel_has_noise(run, j)) {
            run->warnings.push_back(
                {warning_values_unchanged, j,
                 text_of("%s: warning: %d of the %d values come back unchanged in their own notation: the noise "
                         "lies below the last digit it keeps (give %s to write N significant digits)",
                         run->channel_name[j].c_str(), static_cast<int>(unchanged[j]), static_cast<int>(n),
                         run->wording->digits)});
        }
    }
    return true;
}

record_mistake misfit_mistake(const record_run* run, const layout_misfit& misfit, std::int64_t k, const char* bytes,
                              std::size_t size)
{
    layout_check_data check{};
    std::string message = misfit_message(run->name.c_str(), bytes, size, &run->reading, misfit, k, &check);
    return record_mistake{true, true, check.mistake, check.line, check.field,
                          check.offset - line_start_of(bytes, check.offset) + 1, message};
}

// The plain mode's lines: time, a space, amplitude plus noise, a space,
// CR LF, a batch of lines at a time straight into the block.
static void write_noisy_lines(const record_run* run, output_block* out)
{
    const std::int32_t n = run->points;
    std::int32_t i = 0;
    while (i < n) {
        // As many lines as surely fit, with the byte the formatter may write
        // after the last; the block is given out when not one more fits.
        char* const at = output_room(out, static_cast<std::size_t>(line_limit) + 1);
        const std::size_t room = (out->capacity - out->used - 1) / line_limit;
        const std::int32_t fit = room < static_cast<std::size_t>(n - i) ? static_cast<std::int32_t>(room) : n - i;
        char* const end = format_noisy_lines(run->time + i, run->amplitude + i, run->plain_noise + i, fit, at);
        output_written(out, static_cast<std::size_t>(end - at));
        i += fit;
    }
}

bool write_record_copy(record_run* run, output_block* out)
{
    if (run->options->layout) {
        return write_layout_output(&run->reading, run->channel_noise, out);
    }
    write_noisy_lines(run, out);
    flush_output_block(out);
    return true;
}

std::size_t record_copy_capacity(std::size_t size, const record_options& options)
{
    // A plain line takes at least four bytes of the record ("0 1" and a line
    // end) and at most the time's field, the value's, two blanks and CR LF.
    // In the layout mode a value of one byte and the byte after it become
    // the value's field and that byte: no more than 14 times the record,
    // and a little room. A value kept in its notation stays in its field on
    // an .AT2 line, and elsewhere may grow to the longest text a notation
    // writes.
    const std::size_t digits = static_cast<std::size_t>(options.digits != 0 ? options.digits : tool_digits);
    const std::size_t value_field = options.keep_notation && !options.at2 ? static_cast<std::size_t>(notation_text_limit)
                                    : digits + 7 > static_cast<std::size_t>(number_field_limit)
                                        ? digits + 7
                                        : static_cast<std::size_t>(number_field_limit);
    const std::size_t per_point = static_cast<std::size_t>(number_field_limit) + value_field + 4;
    const std::size_t plain = (size / 4 + 1) * per_point;
    const std::size_t layout = size + (size / 2 + 1) * value_field;
    return (plain > layout ? plain : layout) + 64;
}
