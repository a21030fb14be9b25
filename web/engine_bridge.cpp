// SPDX-License-Identifier: MIT
// The page's engine: what its Web Worker calls in the WebAssembly module.
// A run takes brellum-batch's command line as the page shows it, read by
// brellum-batch's own reader (batch_options), so that every value the page
// passes on is taken or refused with brellum-batch's words; then libbrellum's
// record calls do the work: brellum_read_columns for the record's values,
// brellum_rewrite_realisation_range for the noisy copy (its pieces tell the
// page how far the copy has come), and brellum_read_columns again on the
// copy, for the noisy values as written. Everything a run holds is in a
// page_run that the worker owns, from page_run_start to page_run_end.
#include <brellum/brellum.h>
#include <emscripten/emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batch_messages.h"
#include "batch_options.h"
#include "number_scan.h"

// The worker's progress callback: the bytes of the copy written so far.
EM_JS(void, page_copy_progress, (double written), {
    if (Module.on_copy_progress) {
        Module.on_copy_progress(written);
    }
});

// The values of a record's channels as brellum_read_columns gives them.
struct page_columns {
    double* time;             // the pairs mode's times; nullptr in the layout modes
    double* values;           // channels * count values, one channel after the other
    char* labels;             // each channel's words, each ended by a zero byte
    std::int64_t count;
    std::int32_t channels;
};

struct page_run {
    // The command line, as words, and brellum-batch's messages about it.
    std::vector<std::string> words;
    std::string messages;
    // The library's options, made from the command line; the columns' names
    // are kept here, zero-terminated, for as long as the run.
    brellum_record_options record;
    brellum_noise_options noise;
    std::int64_t first_realisation;  // K, of either family
    std::string column_names[BRELLUM_MOST_COLUMNS];
    const char* input_name;
    // The last call's report, and the record's and the copy's values.
    brellum_report report;
    page_columns record_values;
    page_columns copy_values;
    // The noisy copy, gathered piece by piece.
    char* copy;
    std::size_t copy_length;
    std::size_t copy_capacity;
};

// brellum-batch's options for the record and its noise, in the library's
// structs: one field for each of the command line's options.
static void take_library_options(page_run* run)
{
    const batch_options_data& given = batch_options;
    const record_options& read = given.record;
    brellum_record_options* const record = &run->record;
    brellum_record_options_default(record);
    record->mode = !read.layout ? BRELLUM_MODE_PAIRS
                   : read.at2   ? BRELLUM_MODE_AT2
                   : read.series ? BRELLUM_MODE_SERIES
                                 : BRELLUM_MODE_COLUMNS;
    // --format at2 skips its own four header lines; the library counts them itself.
    record->skip_lines = read.at2 ? 0 : read.skip_lines;
    record->pairs_across_lines = read.pairs_across_lines ? 1 : 0;
    record->allow_empty = read.allow_empty ? 1 : 0;
    // --header is --header-lines 1; the library takes one or the other.
    record->header = read.header && read.header_lines <= 1 ? 1 : 0;
    record->header_lines = read.header_lines > 1 ? read.header_lines : 0;
    record->delimiter = read.delimiter;
    record->digits = read.digits;
    record->decimal_comma = read.decimal_comma ? 1 : 0;
    record->keep_notation = read.keep_notation ? 1 : 0;
    if (record->mode == BRELLUM_MODE_COLUMNS) {
        record->column_count = read.noise_column_count;
        for (int j = 0; j < read.noise_column_count; ++j) {
            const noise_column_entry& entry = read.noise_columns[j];
            record->columns[j].number = entry.number;
            if (entry.name != nullptr) {
                run->column_names[j].assign(entry.name, entry.name_length);
                record->columns[j].name = run->column_names[j].c_str();
            }
        }
    }
    brellum_noise_options* const noise = &run->noise;
    brellum_noise_options_default(noise);
    noise->relative = given.relative ? 1 : 0;
    noise->sigma = given.relative ? given.relative_factor : given.sigma;
    if (given.snr) {
        // The library takes --snr's DB and makes its factor itself: DB is
        // read again from its text, which brellum-batch's reader has taken.
        const char* cursor = given.sigma_text;
        noise->snr = 1;
        scan_number(&cursor, cursor + std::strlen(cursor), &noise->sigma);
    }
    noise->sigma_text = given.sigma_text;
    // --seed S: seeded noise, its realisation (to 4294967295) in a field of
    // its own; the classic noise's realisation is then 0.
    if (given.seeded) {
        noise->seeded = 1;
        noise->seed = given.seed;
        noise->seeded_realisation = static_cast<std::uint32_t>(given.realisation);
    } else {
        noise->realisation = static_cast<std::int32_t>(given.realisation);
    }
    run->first_realisation = given.realisation;
    run->input_name = given.input_name;
}

