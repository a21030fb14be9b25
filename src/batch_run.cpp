// SPDX-License-Identifier: MIT
// brellum-batch's run: INPUT read and checked once (the plain mode into the
// tools' shared data, the layout mode into a reading of its own), each
// channel's standard deviation settled, then, for each realisation asked
// for, every channel's noise made and OUTPUT written by the temporary-file
// rule. The run's state is one struct, batch_run_data.
#include "batch_run.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "batch_input_mistakes.h"
#include "batch_messages.h"
#include "batch_options.h"
#include "batch_output.h"
#include "gzip_stream.h"
#include "history_io.h"
#include "input_mistake_words.h"
#include "layout_mistake_words.h"
#include "layout_reading.h"
#include "layout_rewrite.h"
#include "noise_steps.h"
#include "record_run.h"
#include "number_format.h"
#include "output_block.h"
#include "platform.h"
#include "shared_data.h"

#ifndef BRELLUM_VERSION
#error "BRELLUM_VERSION is the project's version, given by the build"
#endif

static const char help_text[] =
    "Usage: brellum-batch (--sigma S|--relative F|--snr DB) [OPTION]... INPUT OUTPUT\n"
    "Add reproducible Gaussian white noise to the time history in INPUT (pairs of\n"
    "time and amplitude) and write the result to OUTPUT; '-' is standard input or\n"
    "standard output. With --sigma and no other option, OUTPUT is byte for byte\n"
    "what the dialogue tool brellum writes for the same input and answer.\n"
    "\n"
    "  --sigma S             the standard deviation of the noise\n"
    "  --relative F          the standard deviation is F times the root mean\n"
    "                        square of the amplitudes, their mean included\n"
    "  --snr DB              a signal-to-noise ratio of DB decibels: the standard\n"
    "                        deviation is 10^(-DB/20) times the amplitudes' own\n"
    "                        (their mean removed: an offset is not signal)\n"
    "  --realisation K       realisation K of the noise, 0 to 428 (default 0, the\n"
    "                        noise of brellum); also spelled --realization\n"
    "  --realisations A-B    realisations A to B, each to its own OUTPUT, whose\n"
    "                        {K} becomes K (zero-padded to B's digits); the input\n"
    "                        is read once; also spelled --realizations\n"
    "  --seed S              seeded noise of the seed S (0 to 2^64 - 1) in place of\n"
    "                        the classic noise: realisations 0 to 4294967295, any\n"
    "                        count of noise columns, 2,147,483,647 values a column\n"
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
    "                        series of as many values as its NPTS says, each\n"
    "                        noisy value in its own notation and width\n"
    "  --header              the first line read holds the column names\n"
    "  --header-lines N      the first N lines read that hold anything are the\n"
    "                        header: the names, then lines copied (units)\n"
    "  --delimiter D         fields separated by D (',', ';' or 'tab'), not by\n"
    "                        runs of white space\n"
    "  --decimal-comma       the noise columns' decimal point is ',', as read and\n"
    "                        as written (0,5 is 0.5); not with --delimiter ,\n"
    "  --digits N            write the noisy values with N significant digits,\n"
    "                        1 to 17 (default 8; an .AT2 record's keep their\n"
    "                        notation without it)\n"
    "  --keep-notation       write each noisy value in the notation of the number\n"
    "                        it replaces, in its width where it has to keep it\n"
    "                        (not with --digits)\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "Options are given whole: an abbreviation is refused.\n"
    "\n"
    "Exit status: 0 success, 64 usage, 65 INPUT malformed or without points,\n"
    "66 INPUT cannot be read, 71 not enough memory for the record, 73 OUTPUT\n"
    "cannot be created or replaced, 74 OUTPUT cannot be written; an interrupted\n"
    "run ends as its signal would.\n"
    "See brellum-batch(1) for the layouts and the input mistakes it refuses.\n";

// The numbers the help quotes.
static_assert(last_realisation == 428, "the help says realisations 0 to 428");
static_assert(last_seeded_realisation == 4294967295 && seeded_value_limit == 2147483647,
              "the help says seeded realisations 0 to 4294967295, 2,147,483,647 values a column");
static_assert(most_noise_columns == 16, "the help says at most 16 noise columns");
static_assert(most_digits == 17 && tool_digits == 8, "the help says 1 to 17 digits, 8 by default");

