// SPDX-License-Identifier: MIT
#include "batch_run.h"

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "batch_input_mistakes.h"
#include "batch_layout.h"
#include "batch_messages.h"
#include "batch_options.h"
#include "batch_output.h"
#include "history_io.h"
#include "input_mistake_words.h"
#include "magnitude_table.h"
#include "noise.h"
#include "number_format.h"
#include "number_scan.h"
#include "platform.h"
#include "shared_data.h"
#include "uniform_source.h"

#ifndef BRELLUM_VERSION
#error "BRELLUM_VERSION is the project's version, given by the build"
#endif

// The input is read in blocks, as the dialogue tool reads it, with the checks
// made as it goes. A message about a mistake needs the bytes up to it (its
// line and column are counted only then): a regular file is read again from
// its start; the bytes of any other input are kept as the reader drops
// them, and the rest is read after them.
static std::FILE* input_stream = nullptr;
static bool input_read_again = false;

static const char help_text[] =
    "Usage: brellum-batch (--sigma S | --relative F) [OPTION]... INPUT OUTPUT\n"
    "Add reproducible Gaussian white noise to the time history in INPUT (pairs of\n"
    "time and amplitude) and write the result to OUTPUT; '-' is standard input or\n"
    "standard output. With --sigma and no other option, OUTPUT is byte for byte\n"
    "what the dialogue tool brellum writes for the same input and answer.\n"
    "\n"
    "  --sigma S             the standard deviation of the noise\n"
    "  --relative F          the standard deviation is F times the root mean\n"
    "                        square of the amplitudes\n"
    "  --realisation K       realisation K of the noise, 0 to 428 (default 0, the\n"
    "                        noise of brellum); also spelled --realization\n"
    "  --realisations A-B    realisations A to B, each to its own OUTPUT, whose\n"
    "                        {K} becomes K (zero-padded to B's digits); the input\n"
    "                        is read once; also spelled --realizations\n"
    "  --skip-lines N        skip the first N lines of INPUT (a header)\n"
    "  --pairs-across-lines  let the pairs run on across lines: a line may hold\n"
    "                        any count of numbers\n"
    "  --allow-empty         an INPUT with no points gives an empty OUTPUT and\n"
    "                        status 0, not status 65\n"
    "Records in their own layout (comments, from a '#' at a line's start or after\n"
    "a blank, are passed over in every mode):\n"
    "  --noise-columns LIST  add noise to the columns in LIST (numbers from 1, or\n"
    "                        names with --header, comma-separated, at most 16),\n"
    "                        each its own, and copy every other byte of INPUT\n"
    "  --series              every number is a value of one series, any count to\n"
    "                        a line, each rewritten in place\n"
    "  --format at2          a PEER .AT2 record: four header lines, copied, then a\n"
    "                        series of as many values as its NPTS says\n"
    "  --header              the first line read holds the column names\n"
    "  --delimiter D         fields separated by D (',', ';' or 'tab'), not by\n"
    "                        runs of white space\n"
    "  --digits N            write the noisy values with N significant digits,\n"
    "                        1 to 17 (default 8)\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "Options are given whole: an abbreviation is refused.\n"
    "\n"
    "Exit status: 0 success, 64 usage, 65 INPUT malformed or without points,\n"
    "66 INPUT cannot be read, 73 OUTPUT cannot be created or replaced, 74 OUTPUT\n"
    "cannot be written; an interrupted run ends as its signal would.\n"
    "See brellum-batch(1) for the layouts and the input mistakes it refuses.\n";

static const char version_text[] =
    "brellum-batch (brellum) " BRELLUM_VERSION "\n"
    "Copyright the brellum developers. MIT licence.\n";