static void free_columns(page_columns* columns)
{
    brellum_free(columns->time);
    brellum_free(columns->values);
    brellum_free_text(columns->labels);
    *columns = page_columns{};
}

static void start_report(page_run* run)
{
    std::memset(&run->report, 0, sizeof run->report);
    run->report.size = sizeof run->report;
}

extern "C" {

// A run of the command line words[0 .. count - 1], each ended by a zero
// byte, one after the other (brellum-batch's name first): read as
// brellum-batch reads it. Null only where memory cannot be had; else
// page_run_messages is empty where the command line is taken, and holds
// brellum-batch's lines where it is refused.
EMSCRIPTEN_KEEPALIVE page_run* page_run_start(const char* words, std::int32_t count)
{
    page_run* const run = new page_run{};
    std::vector<char*> argv;
    for (std::int32_t i = 0; i < count; ++i) {
        run->words.emplace_back(words);
        words += run->words.back().size() + 1;
    }
    for (std::string& word : run->words) {
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);
    // brellum-batch's messages go to a text in memory, not to standard error.
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* const stream = open_memstream(&text, &length);
    if (stream == nullptr) {
        delete run;
        return nullptr;
    }
    batch_message_stream = stream;
    const command_line_outcome outcome = read_command_line(count, argv.data());
    batch_message_stream = stderr;
    std::fclose(stream);
    run->messages.assign(text, length);
    std::free(text);
    if (outcome == command_line_run) {
        take_library_options(run);
    } else if (run->messages.empty()) {
        run->messages = "brellum-batch: the page runs no --help or --version\n";
    }
    return run;
}

EMSCRIPTEN_KEEPALIVE const char* page_run_messages(const page_run* run)
{
    return run->messages.c_str();
}

// The record [bytes, bytes + size) read as the command line asks: its
// channels' values, or the status and report of its refusal.
EMSCRIPTEN_KEEPALIVE std::int32_t page_run_read_record(page_run* run, const char* bytes, std::size_t size)
{
    start_report(run);
    free_columns(&run->record_values);
    page_columns* const to = &run->record_values;
    return brellum_read_columns(bytes, size, run->input_name, &run->record, &to->time, &to->values, &to->count,
                                &to->channels, &to->labels, &run->report);
}

static std::int32_t gather_copy(void* context, std::int64_t, const char* bytes, std::size_t length)
{
    page_run* const run = static_cast<page_run*>(context);
    if (length > run->copy_capacity - run->copy_length) {
        std::size_t capacity = run->copy_capacity == 0 ? 1 << 20 : run->copy_capacity;
        while (capacity - run->copy_length < length) {
            capacity *= 2;
        }
        char* const grown = static_cast<char*>(std::realloc(run->copy, capacity));
        if (grown == nullptr) {
            return BRELLUM_ERROR_MEMORY;
        }
        run->copy = grown;
        run->copy_capacity = capacity;
    }
    if (length != 0) {
        std::memcpy(run->copy + run->copy_length, bytes, length);
        run->copy_length += length;
        page_copy_progress(static_cast<double>(run->copy_length));
    }
    return 0;
}

// The noisy copy of the record, as brellum-batch writes it for the command
// line; its warnings, or the refusal, in the report.
EMSCRIPTEN_KEEPALIVE std::int32_t page_run_rewrite(page_run* run, const char* bytes, std::size_t size)
{
    start_report(run);
    std::free(run->copy);
    run->copy = nullptr;
    run->copy_length = 0;
    run->copy_capacity = 0;
    return brellum_rewrite_realisation_range(bytes, size, run->input_name, &run->record, &run->noise,
                                             run->first_realisation, gather_copy, run, &run->report);
}

// The copy's noisy values, read back as the record's were.
EMSCRIPTEN_KEEPALIVE std::int32_t page_run_read_copy(page_run* run)
{
    start_report(run);
    free_columns(&run->copy_values);
    page_columns* const to = &run->copy_values;
    return brellum_read_columns(run->copy, run->copy_length, run->input_name, &run->record, nullptr, &to->values,
                                &to->count, &to->channels, &to->labels, &run->report);
}

// The standard deviation of the noise of channel j: S, F times the
// channel's root mean square, or --snr's factor times its standard
// deviation, in brellum-batch's order of operations; 0 where there is none
// (no points).
EMSCRIPTEN_KEEPALIVE double page_run_sigma(const page_run* run, std::int32_t j)
{
    if (run->noise.relative == 0 && run->noise.snr == 0) {
        return run->noise.sigma;
    }
    const page_columns& columns = run->record_values;
    const double* const values = columns.values + j * columns.count;
    double sigma = 0.0;
    if (run->noise.snr != 0) {
        brellum_snr_sigma(values, columns.count, run->noise.sigma, &sigma, nullptr);
    } else {
        brellum_relative_sigma(values, columns.count, run->noise.sigma, &sigma);
    }
    return sigma;
}

EMSCRIPTEN_KEEPALIVE const char* page_run_copy(const page_run* run)
{
    return run->copy;
}

EMSCRIPTEN_KEEPALIVE double page_run_copy_length(const page_run* run)
{
    return static_cast<double>(run->copy_length);
}

// The record's (which 0) or the copy's (which 1) values and their shape.
EMSCRIPTEN_KEEPALIVE const double* page_run_values(const page_run* run, std::int32_t which)
{
    return which == 0 ? run->record_values.values : run->copy_values.values;
}

EMSCRIPTEN_KEEPALIVE const double* page_run_times(const page_run* run)
{
    return run->record_values.time;
}

EMSCRIPTEN_KEEPALIVE double page_run_count(const page_run* run, std::int32_t which)
{
    return static_cast<double>(which == 0 ? run->record_values.count : run->copy_values.count);
}

EMSCRIPTEN_KEEPALIVE std::int32_t page_run_channels(const page_run* run)
{
    return run->record_values.channels;
}

EMSCRIPTEN_KEEPALIVE const char* page_run_labels(const page_run* run)
{
    return run->record_values.labels;
}

// The last call's report: its mistake's message and place, its warnings.
EMSCRIPTEN_KEEPALIVE const char* page_run_report_message(const page_run* run)
{
    return run->report.message;
}

EMSCRIPTEN_KEEPALIVE double page_run_report_place(const page_run* run, std::int32_t which)
{
    const brellum_report& report = run->report;
    return static_cast<double>(which == 0 ? report.line : which == 1 ? report.field : report.column);
}

EMSCRIPTEN_KEEPALIVE std::int32_t page_run_warning_count(const page_run* run)
{
    return run->report.warning_count;
}

EMSCRIPTEN_KEEPALIVE const char* page_run_warning(const page_run* run, std::int32_t i)
{
    return run->report.warnings[i].message;
}

EMSCRIPTEN_KEEPALIVE void page_run_end(page_run* run)
{
    if (run == nullptr) {
        return;
    }
    free_columns(&run->record_values);
    free_columns(&run->copy_values);
    std::free(run->copy);
    delete run;
}

}  // extern "C"