static const char version_text[] =
    "brellum-batch (brellum) " BRELLUM_VERSION "\n"
    "Copyright the brellum developers. MIT licence.\n";

// Writes a text to standard output; false when it cannot be written.
static bool print_text(const char* text)
{
    std::fputs(text, stdout);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

// A realisation's window holds two draws for each point the plain mode
// holds, and a layout channel holds no more values than that: a channel's
// draws end before the next window's begin.
static_assert(realisation_draws >= 2 * static_cast<std::uint64_t>(max_points),
              "a realisation's draws for max_points points end before the next realisation's start");
static_assert(layout_value_limit == max_points,
              "a channel of the layout mode holds what the plain mode holds, but with seeded noise");

// The run: INPUT, and the record's steps (record_run.h), whose messages
// are reported and whose statuses are brellum-batch's.
struct batch_run_data {
    const char* input_name;                  // INPUT as given
    std::FILE* input;                        // open from the start until it has been read
    // INPUT is a regular file given by name: read again from its start for
    // a mistake's message (and, in the layout mode, for the copy); the bytes
    // of any other input are kept as the reader drops them.
    bool read_again;
    input_head head;                         // INPUT's first bytes, read to tell a compressed INPUT
    inflated_text inflated;                  // a compressed INPUT's text
    bool in_memory;                          // the record was read from memory (the text of a compressed INPUT)
    noise_request noise;
    record_run record;
    // --realisations on a terminal: a progress line on standard error,
    // shown once a second at most, the first a second after the outputs
    // began.
    bool show_progress;
    std::chrono::steady_clock::time_point progress_shown;
};

// Reports the warnings the record's steps have noted since the last time.
static void report_warnings(batch_run_data* run)
{
    for (const record_warning& warning : run->record.warnings) {
        report("%s", warning.message.c_str());
    }
    run->record.warnings.clear();
}

// ------------------------------------------------------------------ INPUT

static bool open_input(batch_run_data* run)
{
    const char* const name = run->input_name;
    if (std::strcmp(name, "-") == 0) {
        use_binary_mode(stdin);
        run->input = stdin;
    } else {
        run->input = open_named_input(name);
        if (run->input == nullptr) {
            report("%s: %s", name, describe_system_error(errno));
            return false;
        }
    }
    // The open file is asked, not the name, which may lead elsewhere by now.
    file_identity identity{};
    run->read_again = run->input != stdin && identify_open_file(run->input, &identity) && identity.regular;
    return true;
}

// INPUT's first bytes, as many as tell a compressed INPUT (fewer where it
// has fewer), given to the reading afterwards. A failed read is INPUT that
// cannot be read (66).
static bool read_input_head(batch_run_data* run)
{
    run->head.size = 0;
    while (run->head.size < input_head_capacity) {
        const std::ptrdiff_t got = read_input_bytes(run->input, run->head.bytes + run->head.size,
                                                    input_head_capacity - run->head.size);
        if (got < 0) {
            report("%s: %s", run->input_name, describe_system_error(errno));
            return false;
        }
        if (got == 0) {
            break;
        }
        run->head.size += static_cast<std::size_t>(got);
    }
    return true;
}

// A reading of INPUT that failed with error: memory that cannot be had for
// the record is 71, any other failure INPUT that cannot be read (66).
static int report_failed_reading(const char* name, int error)
{
    if (error == ENOMEM) {
        report(no_memory_format, name);
        return exit_no_memory;
    }
    report("%s: %s", name, describe_system_error(error));
    return exit_no_input;
}

static void close_input(batch_run_data* run)
{
    if (run->input != nullptr && run->input != stdin) {
        std::fclose(run->input);
    }
    run->input = nullptr;
}

// The whole input in memory, for the message of a mistake that the reading
// in blocks found in *check: the kept bytes of a pipe, or the file read
// again from its start, through the same open file. The file may have
// changed since (cut short, written over): its bytes are checked again, and
// the message is made only where they hold the very mistake at the very
// place, so that it never speaks of other bytes. Returns exit_success with
// *bytes, *size and *check for the message, exit_no_input after a failed
// read or a changed file is reported.
static int gather_input_for_message(batch_run_data* run, const char** bytes, std::size_t* size,
                                    input_check_data* check)
{
    const char* const name = run->input_name;
    const bool read = run->read_again ? read_input_again(run->input) &&
                                            read_whole_input(run->input, input_bytes_left(run->input), bytes, size)
                                      : keep_rest_of_checked_input(bytes, size);
    if (!read) {
        return report_failed_reading(name, errno);
    }
    place_line_mistake(*bytes, *size, check);
    if (!run->read_again) {
        return exit_success;
    }
    const record_options& options = batch_options.record;
    input_check_data again{};
    check_input_text(*bytes, *size, options.skip_lines, options.pairs_across_lines, &again);
    if (again.mistake != check->mistake || again.mistake_offset != check->mistake_offset ||
        again.line_numbers != check->line_numbers) {
        report(input_changed_format, name, read_again_to_show);
        return exit_no_input;
    }
    *check = again;
    return exit_success;
}

// The tools' reader with the checks, into the tools' shared data. A read
// that fails is INPUT that cannot be read (66), or memory that cannot be had
// for the bytes a pipe's mistake is shown from (71); a mistake is INPUT
// malformed (65).
static int read_plain(batch_run_data* run)
{
    const char* const name = run->input_name;
    const record_options& options = batch_options.record;
    input_check_data check {};
    const bool passed = read_checked_time_history(run->input, !run->read_again, options.skip_lines,
                                                  options.pairs_across_lines, &check, &run->head);
    if (checked_read_error() != 0) {
        return report_failed_reading(name, checked_read_error());
    }
    if (!passed) {
        const char* bytes = nullptr;
        std::size_t size = 0;
        const int gathered = gather_input_for_message(run, &bytes, &size, &check);
        if (gathered != exit_success) {
            return gathered;
        }
        report_input_mistake(name, bytes, size, check);
        return exit_data_error;
    }
    take_plain_points(&run->record, time_history.time, time_history.amplitude, noise_buffer, time_history.point_count);
    return exit_success;
}

// The layout mode's reading, its mistakes as the plain mode's: a read that
// fails is 66, memory that cannot be had for the values, their noise or a
// pipe's bytes 71, a mistake 65.
static int read_layout(batch_run_data* run)
{
    const char* const name = run->input_name;
    layout_reading* const reading = &run->record.reading;
    layout_check_data check{};
    const int error =
        read_layout_input(reading, &batch_options.record, run->input, run->read_again, &check, &run->head);
    if (error != 0) {
        return report_failed_reading(name, error);
    }
    if (check.mistake == layout_input_changed) {
        report(input_changed_format, name, read_again_to_show);
        return exit_no_input;
    }
    if (check.mistake != layout_no_mistake) {
        const char* bytes = nullptr;
        std::size_t size = 0;
        layout_input_bytes(reading, &bytes, &size);
        report("%s", layout_mistake_message(name, bytes, size, check, reading, batch_advice).c_str());
        return exit_data_error;
    }
    return take_layout_channels(&run->record) ? exit_success : report_failed_reading(name, ENOMEM);
}

// A gzip-compressed INPUT (told by its first bytes, whatever its name):
// read whole, inflated, and read from its text in memory by either mode,
// so that its mistakes are placed in that text. A failed read is INPUT that
// cannot be read (66), no memory for the text 71; a stream that does not
// inflate whole, or inflates past the cap, is INPUT malformed (65).
static int read_compressed(batch_run_data* run)
{
    const char* const name = run->input_name;
    input_block_data compressed{};
    const char* bytes = nullptr;
    std::size_t size = 0;
    const bool read = read_whole_file(&compressed, run->input, input_bytes_left(run->input), &bytes, &size,
                                      &run->head);
    const inflate_outcome outcome = read ? inflate_gzip(bytes, size, most_inflated_bytes, &run->inflated)
                                         : inflate_no_memory;
    const int failure = read ? ENOMEM : errno;
    free_kept_input(&compressed);
    if (outcome == inflate_no_memory) {
        return report_failed_reading(name, failure);
    }
    if (outcome != inflate_whole) {
        report("%s", inflate_mistake_message(name, outcome, run->inflated).c_str());
        return exit_data_error;
    }
    record_mistake mistake;
    const record_read_outcome outcome_of_reading =
        read_record_bytes(&run->record, run->inflated.bytes, run->inflated.size, &mistake);
    if (outcome_of_reading == record_no_memory) {
        return report_failed_reading(name, ENOMEM);
    }
    if (outcome_of_reading == record_mistaken) {
        report("%s", mistake.message.c_str());
        return exit_data_error;
    }
    run->in_memory = true;
    return exit_success;
}

// ------------------------------------------------------------------ OUTPUT

// The output of one realisation, its noise made. The plain mode's points
// read into the tools' shared data are written by the tools' writer;
// every other record is its copy (write_record_copy), through a block to
// the file, or, where OUTPUT's name ends in .gz, deflated on the way.
static int write_realisation(batch_run_data* run, const char* output)
{
    if (!open_batch_output(output)) {
        return exit_cannot_create;
    }
    const bool compressed = std::strcmp(output, "-") != 0 && names_gzip_file(output);
    if (!batch_options.record.layout && !run->in_memory && !compressed) {
        write_result();
        return finish_batch_output(output) ? exit_success : exit_io_error;
    }
    std::vector<char> block(output_block_size);
    gzip_output gz{};
    if (compressed && !start_gzip_output(&gz, output_file)) {
        abandon_batch_output();
        report("%s: %s", output, describe_system_error(ENOMEM));
        return exit_io_error;
    }
    output_block out = compressed ? output_block_to_gzip(block.data(), block.size(), &gz)
                                  : output_block_to_file(block.data(), block.size(), output_file);
    if (!write_record_copy(&run->record, &out)) {
        // The file read again is not the file that was checked: nothing of
        // it takes OUTPUT's place.
        const int failure = errno;
        abandon_gzip_output(&gz);
        abandon_batch_output();
        if (failure != 0) {
            report("%s: %s", run->input_name, describe_system_error(failure));
        } else {
            report(input_changed_format, run->input_name, read_again_to_copy);
        }
        return exit_no_input;
    }
    if (compressed && (out.failed || !finish_gzip_output(&gz))) {
        abandon_gzip_output(&gz);
        abandon_batch_output();
        report("%s: %s", output, describe_system_error(ENOMEM));
        return exit_io_error;
    }
    return finish_batch_output(output) ? exit_success : exit_io_error;
}

// ------------------------------------------------------------------ the realisations

// --keep-notation: realisation k's noisy values each fit their field (with
// the warning of values that come back unchanged), or the first that does
// not is reported, placed in INPUT's bytes (a regular
// file read again, which must still be the file read first): 65, or 66
// where INPUT cannot be read again as it was.
static int check_notation(batch_run_data* run, std::int64_t k)
{
    layout_misfit misfit;
    if (record_notation_fits(&run->record, k, &misfit)) {
        report_warnings(run);
        return exit_success;
    }
    const char* bytes = nullptr;
    std::size_t size = 0;
    const int error = layout_input_again(&run->record.reading, &bytes, &size);
    if (error > 0) {
        report("%s: %s", run->input_name, describe_system_error(error));
        return exit_no_input;
    }
    if (error < 0) {
        report(input_changed_format, run->input_name, read_again_to_show);
        return exit_no_input;
    }
    report("%s", misfit_mistake(&run->record, misfit, k, bytes, size).message.c_str());
    return exit_data_error;
}

// For --realisations, which realisation failed and how many were written.
static void report_realisations_stopped(std::int64_t k, const char* output)
{
    const long long first = static_cast<long long>(batch_options.realisation);
    const long long written = static_cast<long long>(k) - first;
    char done[128];
    if (written == 0) {
        std::snprintf(done, sizeof done, "no output was written");
    } else if (written == 1) {
        std::snprintf(done, sizeof done, "the output of realisation %lld is written", first);
    } else {
        std::snprintf(done, sizeof done, "the %lld outputs of realisations %lld to %lld are written", written, first,
                      static_cast<long long>(k) - 1);
    }
    report("--realisations %lld-%lld: realisation %lld failed (%s); %s", first,
           static_cast<long long>(batch_options.realisation_end), static_cast<long long>(k), output, done);
}

// Writing the input as it is read, or appending to it (>> INPUT), would
// destroy it: an OUTPUT that is INPUT, under any name or link, is refused
// before anything is written to it. False after the reason is reported.
static bool output_is_not_input(const batch_run_data* run, const char* output)
{
    const bool to_stdout = std::strcmp(output, "-") == 0;
    if (to_stdout ? is_same_open_file(run->input, stdout) : is_same_named_file(run->input, output)) {
        report(to_stdout ? "%s: standard output is the same file as INPUT" : "%s: OUTPUT is the same file as INPUT",
               output);
        return false;
    }
    return true;
}

// The progress line after written outputs of the run's count: shown where
// a second has passed since it was last shown (or since the outputs began).
static void note_outputs_written(batch_run_data* run, std::int64_t written, std::int64_t count)
{
    if (!run->show_progress) {
        return;
    }
    const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
    if (now - run->progress_shown < std::chrono::seconds(1)) {
        return;
    }
    run->progress_shown = now;
    char text[128];
    std::snprintf(text, sizeof text, "%lld of %lld outputs written", static_cast<long long>(written),
                  static_cast<long long>(count));
    show_progress(text);
}

// Each realisation asked for, from the input read and checked once: its
// OUTPUT held against INPUT, its noise made and its output written, by the
// temporary-file rule, in order. The first failure stops the run with its
// status; the outputs written before it stay, and, for --realisations, a
// message says which failed and how many were written. A standard
// deviation whose noise might not be finite in some realisation is
// checked in every one before the first output.
static int write_realisations(batch_run_data* run)
{
    std::string message;
    if (batch_options.many_realisations &&
        !every_realisation_stays_finite(&run->record, batch_options.realisation, batch_options.realisation_end,
                                        &message)) {
        report("%s", message.c_str());
        return exit_data_error;
    }
    const std::int64_t first = batch_options.realisation;
    const std::int64_t count = batch_options.realisation_end - first + 1;
    run->show_progress = batch_options.many_realisations && standard_error_is_console();
    run->progress_shown = std::chrono::steady_clock::now();
    for (std::int64_t k = first; k <= batch_options.realisation_end; ++k) {
        char output[realisation_name_capacity];
        realisation_output_name(k, output, sizeof output);  // fits: the command line has tried the longest
        if (batch_options.many_realisations && !output_is_not_input(run, output)) {
            report_realisations_stopped(k, output);
            return exit_usage;
        }
        int status = exit_data_error;
        const bool made = make_record_noise(&run->record, k, &message);
        report_warnings(run);
        if (made) {
            status = check_notation(run, k);
        }
        if (made && status == exit_success) {
            status = write_realisation(run, output);
        } else if (!made) {
            report("%s", message.c_str());
        }
        if (status != exit_success) {
            if (batch_options.many_realisations) {
                report_realisations_stopped(k, output);
            }
            return status;
        }
        note_outputs_written(run, k - first + 1, count);
    }
    clear_progress();
    return exit_success;
}

// ------------------------------------------------------------------ the run

// INPUT read and checked, the standard deviations settled and every
// realisation written. The one OUTPUT of a single run is held against
// INPUT before anything is read; each OUTPUT of --realisations as its turn
// comes, after INPUT is read and checked, so that a mistake in INPUT shows
// at once, however long the range (INPUT stays open meanwhile: what each
// name is held against is the file that was read).
static int run_with_input(batch_run_data* run)
{
    if (!batch_options.many_realisations) {
        char output[realisation_name_capacity];
        realisation_output_name(batch_options.realisation, output, sizeof output);
        if (!output_is_not_input(run, output)) {
            point_to_help();
            return exit_usage;
        }
    }
    if (!read_input_head(run)) {
        return exit_no_input;
    }
    const int read_status = begins_as_gzip(run->head.bytes, run->head.size) ? read_compressed(run)
                            : batch_options.record.layout                   ? read_layout(run)
                                                                            : read_plain(run);
    if (read_status != exit_success) {
        return read_status;
    }
    if ((!batch_options.record.layout || run->in_memory) && !batch_options.many_realisations) {
        close_input(run);  // the layout mode reads a regular file again for each output
    }
    std::string message;
    const bool accepted = accept_points(&run->record, &message);
    report_warnings(run);
    if (!accepted || !settle_record_sigmas(&run->record, &message)) {
        report("%s", message.c_str());
        return exit_data_error;
    }
    return write_realisations(run);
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
    batch_run_data run{};
    run.input_name = batch_options.input_name;
    run.noise = noise_request{batch_options.relative,
                              batch_options.relative ? batch_options.relative_factor
                              : batch_options.snr    ? batch_options.snr_factor
                                                     : batch_options.sigma,
                              batch_options.sigma_text, batch_options.realisation, batch_options.snr,
                              batch_options.seeded, batch_options.seed};
    start_record_run(&run.record, &batch_options.record, &run.noise, &batch_advice, run.input_name);
    if (!open_input(&run)) {
        return exit_no_input;
    }
    const int status = run_with_input(&run);
    close_input(&run);
    end_record_run(&run.record);
    free_inflated_text(&run.inflated);
    return status;
}