// Writes a text to standard output; false when it cannot be written.
static bool print_text(const char* text)
{
    std::fputs(text, stdout);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

// ------------------------------------------------------------------ INPUT

static bool open_input(const char* name)
{
    if (std::strcmp(name, "-") == 0) {
        use_binary_mode(stdin);
        input_stream = stdin;
        return true;
    }
    input_stream = open_named_input(name);
    if (input_stream == nullptr) {
        report("%s: %s", name, describe_system_error(errno));
        return false;
    }
    return true;
}

// INPUT is a regular file given by name: it can be read again. The open
// file is asked, not the name, which may lead elsewhere by now.
static bool is_named_regular_file(const char* name)
{
    file_identity identity{};
    return std::strcmp(name, "-") != 0 && identify_open_file(input_stream, &identity) && identity.regular;
}

static void close_input()
{
    if (input_stream != stdin) {
        std::fclose(input_stream);
    }
    input_stream = nullptr;
}

// The whole input in memory, for the message of a mistake that the reading
// in blocks found in *check: the kept bytes of a pipe, or the file read
// again from its start, through the same open file. The file may have
// changed since (cut short, written over): its bytes are checked again, and
// the message is made only where they hold the very mistake at the very
// place, so that it never speaks of other bytes. Returns exit_success with
// *bytes, *size and *check for the message, exit_no_input after a failed
// read or a changed file is reported.
static int gather_input_for_message(const char* name, const char** bytes, std::size_t* size,
                                    input_check_data* check)
{
    const bool read = input_read_again ? read_input_again(input_stream) &&
                                             read_whole_input(input_stream, input_bytes_left(input_stream), bytes, size)
                                       : keep_rest_of_checked_input(bytes, size);
    if (!read) {
        report("%s: %s", name, describe_system_error(errno));
        return exit_no_input;
    }
    place_line_mistake(*bytes, *size, check);
    if (!input_read_again) {
        return exit_success;
    }
    input_check_data again{};
    check_input_text(*bytes, *size, batch_options.skip_lines, batch_options.pairs_across_lines, &again);
    if (again.mistake != check->mistake || again.mistake_offset != check->mistake_offset ||
        again.line_numbers != check->line_numbers) {
        report(input_changed_format, name, read_again_to_show);
        return exit_no_input;
    }
    *check = again;
    return exit_success;
}

// The tool's reader with the checks. A read that fails is INPUT that
// cannot be read (66); a mistake is INPUT malformed (65).
static int read_checked_input(const char* name)
{
    input_read_again = is_named_regular_file(name);
    input_check_data check {};
    const bool passed = read_checked_time_history(input_stream, !input_read_again, batch_options.skip_lines,
                                                  batch_options.pairs_across_lines, &check);
    if (checked_read_error() != 0) {
        report("%s: %s", name, describe_system_error(checked_read_error()));
        close_input();
        return exit_no_input;
    }
    if (passed) {
        close_input();
        return exit_success;
    }
    const char* bytes = nullptr;
    std::size_t size = 0;
    const int gathered = gather_input_for_message(name, &bytes, &size, &check);
    close_input();
    if (gathered != exit_success) {
        return gathered;
    }
    report_input_mistake(name, bytes, size, check);
    return exit_data_error;
}

// ------------------------------------------------------------------ noise

double root_mean_square_of_amplitudes()
{
    return root_mean_square(time_history.amplitude, time_history.point_count);
}

// What the amplitudes hold, for the words of --relative's messages.
struct amplitude_survey {
    bool any_infinite;
    bool any_nonzero;
    bool any_nonzero_square;
};

static amplitude_survey survey_amplitudes(const double* values, std::int32_t count)
{
    amplitude_survey survey{false, false, false};
    for (std::int32_t i = 0; i < count; ++i) {
        const double a = values[i];
        survey.any_infinite = survey.any_infinite || std::isinf(a);
        survey.any_nonzero = survey.any_nonzero || a != 0.0;
        survey.any_nonzero_square = survey.any_nonzero_square || a * a != 0.0;
    }
    return survey;
}

// --relative F: sigma is F times the root mean square of the amplitudes
// (values[0 .. count - 1]). The order of operations stays as written (it
// fixes the last bits): where it overflows or underflows, the message
// (about the input, or the channel, called name) says so and what to do.
static int set_relative_sigma(const char* name, const double* values, std::int32_t count)
{
    if (count == 0) {
        report("%s: no points, so no root mean square for --relative (see INPUT MISTAKES in brellum-batch(1))",
               name);
        return exit_data_error;
    }
    const double rms = root_mean_square(values, count);
    const double sigma = batch_options.relative_factor * rms;
    if (rms == 0.0 || !std::isfinite(rms)) {
        const amplitude_survey survey = survey_amplitudes(values, count);
        const char* what = "the root mean square of the amplitudes is not finite";
        const char* advice = "";
        if (rms == 0.0 && !survey.any_nonzero) {
            what = "the root mean square of the amplitudes is 0, so --relative would add no noise";
        } else if (rms == 0.0) {
            what = survey.any_nonzero_square
                       ? "the mean of the squares of the amplitudes underflows to 0, so their root mean square is 0"
                       : "the square of every amplitude underflows to 0, so their root mean square is 0";
            advice = "scale the record, or give --sigma; ";
        } else if (!survey.any_infinite) {
            what = "the sum of the squares of the amplitudes overflows, so their root mean square is not finite";
            advice = "scale the record, or give --sigma; ";
        }
        report("%s: %s (%ssee INPUT MISTAKES in brellum-batch(1))", name, what, advice);
        return exit_data_error;
    }
    if (!std::isfinite(sigma)) {
        report("%s: the root mean square of the amplitudes times F is not finite "
               "(see INPUT MISTAKES in brellum-batch(1))", name);
        return exit_data_error;
    }
    requested_sigma = sigma;
    return exit_success;
}

// Realisation K starts after the first K * realisation_draws draws of the
// generator, from its start state 1; realisation 0 is the dialogue tool's.
// It takes two draws per point: with max_points points its draws end where
// the next realisation's begin, and never run into them.
static_assert(realisation_draws >= 2 * static_cast<std::uint64_t>(max_points),
              "a realisation's draws for max_points points end before the next realisation's start");
static void start_realisation(std::int32_t k)
{
    uniform_source = realisation_start_state(k);
}

// The amplitudes channel j adds its noise to: the plain mode's one channel,
// or a noise column's values.
static const double* channel_amplitudes(int j)
{
    return batch_options.layout ? layout_channel_values(j) : time_history.amplitude;
}

static std::int32_t channel_value_count()
{
    return batch_options.layout ? layout_value_count() : time_history.point_count;
}

// Per channel, its largest finite amplitude, for the check that its noise
// stays finite.
static double channel_largest_amplitude[most_noise_columns];

// Where the raw noise in noise_buffer (count points of channel j), scaled
// to requested_sigma, would give a value, or a sum with a finite amplitude,
// that is not finite, reports so with the largest standard deviation that
// realisation k of the channel (name) takes, and returns false. Nothing is
// changed: scale_noise settles the scale again, the same way.
static bool noise_would_be_finite(const char* name, std::int32_t count, std::int32_t k, int j)
{
    noise_statistics_data statistics = noise_statistics;
    double factor = 0.0;
    if (count == 0 || !settle_noise_scale(&statistics, count, requested_sigma, &factor) ||
        noise_certainly_finite(factor, channel_largest_amplitude[j])) {
        return true;
    }
    const double* const amplitudes = channel_amplitudes(j);
    if (noise_stays_finite(noise_buffer, amplitudes, count, statistics.raw_mean, factor)) {
        return true;
    }
    const double largest = largest_finite_sigma(noise_buffer, amplitudes, count, statistics.raw_mean,
                                                statistics.raw_deviation, requested_sigma);
    // The standard deviation that works, in 17 digits: it reads back as
    // the very double.
    char takes[digits_field_limit + 1];
    takes[format_number_digits(largest, most_significant_digits, takes)] = '\0';
    char asked[digits_field_limit + 64];
    if (batch_options.relative) {
        char sigma[digits_field_limit + 1];
        sigma[format_number_digits(requested_sigma, most_significant_digits, sigma)] = '\0';
        std::snprintf(asked, sizeof asked, "--relative gives a standard deviation of %s, which", sigma);
    } else {
        std::snprintf(asked, sizeof asked, "--sigma %s", batch_options.sigma_text);
    }
    report("%s: %s makes noise or noisy values that are not finite in realisation %d; the %s standard "
           "deviation it takes is %s (see INPUT MISTAKES in brellum-batch(1))", name, asked, static_cast<int>(k),
           largest < 0.0 ? "most negative" : "largest", takes);
    return false;
}

// Draws the raw noise of channel j of realisation k (count points) into
// noise_buffer: the noise window k * C + j with C channels (with one
// channel, window k).
static void draw_channel_raw_noise(std::int32_t count, std::int32_t k, int j)
{
    const int channels = batch_options.layout ? layout_channel_count() : 1;
    time_history.point_count = count;
    start_realisation(noise_window(k, channels, j));
    draw_raw_noise();
}

// The noise, and a warning wherever none is added: no points (with
// --allow-empty), raw noise without spread (a single point, and a few
// realisations of two points whose two raw values are equal), a standard
// deviation of 0. The noise is made for count points of channel j of
// realisation k, with requested_sigma, and left in noise_buffer; the
// warnings name the input or the channel (name). A channel after the first
// says nothing of a standard deviation of 0 that the command line gave,
// which the first has said; a realisation after the first repeats no
// warning that is the same for every realisation. The magnitude table is
// built. False, after the reason is reported, where the noise would not be
// finite.
static bool make_noise(const char* name, std::int32_t count, std::int32_t k, int j)
{
    draw_channel_raw_noise(count, k, j);
    if (!noise_would_be_finite(name, count, k, j)) {
        return false;
    }
    scale_noise();
    const bool first_realisation = k == batch_options.realisation;
    const std::int32_t n = count;
    if (n == 0) {
        if (first_realisation) {
            report("%s: warning: no points; OUTPUT is empty", name);
        }
    } else if (n == 1) {
        if (first_realisation) {
            report("%s: warning: a single point has no spread; it is written without noise", name);
        }
    } else if (noise_statistics.raw_deviation == 0.0) {
        report("%s: warning: the raw noise of realisation %d has no spread over these %d points; they are "
               "written without noise", name, static_cast<int>(k), static_cast<int>(n));
    } else if (requested_sigma == 0.0 && first_realisation) {
        if (batch_options.relative && batch_options.relative_factor != 0.0) {
            report("%s: warning: F times the root mean square of the amplitudes underflows to 0: "
                   "no noise is added", batch_options.layout ? name : "--relative");
        } else if (j == 0) {
            report("%s: warning: a standard deviation of 0 adds no noise",
                   batch_options.relative ? "--relative" : "--sigma");
        }
    }
    return true;
}

// ------------------------------------------------------------------ the layout mode

// The layout mode's reading, its mistakes as the plain mode's: a read that
// fails is 66, a mistake 65.
static int read_layout(const char* name)
{
    layout_check_data check{};
    const bool regular_file = is_named_regular_file(name);
    const int error = read_layout_input(input_stream, regular_file, &check);
    if (error != 0) {
        report("%s: %s", name, describe_system_error(error));
        return exit_no_input;
    }
    if (check.mistake == layout_input_changed) {
        report(input_changed_format, name, read_again_to_show);
        return exit_no_input;
    }
    if (check.mistake != layout_no_mistake) {
        const char* bytes = nullptr;
        std::size_t size = 0;
        layout_input_bytes(&bytes, &size);
        report_layout_mistake(name, bytes, size, check);
        return exit_data_error;
    }
    return exit_success;
}

// Each channel's standard deviation, the same for every realisation: the
// command line's, or F times the channel's root mean square.
static double channel_sigma[most_noise_columns];

// The words that name channel j in a message: the input, and the column
// where there are columns.
static void channel_name(const char* input, int j, char* name, std::size_t capacity)
{
    const char* label = layout_channel_label(j);
    std::snprintf(name, capacity, label[0] != '\0' ? "%s, %s" : "%s", input, label);
}

static int settle_channel_sigmas(const char* input)
{
    for (int j = 0; j < layout_channel_count(); ++j) {
        char name[512];
        channel_name(input, j, name, sizeof name);
        requested_sigma = batch_options.sigma;
        if (batch_options.relative) {
            const int relative_status = set_relative_sigma(name, layout_channel_values(j), layout_value_count());
            if (relative_status != exit_success) {
                return relative_status;
            }
        }
        channel_sigma[j] = requested_sigma;
    }
    return exit_success;
}

// Each channel's noise for realisation k, made over its values alone from
// its own window: channel j takes window k * C + j. The noise steps work on
// the shared data; each channel's noise is taken from noise_buffer. False
// where a channel's noise would not be finite.
static bool make_channel_noise(const char* input, std::int32_t k)
{
    for (int j = 0; j < layout_channel_count(); ++j) {
        char name[512];
        channel_name(input, j, name, sizeof name);
        requested_sigma = channel_sigma[j];
        if (!make_noise(name, layout_value_count(), k, j)) {
            return false;
        }
        keep_channel_noise(j);
    }
    return true;
}

// The layout mode's output of one realisation, its noise made.
static int write_layout_realisation(const char* input, const char* output)
{
    if (!open_batch_output(output)) {
        return exit_cannot_create;
    }
    if (!write_layout_output()) {
        // The file read again is not the file that was checked: nothing of
        // it takes OUTPUT's place.
        const int failure = errno;
        abandon_batch_output();
        if (failure != 0) {
            report("%s: %s", input, describe_system_error(failure));
        } else {
            report(input_changed_format, input, read_again_to_copy);
        }
        return exit_no_input;
    }
    return finish_batch_output(output) ? exit_success : exit_io_error;
}

// The plain mode's output of one realisation, its noise made.
static int write_plain_realisation(const char* output)
{
    if (!open_batch_output(output)) {
        return exit_cannot_create;
    }
    write_result();
    return finish_batch_output(output) ? exit_success : exit_io_error;
}

// ------------------------------------------------------------------ the realisations

// The standard deviation of channel j: the command line's for the plain
// mode, which sets requested_sigma once.
static double sigma_of_channel(int j)
{
    return batch_options.layout ? channel_sigma[j] : requested_sigma;
}

// Before the first output of --realisations A-B: where a standard deviation
// is so large that some realisation's noise might not be finite, every
// realisation's raw noise is drawn first and checked, so that a run that
// must be refused writes nothing. The raw noise of two points or more
// deviates by more than 1e-8 from its mean in every realisation (a grid of
// 0.01 allows about 0.01 / sqrt(n)), so below that screen no realisation
// can fail, and each is checked again as it is made. False after the
// reason is reported.
constexpr double smallest_raw_deviation_screened = 1e-8;
static bool every_realisation_is_finite(const char* input)
{
    if (!batch_options.many_realisations) {
        return true;  // the one realisation is checked before its output is opened
    }
    const int channels = batch_options.layout ? layout_channel_count() : 1;
    bool any_doubtful = false;
    for (int j = 0; j < channels; ++j) {
        any_doubtful = any_doubtful || !noise_certainly_finite(sigma_of_channel(j) / smallest_raw_deviation_screened,
                                                               channel_largest_amplitude[j]);
    }
    if (!any_doubtful) {
        return true;
    }
    const double plain_sigma = requested_sigma;
    for (std::int32_t k = batch_options.realisation; k <= batch_options.realisation_end; ++k) {
        for (int j = 0; j < channels; ++j) {
            char name[512];
            if (batch_options.layout) {
                channel_name(input, j, name, sizeof name);
            } else {
                std::snprintf(name, sizeof name, "%s", input);
            }
            requested_sigma = batch_options.layout ? channel_sigma[j] : plain_sigma;
            draw_channel_raw_noise(channel_value_count(), k, j);
            if (!noise_would_be_finite(name, channel_value_count(), k, j)) {
                return false;
            }
        }
    }
    requested_sigma = plain_sigma;
    return true;
}

// Each realisation asked for, from the input read and checked once: its
// noise made and its output written, by the temporary-file rule, in order.
// The first failure stops the run with its status; the outputs written
// before it stay, and, for --realisations, a message says which failed and
// how many were written.
static int write_realisations(const char* input)
{
    const std::int32_t first = batch_options.realisation;
    const std::int32_t last = batch_options.realisation_end;
    // The same table for every realisation: its 600,000 exponentials would
    // cost more than the noise of a record of a few thousand points.
    build_magnitude_table();
    const int channels = batch_options.layout ? layout_channel_count() : 1;
    for (int j = 0; j < channels; ++j) {
        channel_largest_amplitude[j] = largest_finite_magnitude(channel_amplitudes(j), channel_value_count());
    }
    if (!every_realisation_is_finite(input)) {
        return exit_data_error;
    }
    for (std::int32_t k = first; k <= last; ++k) {
        char output[realisation_name_capacity];
        realisation_output_name(k, output, sizeof output);  // fits: the command line has tried the longest
        int status = exit_success;
        if (batch_options.layout) {
            if (layout_value_count() != 0 && !make_channel_noise(input, k)) {
                status = exit_data_error;
            } else {
                status = write_layout_realisation(input, output);
            }
        } else if (!make_noise(input, time_history.point_count, k, 0)) {
            status = exit_data_error;
        } else {
            status = write_plain_realisation(output);
        }
        if (status == exit_success) {
            continue;
        }
        if (batch_options.many_realisations) {
            const int written = static_cast<int>(k - first);
            char done[96];
            if (written == 0) {
                std::snprintf(done, sizeof done, "no output was written");
            } else if (written == 1) {
                std::snprintf(done, sizeof done, "the output of realisation %d is written", static_cast<int>(first));
            } else {
                std::snprintf(done, sizeof done, "the %d outputs of realisations %d to %d are written", written,
                              static_cast<int>(first), static_cast<int>(k - 1));
            }
            report("--realisations %d-%d: realisation %d failed (%s); %s", static_cast<int>(first),
                   static_cast<int>(last), static_cast<int>(k), output, done);
        }
        return status;
    }
    return exit_success;
}

static int run_layout(const char* input)
{
    const int read_status = read_layout(input);
    if (read_status != exit_success) {
        return read_status;
    }
    if (layout_value_count() == 0) {
        if (!batch_options.allow_empty) {
            report("%s: no points (give --allow-empty to accept an input without any; "
                   "see INPUT MISTAKES in brellum-batch(1))", input);
            return exit_data_error;
        }
        if (batch_options.relative) {
            report("%s: no points, so no root mean square for --relative (see INPUT MISTAKES in brellum-batch(1))",
                   input);
            return exit_data_error;
        }
        report("%s: warning: no points; OUTPUT is INPUT unchanged", input);
    } else {
        const int sigma_status = settle_channel_sigmas(input);
        if (sigma_status != exit_success) {
            return sigma_status;
        }
    }
    return write_realisations(input);
}

// ------------------------------------------------------------------ the run

// Writing the input as it is read, or appending to it (>> INPUT), would
// destroy it: every OUTPUT the run would write is held against INPUT before
// anything is read. False after the reason is reported.
static bool outputs_are_not_input()
{
    for (std::int32_t k = batch_options.realisation; k <= batch_options.realisation_end; ++k) {
        char output[realisation_name_capacity];
        realisation_output_name(k, output, sizeof output);
        const bool to_stdout = std::strcmp(output, "-") == 0;
        if (to_stdout ? is_same_open_file(input_stream, stdout) : is_same_named_file(input_stream, output)) {
            report(to_stdout ? "%s: standard output is the same file as INPUT" : "%s: OUTPUT is the same file as INPUT",
                   output);
            point_to_help();
            return false;
        }
    }
    return true;
}

int run_batch(int argc, char** argv)
{
    // A reader of standard output or of a FIFO that has gone makes the write
    // fail (status 74) instead of ending the process.
    treat_broken_pipe_as_write_error();
    switch (read_command_line(argc, argv)) {
    case command_line_help:
        return print_text(help_text) ? exit_success : exit_io_error;
    case command_line_version:
        return print_text(version_text) ? exit_success : exit_io_error;
    case command_line_refused:
        return exit_usage;
    case command_line_run:
        break;
    }
    const char* input = batch_options.input_name;
    if (!open_input(input)) {
        return exit_no_input;
    }
    if (!outputs_are_not_input()) {
        return exit_usage;
    }
    if (batch_options.layout) {
        const int status = run_layout(input);
        close_input();
        return status;
    }
    const int read_status = read_checked_input(input);
    if (read_status != exit_success) {
        return read_status;
    }
    if (time_history.point_count == 0 && !batch_options.allow_empty) {
        // A script that read the wrong file, or skipped all of it, learns so.
        report(no_points_format, input);
        return exit_data_error;
    }
    requested_sigma = batch_options.sigma;
    if (batch_options.relative) {
        const int relative_status = set_relative_sigma(input, time_history.amplitude, time_history.point_count);
        if (relative_status != exit_success) {
            return relative_status;
        }
    }
    return write_realisations(input);
}
