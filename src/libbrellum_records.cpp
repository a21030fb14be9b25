// SPDX-License-Identifier: MIT
// libbrellum's records in any mode: brellum-batch's run from bytes in
// memory, through the same steps (record_run.h), so that the copy, the
// mistakes and the warnings are brellum-batch's. The caller's options are
// checked as brellum-batch's command line checks them; every call keeps
// its state on its own stack and heap.
#include <brellum/brellum.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "checked_reading.h"
#include "generator.h"
#include "gzip_stream.h"
#include "layout_reading.h"
#include "layout_state.h"
#include "message_text.h"
#include "number_format.h"
#include "output_block.h"
#include "record_options.h"
#include "record_run.h"
#include "snr_factor.h"

// Runs brellum-batch's record steps (record_run.h) over bytes held in memory, so a caller gets the
// same copy, mistakes and warnings as the tool, either as a reading of the columns or as rewritten
// copies with noise. Each public call clears the caller's report, widens the caller's option
// structs to this library's size, checks them as the command line does, and then start_library_run
// reads the record (inflating gzip first), accepts its points and settles its standard deviations.
// write_realisation makes one realisation's noise and writes its copy through an output_block
// whose append function goes to a fixed buffer, a growing heap buffer or the caller's sink.
// Refusals fill the report through refuse, warnings are moved into it after each step, and every
// call ends its library_run with end_library_run. The static_assert keeps the public column limit
// equal to the one the reading checks.
static_assert(BRELLUM_MOST_COLUMNS == most_noise_columns, "the library's columns are brellum-batch's");

// ------------------------------------------------------------ options

void brellum_record_options_default(brellum_record_options* options)
{
    // A null pointer is ignored, so the call has no failure to report.
    if (options == nullptr) {
        return;
    }
    *options = brellum_record_options{};
    // size tells known_fields how many of this library's fields a struct holds, so the defaults
    // written here count as a whole struct.
    options->size = sizeof *options;
    options->mode = BRELLUM_MODE_PAIRS;
    options->digits = 0;  // not given: tool_digits, or the AT2 mode's kept notation
    options->advice = BRELLUM_ADVICE_BATCH;
}

void brellum_noise_options_default(brellum_noise_options* options)
{
    if (options == nullptr) {
        return;
    }
    *options = brellum_noise_options{};
    options->size = sizeof *options;
}

// The caller's struct as this library knows it: the fields its size holds
// (a program built against an earlier header has fewer), the defaults for
// the rest.
template <typename options_struct, typename defaults_function>
static options_struct known_fields(const options_struct* given, defaults_function defaults)
{
    // Starts from the defaults so that every field the caller's size does not reach keeps its
    // default value.
    options_struct known;
    defaults(&known);
    // A size too small to hold the size field itself counts as no struct, and only the defaults
    // are used. Otherwise min(given->size, sizeof known) bytes are copied: a caller's 24-byte
    // struct into a 40-byte one copies 24 bytes and leaves the last 16 at their defaults.
    if (given != nullptr && given->size >= sizeof known.size) {
        std::memcpy(&known, given, given->size < sizeof known ? given->size : sizeof known);
    }
    // The copy brought the caller's size along; it is set back so any later widening of this
    // struct sees it as whole.
    known.size = sizeof known;
    return known;
}

// The size of 1.2's noise options: its fields up to realisation and the
// padding after them, in which snr now lies (on 64-bit platforms). A struct
// of that size asks for the classic noise without --snr, whatever its
// padding holds: the fields after realisation are read only from a larger
// struct.
constexpr std::size_t classic_noise_end = offsetof(brellum_noise_options, realisation) + sizeof(std::int32_t);
// Rounds the end of realisation up to the struct's alignment, giving the size an older struct had
// with its tail padding; an end of 36 with an alignment of 8 gives (36 + 7) / 8 * 8 = 40.
constexpr std::size_t classic_noise_size =
    (classic_noise_end + alignof(brellum_noise_options) - 1) / alignof(brellum_noise_options) *
    alignof(brellum_noise_options);
// known_noise_fields depends on this order: resetting every byte from classic_noise_end on must
// reach snr and the seeded fields and nothing before them.
static_assert(offsetof(brellum_noise_options, snr) >= classic_noise_end &&
                  offsetof(brellum_noise_options, seeded) > offsetof(brellum_noise_options, snr),
              "snr, then the seeded fields, follow 1.2's fields");

static brellum_noise_options known_noise_fields(const brellum_noise_options* given)
{
    brellum_noise_options known = known_fields(given, brellum_noise_options_default);
    // For a struct no larger than the classic size, every byte from the end of realisation on is
    // put back to its default, so whatever a caller left in the padding cannot turn on snr or
    // seeded noise.
    if (given != nullptr && given->size <= classic_noise_size) {
        brellum_noise_options defaults;
        brellum_noise_options_default(&defaults);
        std::memcpy(reinterpret_cast<char*>(&known) + classic_noise_end,
                    reinterpret_cast<const char*>(&defaults) + classic_noise_end, sizeof known - classic_noise_end);
    }
    return known;
}

// What is wrong with a request, for the report.
struct request_refusal {
    // The BRELLUM_ status the call returns for this refusal.
    std::int32_t status;
    // The text copied into the report's message.
    std::string message;
};

// The record's options as brellum-batch's reading takes them, checked as
// its command line checks them; the names stay the caller's.
static bool take_record_options(const brellum_record_options& given, std::int64_t last_realisation_asked,
                                bool seeded, record_options* options, request_refusal* refusal)
{
    *options = record_options{};
    // The status of most refusals below; the checks of digits and realisation set their own.
    refusal->status = BRELLUM_ERROR_OPTIONS;
    const bool columns = given.mode == BRELLUM_MODE_COLUMNS;
    const bool series = given.mode == BRELLUM_MODE_SERIES || given.mode == BRELLUM_MODE_AT2;
    // The check relies on the modes being numbered from PAIRS to AT2 with no gaps, as the range
    // test takes every value between them.
    if (given.mode < BRELLUM_MODE_PAIRS || given.mode > BRELLUM_MODE_AT2) {
        refusal->message = text_of("mode %d is none of brellum-batch's modes", static_cast<int>(given.mode));
        return false;
    }
    options->skip_lines = given.skip_lines;
    options->pairs_across_lines = given.pairs_across_lines != 0;
    options->allow_empty = given.allow_empty != 0;
    options->layout = columns || series;
    options->series = series;
    options->at2 = given.mode == BRELLUM_MODE_AT2;
    options->header = given.header != 0 || given.header_lines != 0;
    // header alone means one header line: header 1 with header_lines 0 gives 1, header_lines 3
    // gives 3, and neither gives 0.
    options->header_lines = given.header_lines != 0 ? given.header_lines : options->header ? 1 : 0;
    options->delimiter = given.delimiter;
    // digits 0 is digits not given: the tool's 8, and in the AT2 mode each
    // value in its own notation, as brellum-batch --format at2 without
    // --digits. The 8 that callers of 1.3 give is taken with keep_notation
    // and in the pairs mode, as it was.
    const bool digits_given = given.digits != 0;
    options->digits = digits_given ? given.digits : tool_digits;
    options->decimal_comma = given.decimal_comma != 0;
    // The AT2 mode without digits keeps each value's notation, so its copy matches the text it
    // replaces.
    options->keep_notation = given.keep_notation != 0 || (options->at2 && !digits_given);
    // Checked only when digits were given, since 0 has already become tool_digits.
    if (digits_given && (given.digits < 1 || given.digits > most_digits)) {
        refusal->status = BRELLUM_ERROR_DIGITS;
        refusal->message = text_of("--digits: %d is not a whole number from 1 to %d", static_cast<int>(given.digits),
                                   most_digits);
        return false;
    }
    // A delimiter of 0 is none given and is let through for the reading's own choice.
    if (given.delimiter != 0 && given.delimiter != ',' && given.delimiter != ';' && given.delimiter != '\t') {
        refusal->message = "--delimiter: not a delimiter (',', ';' or 'tab')";
        return false;
    }
    // These options need a layout reading; the message names header_lines first, then the decimal
    // comma, then keep_notation.
    if (!options->layout && (given.decimal_comma != 0 || given.keep_notation != 0 || given.header_lines != 0)) {
        refusal->message = given.header_lines != 0 ? "--header-lines: only with --noise-columns"
                                                   : text_of("%s: only with --noise-columns, --series or --format at2",
                                                             given.decimal_comma != 0 ? "--decimal-comma"
                                                                                      : "--keep-notation");
        return false;
    }
    if (given.header != 0 && given.header_lines != 0) {
        refusal->message = "--header and --header-lines: give one of them, not both (--header is --header-lines 1)";
        return false;
    }
    if (options->decimal_comma && given.delimiter == ',') {
        refusal->message = "--decimal-comma: not with --delimiter , (give --delimiter ; or tab)";
        return false;
    }
    // Digits equal to tool_digits are still taken with keep_notation, so callers that always pass
    // that value are not refused.
    if (given.keep_notation != 0 && digits_given && given.digits != tool_digits) {
        refusal->message = "--keep-notation: not with --digits (each value keeps the digits of the text it replaces)";
        return false;
    }
    // Pairs mode refuses header, delimiter and any digits other than tool_digits, as the tool's
    // pairs reading takes none of them.
    if (!options->layout && (given.header != 0 || given.delimiter != 0 || (digits_given && given.digits != tool_digits))) {
        refusal->message = given.header != 0 ? "--header: only with --noise-columns"
                                             : "--delimiter and --digits: only with --noise-columns, --series or "
                                               "--format at2";
        return false;
    }
    if (options->layout && options->pairs_across_lines) {
        refusal->message = "--pairs-across-lines: only with pairs";
        return false;
    }
    // Series and AT2 readings have no header row, so either header option is refused there.
    if (series && (given.header != 0 || given.header_lines != 0)) {
        refusal->message = given.header != 0 ? "--header: only with --noise-columns"
                                             : "--header-lines: only with --noise-columns";
        return false;
    }
    if (options->at2 && given.skip_lines != 0) {
        refusal->message = "--format at2: not with --skip-lines (the header is the first four lines)";
        return false;
    }
    // The AT2 header's lines are always skipped, as the caller may not give skip_lines in this
    // mode.
    if (options->at2) {
        options->skip_lines = at2_header_lines;
    }
    // A series carries one noise channel; columns take their count below and pairs keep 0.
    options->noise_column_count = series ? 1 : 0;
    if (columns) {
        // The count bounds the loop over columns, so it must lie within the fixed array of
        // entries.
        if (given.column_count < 1 || given.column_count > most_noise_columns) {
            refusal->message = text_of("--noise-columns: %d entries, where 1 to %d are taken",
                                       static_cast<int>(given.column_count), most_noise_columns);
            return false;
        }
        options->noise_column_count = given.column_count;
        for (int j = 0; j < given.column_count; ++j) {
            const brellum_column& column = given.columns[j];
            noise_column_entry& entry = options->noise_columns[j];
            // A non-zero number wins; the name is looked at only when the number is 0.
            if (column.number != 0) {
                if (column.number > column_number_limit) {
                    refusal->message = text_of("--noise-columns: \"%llu\" is not a column number from 1 to %llu",
                                               static_cast<unsigned long long>(column.number),
                                               static_cast<unsigned long long>(column_number_limit));
                    return false;
                }
                entry = noise_column_entry{column.number, nullptr, 0};
            } else {
                if (column.name == nullptr || column.name[0] == '\0') {
                    refusal->message = "--noise-columns: an entry has neither a number nor a name";
                    return false;
                }
                // The entry keeps the caller's pointer and length, not a copy, so the names must
                // stay valid for the whole call.
                entry = noise_column_entry{0, column.name, std::strlen(column.name)};
                if (!options->header) {
                    refusal->message = text_of("--noise-columns: \"%s\" is a name: give --header, or the column's "
                                               "number", column.name);
                    return false;
                }
            }
            // Each entry is checked against every earlier one: numbers only match numbers, and
            // names match on equal length and equal bytes.
            for (int i = 0; i < j; ++i) {
                const noise_column_entry& other = options->noise_columns[i];
                const bool same = entry.name == nullptr ? other.number == entry.number
                                                        : other.name != nullptr &&
                                                              other.name_length == entry.name_length &&
                                                              std::memcmp(other.name, entry.name, entry.name_length) == 0;
                if (same) {
                    refusal->message = entry.name == nullptr
                                           ? text_of("--noise-columns: column \"%llu\" is named twice",
                                                     static_cast<unsigned long long>(entry.number))
                                           : text_of("--noise-columns: column \"%s\" is named twice", column.name);
                    return false;
                }
            }
        }
    } else if (given.header != 0) {
        refusal->message = "--header: only with --noise-columns";
        return false;
    }
    options->seeded = seeded;
    // Pairs mode has a single channel; layout modes take one noise window per noise column.
    const int channels = options->layout ? options->noise_column_count : 1;
    // Seeded noise skips this limit. For classic noise the last realisation's last channel window
    // must not pass last_realisation; with 3 columns and a last window of 99, realisation k uses
    // windows 3k to 3k+2, so the largest k is 100 / 3 - 1 = 32, the number the message gives.
    if (!seeded && noise_window(static_cast<std::int32_t>(last_realisation_asked), channels, channels - 1) >
                       last_realisation) {
        refusal->status = BRELLUM_ERROR_REALISATION;
        refusal->message = text_of("--realisation: %d with %d noise columns: the largest is %d (each realisation "
                                   "takes %d of the %d noise windows)", static_cast<int>(last_realisation_asked),
                                   channels, static_cast<int>((last_realisation + 1) / channels - 1), channels,
                                   static_cast<int>(last_realisation + 1));
        return false;
    }
    return true;
}

// The first realisation the noise options ask for: seeded noise's own
// field, or the classic noise's.
static std::int64_t first_realisation_of(const brellum_noise_options& given)
{
    // Seeded noise keeps its own first realisation in seeded_realisation, so realisation is not
    // read then.
    return given.seeded != 0 ? static_cast<std::int64_t>(given.seeded_realisation) : given.realisation;
}

// The noise asked for, checked.
static bool take_noise_options(const brellum_noise_options& given, std::int64_t last, noise_request* noise,
                               request_refusal* refusal)
{
    // The option named in messages follows the same order: relative before snr before sigma.
    const char* const option = given.relative != 0 ? "--relative" : given.snr != 0 ? "--snr" : "--sigma";
    if (given.relative != 0 && given.snr != 0) {
        refusal->status = BRELLUM_ERROR_OPTIONS;
        refusal->message = "--relative and --snr: give one of them, not both";
        return false;
    }
    // With snr, sigma holds the DB value; either way it must be finite before it is turned into a
    // factor.
    if (!std::isfinite(given.sigma)) {
        refusal->status = BRELLUM_ERROR_NOT_FINITE;
        refusal->message = text_of("%s: not finite", option);
        return false;
    }
    // --snr's DB becomes its factor F, which must be a finite double above 0.
    const double factor = given.snr != 0 ? snr_factor(given.sigma) : given.sigma;
    // A finite DB can still give an infinite factor or one that underflows to 0, and neither can
    // scale the signal.
    if (given.snr != 0 && (std::isinf(factor) || factor == 0.0)) {
        refusal->status = BRELLUM_ERROR_NOT_FINITE;
        refusal->message = text_of("--snr: the noise would be 10^(-DB/20) times the signal, which %s",
                                   factor == 0.0 ? "underflows to 0" : "is not finite");
        return false;
    }
    const bool seeded = given.seeded != 0;
    const std::int64_t first = first_realisation_of(given);
    // Seeded and classic noise have different largest realisations.
    const std::int64_t most = seeded ? last_seeded_realisation : last_realisation;
    // A non-zero realisation next to seeded noise would be silently ignored, so it is refused
    // instead.
    if (seeded && given.realisation != 0) {
        refusal->status = BRELLUM_ERROR_REALISATION;
        refusal->message = "--realisation: seeded noise takes its realisation from seeded_realisation";
        return false;
    }
    // The range must lie inside 0 to most and be in order: a first of 5 with a last of 3 is
    // refused.
    if (first < 0 || last < first || last > most) {
        refusal->status = BRELLUM_ERROR_REALISATION;
        refusal->message = text_of("--realisation: not from 0 to %lld", static_cast<long long>(most));
        return false;
    }
    *noise = noise_request{given.relative != 0, factor, given.sigma_text, first, given.snr != 0, seeded, given.seed};
    return true;
}

// ------------------------------------------------------------ the report

static void copy_message(const std::string& message, char* to)
{
    std::size_t length = message.size();
    // The message is cut to leave room for the terminating NUL: with a capacity C, a message of C
    // + 10 bytes keeps its first C - 1 bytes.
    if (length >= BRELLUM_MESSAGE_CAPACITY) {
        length = BRELLUM_MESSAGE_CAPACITY - 1;  // a name of thousands of bytes leaves no room
    }
    std::memcpy(to, message.data(), length);
    to[length] = '\0';
}

static void start_report(brellum_report* report)
{
    if (report == nullptr) {
        return;
    }
    // Only what the caller's size holds is written.
    const std::size_t size = report->size;
    // A report smaller than this library's struct is never written, here or later, since every
    // writer checks report_is_whole.
    if (size < sizeof *report) {
        return;
    }
    // Every field a refusal or warning could fill is cleared, so a successful call leaves no text
    // from an earlier one.
    report->kind = BRELLUM_MISTAKE_NONE;
    report->line = 0;
    report->field = 0;
    report->column = 0;
    report->message[0] = '\0';
    report->warning_count = 0;
}

static bool report_is_whole(const brellum_report* report)
{
    return report != nullptr && report->size >= sizeof *report;
}

static std::int32_t refuse(brellum_report* report, std::int32_t status, std::int32_t kind, const std::string& message)
{
    // The status is returned whether or not there is a report to fill.
    if (report_is_whole(report)) {
        report->kind = kind;
        copy_message(message, report->message);
    }
    return status;
}

static std::int32_t warning_kind_of(record_warning_kind kind)
{
    switch (kind) {
    case warning_no_points:
        return BRELLUM_NOTE_NO_POINTS;
    case warning_single_point:
        return BRELLUM_NOTE_SINGLE_POINT;
    case warning_no_spread:
        return BRELLUM_NOTE_NO_SPREAD;
    case warning_sigma_zero:
        return BRELLUM_NOTE_SIGMA_ZERO;
    case warning_sigma_underflows:
        return BRELLUM_NOTE_SIGMA_UNDERFLOWS;
    case warning_times_collide:
        return BRELLUM_NOTE_TIMES_COLLIDE;
    case warning_values_unchanged:
        return BRELLUM_NOTE_VALUES_UNCHANGED;
    }
    // A kind outside the switch gives 0.
    return 0;
}

// Moves the run's warnings into the report, as many as it holds.
static void take_warnings(record_run* run, brellum_report* report)
{
    // warning_count is not reset here, so warnings from several steps and realisations add up in
    // one report.
    if (report_is_whole(report)) {
        for (const record_warning& warning : run->warnings) {
            // Warnings past BRELLUM_WARNING_LIMIT are dropped; the count stops at the limit.
            if (report->warning_count == BRELLUM_WARNING_LIMIT) {
                break;
            }
            brellum_warning& to = report->warnings[report->warning_count++];
            to.kind = warning_kind_of(warning.kind);
            to.channel = warning.channel;
            copy_message(warning.message, to.message);
        }
    }
    // The run's warnings are cleared even when no report takes them, so the next step does not
    // hand them over twice.
    run->warnings.clear();
}

static std::int32_t mistake_kind_of(const record_mistake& mistake)
{
    // kind holds a value of one of two enums, and layout tells which one to read it as.
    if (!mistake.layout) {
        switch (static_cast<input_mistake_kind>(mistake.kind)) {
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
    switch (static_cast<layout_mistake_kind>(mistake.kind)) {
    case layout_not_a_number:
        return BRELLUM_MISTAKE_NOT_A_NUMBER;
    case layout_number_too_long:
        return BRELLUM_MISTAKE_NUMBER_TOO_LONG;
    case layout_numbers_run_together:
        return BRELLUM_MISTAKE_NUMBERS_RUN_TOGETHER;
    case layout_too_many_values:
        return BRELLUM_MISTAKE_TOO_MANY_POINTS;
    case layout_empty_field:
        return BRELLUM_MISTAKE_EMPTY_FIELD;
    case layout_quote_not_closed:
        return BRELLUM_MISTAKE_QUOTE_NOT_CLOSED;
    case layout_field_count:
        return BRELLUM_MISTAKE_FIELD_COUNT;
    case layout_column_out_of_range:
        return BRELLUM_MISTAKE_COLUMN_OUT_OF_RANGE;
    case layout_name_not_found:
        return BRELLUM_MISTAKE_NAME_NOT_FOUND;
    case layout_name_ambiguous:
        return BRELLUM_MISTAKE_NAME_AMBIGUOUS;
    case layout_column_twice:
        return BRELLUM_MISTAKE_COLUMN_TWICE;
    case layout_no_header:
        return BRELLUM_MISTAKE_NO_HEADER;
    case layout_no_npts:
        return BRELLUM_MISTAKE_NO_NPTS;
    case layout_npts_without_count:
        return BRELLUM_MISTAKE_NPTS_WITHOUT_COUNT;
    case layout_npts_differs:
        return BRELLUM_MISTAKE_NPTS_DIFFERS;
    case layout_field_too_narrow:
        return BRELLUM_MISTAKE_FIELD_TOO_NARROW;
    case layout_units_row_of_numbers:
        return BRELLUM_MISTAKE_UNITS_ROW_OF_NUMBERS;
    // These kinds have no public mistake kind and report as none.
    case layout_no_mistake:
    case layout_input_changed:
    case layout_out_of_memory:
        break;
    }
    return BRELLUM_MISTAKE_NONE;
}

static std::int32_t gzip_mistake_kind_of(inflate_outcome outcome)
{
    // Any outcome other than cut short or damaged maps to too large; inflate_record calls this
    // only after whole and no_memory are ruled out.
    return outcome == inflate_cut_short ? BRELLUM_MISTAKE_GZIP_CUT_SHORT
           : outcome == inflate_damaged ? BRELLUM_MISTAKE_GZIP_DAMAGED
                                        : BRELLUM_MISTAKE_GZIP_TOO_LARGE;
}

// ------------------------------------------------------------ a run

// The place of a mistake in the report.
static void place_mistake(brellum_report* report, const record_mistake& mistake)
{
    // The position is written only into a whole report; the kind and message follow through
    // refuse.
    if (report_is_whole(report)) {
        report->line = mistake.line;
        report->field = mistake.field;
        report->column = mistake.column;
    }
}

// One call's run: the options taken, the record read (inflated first where
// it is compressed), its points accepted and its standard deviations
// settled. Returns BRELLUM_OK or the status of what is refused, with the
// report filled.
struct library_run {
    // The record run is started with a pointer to these options and reads them through it, so a
    // library_run must stay where it is while the record is in use.
    record_options options;
    noise_request noise;
    // Holds the read values, the warnings and the reading state for the whole call.
    record_run record;
    inflated_text inflated;    // a compressed record's text, read in place of its bytes
};

// Frees what a run holds beyond its members' own.
static void end_library_run(library_run* run)
{
    // Called on every path that started a library_run, after success or refusal.
    end_record_run(&run->record);
    free_inflated_text(&run->inflated);
}

// A record compressed by gzip is read from its text, inflated into the
// run: *bytes and *size become that text's. Returns BRELLUM_OK, or the
// refusal of a stream that does not inflate whole.
static std::int32_t inflate_record(library_run* run, const char** bytes, std::size_t* size, const char* name,
                                   brellum_report* report)
{
    // Bytes that do not begin as gzip are read as they are, with bytes and size unchanged.
    if (!begins_as_gzip(*bytes, *size)) {
        return BRELLUM_OK;
    }
    // Inflation stops at most_inflated_bytes, so a small stream cannot expand without bound.
    const inflate_outcome outcome = inflate_gzip(*bytes, *size, most_inflated_bytes, &run->inflated);
    if (outcome == inflate_no_memory) {
        return refuse(report, BRELLUM_ERROR_MEMORY, BRELLUM_MISTAKE_NONE, text_of(no_memory_format, name));
    }
    if (outcome != inflate_whole) {
        const std::string message = inflate_mistake_message(name, outcome, run->inflated);
        // For a cut-short or damaged stream the place is the end of what was inflated: its line,
        // and its column counted from 1 at that line's start. A too-large stream gets no place.
        if (report_is_whole(report) && outcome != inflate_too_large) {
            report->line = line_number_of(run->inflated.bytes, run->inflated.size, run->inflated.size);
            report->column = run->inflated.size - line_start_of(run->inflated.bytes, run->inflated.size) + 1;
        }
        return refuse(report, BRELLUM_ERROR_INPUT, gzip_mistake_kind_of(outcome), message);
    }
    *bytes = run->inflated.bytes;
    *size = run->inflated.size;
    return BRELLUM_OK;
}

static std::int32_t start_library_run(library_run* run, const char* bytes, std::size_t size, const char* name,
                                      const brellum_record_options* options, const brellum_noise_options* noise,
                                      std::int64_t last, bool with_noise, brellum_report* report)
{
    // Both structs are widened first, so the checks below never read past what the caller gave.
    const brellum_record_options given = known_fields(options, brellum_record_options_default);
    const brellum_noise_options asked = known_noise_fields(noise);
    request_refusal refusal{BRELLUM_OK, ""};
    // The noise is checked first, so last is known to be in range before take_record_options uses
    // it in its window check.
    if (with_noise && !take_noise_options(asked, last, &run->noise, &refusal)) {
        return refuse(report, refusal.status, BRELLUM_MISTAKE_REQUEST, refusal.message);
    }
    if (!with_noise) {
        // A reading takes no noise: an unseeded request of realisation 0, which the record
        // options' window check then passes.
        run->noise = noise_request{false, 0.0, nullptr, 0, false, false, 0};
    }
    if (!take_record_options(given, with_noise ? last : 0, run->noise.seeded, &run->options, &refusal)) {
        return refuse(report, refusal.status, BRELLUM_MISTAKE_REQUEST, refusal.message);
    }
    // Any advice value other than PYTHON words the advice as brellum-batch would.
    const advice_wording* const wording = given.advice == BRELLUM_ADVICE_PYTHON ? &python_advice : &batch_advice;
    start_record_run(&run->record, &run->options, &run->noise, wording, name != nullptr ? name : "<bytes>");
    // Inflation comes after start_record_run so its messages use the same name as the reading's,
    // with "<bytes>" when the caller gave none.
    const std::int32_t inflated = inflate_record(run, &bytes, &size, run->record.name.c_str(), report);
    if (inflated != BRELLUM_OK) {
        return inflated;
    }
    record_mistake mistake;
    const record_read_outcome read = read_record_bytes(&run->record, bytes, size, &mistake);
    if (read == record_no_memory) {
        return refuse(report, BRELLUM_ERROR_MEMORY, BRELLUM_MISTAKE_NONE,
                      text_of(no_memory_format, run->record.name.c_str()));
    }
    if (read == record_mistaken) {
        place_mistake(report, mistake);
        return refuse(report, BRELLUM_ERROR_INPUT, mistake_kind_of(mistake), mistake.message);
    }
    std::string message;
    // A record that yields no points it can accept is refused with the message this step writes.
    if (!accept_points(&run->record, &message)) {
        return refuse(report, BRELLUM_ERROR_INPUT, BRELLUM_MISTAKE_NO_POINTS, message);
    }
    if (!with_noise) {
        // The warnings so far are of the copy (no points to change, times
        // its lines would write as one): a reading writes none.
        run->record.warnings.clear();
    }
    take_warnings(&run->record, report);
    // Settling the standard deviations can fail for want of spread or size; snr requests report it
    // as a standard deviation error, the others as a root mean square error.
    if (with_noise && !settle_record_sigmas(&run->record, &message)) {
        return refuse(report, run->noise.snr ? BRELLUM_ERROR_STANDARD_DEVIATION : BRELLUM_ERROR_ROOT_MEAN_SQUARE,
                      BRELLUM_MISTAKE_REQUEST, message);
    }
    return BRELLUM_OK;
}

// The copy of realisation k into out, its warnings into the report.
static std::int32_t write_realisation(library_run* run, std::int64_t k, output_block* out, brellum_report* report)
{
    std::string message;
    // The warnings are taken after each step, so they reach the report in the order the steps made
    // them.
    const bool made = make_record_noise(&run->record, k, &message);
    take_warnings(&run->record, report);
    if (!made) {
        return refuse(report, BRELLUM_ERROR_NOISE_NOT_FINITE, BRELLUM_MISTAKE_REQUEST, message);
    }
    layout_misfit misfit;
    // The copy must fit the notation of the text it replaces; a misfit becomes a mistake placed in
    // the bytes the reading read, which for a compressed record are the inflated text.
    const bool fits = record_notation_fits(&run->record, k, &misfit);
    take_warnings(&run->record, report);
    if (!fits) {
        const char* bytes = nullptr;
        std::size_t size = 0;
        layout_input_bytes(&run->record.reading, &bytes, &size);
        const record_mistake mistake = misfit_mistake(&run->record, misfit, k, bytes, size);
        place_mistake(report, mistake);
        return refuse(report, BRELLUM_ERROR_INPUT, mistake_kind_of(mistake), mistake.message);
    }
    // Any failure of the output block's append is left in out's failed flag for the caller to
    // judge.
    write_record_copy(&run->record, out);
    return BRELLUM_OK;
}

static std::int32_t with_warnings(std::int32_t status, const brellum_report* report)
{
    // A call that succeeded with at least one warning in the report returns BRELLUM_WARNINGS;
    // without a whole report it stays BRELLUM_OK.
    return status == BRELLUM_OK && report_is_whole(report) && report->warning_count != 0 ? BRELLUM_WARNINGS : status;
}

// ------------------------------------------------------------ rewriting

size_t brellum_rewrite_capacity(std::size_t size, const brellum_record_options* options)
{
    // Nothing is checked here: the capacity is worked out from the same fields the rewrite reads,
    // with out-of-range digits taken as most_digits so the bound is the largest one.
    const brellum_record_options given = known_fields(options, brellum_record_options_default);
    record_options taken{};
    taken.layout = given.mode != BRELLUM_MODE_PAIRS;
    taken.at2 = given.mode == BRELLUM_MODE_AT2;
    taken.digits = given.digits >= 1 && given.digits <= most_digits ? given.digits : most_digits;
    // The same rule as take_record_options: the AT2 mode without digits keeps each value's
    // notation.
    taken.keep_notation = given.keep_notation != 0 || (taken.at2 && given.digits == 0);
    return record_copy_capacity(size, taken);
}

// An output block that writes into the caller's bytes, and fails past them.
struct bounded_text {
    // The caller's buffer, its size, and how many bytes have been written so far; length never
    // passes capacity.
    char* text;
    std::size_t capacity;
    std::size_t length;
};

static bool append_bounded(void* to, const char* bytes, std::size_t count)
{
    bounded_text* const text = static_cast<bounded_text*>(to);
    // length stays within capacity, so the subtraction cannot wrap; a block that does not fit is
    // refused whole, leaving the bytes before it written.
    if (count > text->capacity - text->length) {
        return false;
    }
    std::memcpy(text->text + text->length, bytes, count);
    text->length += count;
    return true;
}

// An output block that gathers the copy in memory the library allocates.
struct growing_text {
    char* text;
    std::size_t capacity;
    std::size_t length;
};

static bool append_growing(void* to, const char* bytes, std::size_t count)
{
    growing_text* const text = static_cast<growing_text*>(to);
    if (count > text->capacity - text->length) {
        // Capacity starts at output_block_size and doubles until the block fits: from 0 with a
        // block of three times that size it goes to one, then two, then four times.
        std::size_t capacity = text->capacity == 0 ? output_block_size : text->capacity;
        while (capacity - text->length < count) {
            capacity *= 2;
        }
        // On failure realloc leaves the old buffer in place, so the caller can still free
        // text->text.
        char* const grown = static_cast<char*>(std::realloc(text->text, capacity));
        if (grown == nullptr) {
            return false;
        }
        text->text = grown;
        text->capacity = capacity;
    }
    std::memcpy(text->text + text->length, bytes, count);
    text->length += count;
    return true;
}

int32_t brellum_rewrite(const char* bytes, std::size_t size, const char* name, const brellum_record_options* options,
                        const brellum_noise_options* noise, char* out, std::size_t capacity, std::size_t* length,
                        brellum_report* report)
{
    start_report(report);
    // The report is cleared before this check, so a null refusal leaves no earlier text in it.
    if ((bytes == nullptr && size != 0) || length == nullptr || (out == nullptr && capacity != 0)) {
        return BRELLUM_ERROR_NULL;
    }
    *length = 0;
    const brellum_noise_options asked = known_noise_fields(noise);
    library_run run;
    // The copy is of one realisation, the first the noise asks for, so last and first are the
    // same.
    const std::int64_t k = first_realisation_of(asked);
    std::int32_t status = start_library_run(&run, bytes, size, name, options, noise, k, true, report);
    if (status == BRELLUM_OK) {
        bounded_text text{out, capacity, 0};
        std::vector<char> block(output_block_size);
        // Copy bytes gather in the local block and go out through append_bounded; a refused append
        // sets failed instead of stopping write_realisation.
        output_block block_out{block.data(), block.size(), 0, append_bounded, &text, false};
        status = write_realisation(&run, k, &block_out, report);
        // A refused append means the caller's capacity is too small; brellum_rewrite_capacity
        // gives a size large enough for the input.
        if (status == BRELLUM_OK && block_out.failed) {
            status = BRELLUM_ERROR_TOO_SMALL;
        }
        *length = status == BRELLUM_OK ? text.length : 0;
    }
    end_library_run(&run);
    return with_warnings(status, report);
}

int32_t brellum_rewrite_allocated(const char* bytes, std::size_t size, const char* name,
                                  const brellum_record_options* options, const brellum_noise_options* noise,
                                  char** out, std::size_t* length, brellum_report* report)
{
    start_report(report);
    if ((bytes == nullptr && size != 0) || length == nullptr || out == nullptr) {
        return BRELLUM_ERROR_NULL;
    }
    *out = nullptr;
    *length = 0;
    const brellum_noise_options asked = known_noise_fields(noise);
    library_run run;
    const std::int64_t k = first_realisation_of(asked);
    std::int32_t status = start_library_run(&run, bytes, size, name, options, noise, k, true, report);
    if (status == BRELLUM_OK) {
        growing_text text{nullptr, 0, 0};
        std::vector<char> block(output_block_size);
        output_block block_out{block.data(), block.size(), 0, append_growing, &text, false};
        status = write_realisation(&run, k, &block_out, report);
        if (status == BRELLUM_OK && block_out.failed) {
            // Here a refused append means realloc failed.
            status = BRELLUM_ERROR_MEMORY;
        }
        if (status == BRELLUM_OK && text.text == nullptr) {
            // The copy was empty and nothing was allocated; a 1-byte block gives the caller a
            // pointer to free like any other.
            text.text = static_cast<char*>(std::malloc(1));  // an empty copy is a text too
            status = text.text == nullptr ? BRELLUM_ERROR_MEMORY : status;
        }
        if (status == BRELLUM_OK) {
            *out = text.text;
            *length = text.length;
        } else {
            // On any failure the partial copy is freed and *out stays null.
            std::free(text.text);
        }
    }
    end_library_run(&run);
    return with_warnings(status, report);
}

void brellum_free_text(char* text)
{
    // Text from brellum_rewrite_allocated and the arrays and labels from brellum_read_columns all
    // come from malloc or realloc.
    std::free(text);
}

// Each block of a realisation's copy to the caller's sink, the one of
// brellum_rewrite_realisations or the wide one of
// brellum_rewrite_realisation_range; its refusal is kept to be returned.
struct sink_of_realisation {
    // Set for brellum_rewrite_realisations; wide_sink is null then.
    brellum_copy_sink sink;
    // Set for brellum_rewrite_realisation_range; when it is not null, give_piece uses it.
    brellum_wide_copy_sink wide_sink;
    void* context;
    // The realisation whose copy the blocks belong to.
    std::int64_t realisation;
    // The sink's last answer: 0 goes on, any other value is returned by the call.
    std::int32_t result;
};

static std::int32_t give_piece(const sink_of_realisation& to, const char* bytes, std::size_t count)
{
    // The narrow sink takes an int32 realisation; its entry point takes an int32 last, so each k
    // fits.
    return to.wide_sink != nullptr ? to.wide_sink(to.context, to.realisation, bytes, count)
                                   : to.sink(to.context, static_cast<std::int32_t>(to.realisation), bytes, count);
}

static bool give_to_sink(void* to, const char* bytes, std::size_t count)
{
    sink_of_realisation* const sink = static_cast<sink_of_realisation*>(to);
    // A non-zero answer makes the block fail, so no more of this copy reaches the sink.
    sink->result = give_piece(*sink, bytes, count);
    return sink->result == 0;
}

// The realisations from noise's first to last, each to the sink (one of
// the two set in the given sink_of_realisation).
static std::int32_t rewrite_range(const char* bytes, std::size_t size, const char* name,
                                  const brellum_record_options* options, const brellum_noise_options* noise,
                                  std::int64_t last, sink_of_realisation sinks, brellum_report* report)
{
    start_report(report);
    // Either sink is enough; rewrite_range uses whichever is set.
    if ((bytes == nullptr && size != 0) || (sinks.sink == nullptr && sinks.wide_sink == nullptr)) {
        return BRELLUM_ERROR_NULL;
    }
    const brellum_noise_options asked = known_noise_fields(noise);
    const std::int64_t first = first_realisation_of(asked);
    library_run run;
    std::int32_t status = start_library_run(&run, bytes, size, name, options, noise, last, true, report);
    std::string message;
    // Every realisation's noise is checked before any copy is written, so a range that would fail
    // to stay finite gives the sink nothing.
    if (status == BRELLUM_OK && !every_realisation_stays_finite(&run.record, first, last, &message)) {
        status = refuse(report, BRELLUM_ERROR_NOISE_NOT_FINITE, BRELLUM_MISTAKE_REQUEST, message);
    }
    // The block is allocated only for a run that can write; otherwise the loop below does not run.
    std::vector<char> block(status == BRELLUM_OK ? output_block_size : 0);
    for (std::int64_t k = first; status == BRELLUM_OK && k <= last; ++k) {
        // Each realisation gets a fresh copy of the sinks with its own number and a cleared
        // result.
        sink_of_realisation to = sinks;
        to.realisation = k;
        to.result = 0;
        output_block out{block.data(), block.size(), 0, give_to_sink, &to, false};
        status = write_realisation(&run, k, &out, report);
        if (status == BRELLUM_OK) {
            // A sink's refusal during the copy is returned; otherwise a call with null and 0 marks
            // the end of realisation k, and its own non-zero answer stops the range. A sink
            // returning 7 during k = 2 ends the call with 7, and k = 3 is never written.
            status = to.result != 0 ? to.result : give_piece(to, nullptr, 0);
        }
    }
    end_library_run(&run);
    return with_warnings(status, report);
}

int32_t brellum_rewrite_realisations(const char* bytes, std::size_t size, const char* name,
                                     const brellum_record_options* options, const brellum_noise_options* noise,
                                     std::int32_t last, brellum_copy_sink sink, void* context,
                                     brellum_report* report)
{
    // The int32 last widens to the 64-bit range that rewrite_range takes.
    return rewrite_range(bytes, size, name, options, noise, last, sink_of_realisation{sink, nullptr, context, 0, 0},
                         report);
}

int32_t brellum_rewrite_realisation_range(const char* bytes, std::size_t size, const char* name,
                                          const brellum_record_options* options, const brellum_noise_options* noise,
                                          std::int64_t last, brellum_wide_copy_sink sink, void* context,
                                          brellum_report* report)
{
    return rewrite_range(bytes, size, name, options, noise, last, sink_of_realisation{nullptr, sink, context, 0, 0},
                         report);
}

// ------------------------------------------------------------ reading

int32_t brellum_read_columns(const char* bytes, std::size_t size, const char* name,
                             const brellum_record_options* options, double** time, double** values, int64_t* count,
                             int32_t* channels, char** labels, brellum_report* report)
{
    // time is the one optional output; every other pointer must be given.
    start_report(report);
    if ((bytes == nullptr && size != 0) || values == nullptr || count == nullptr || channels == nullptr ||
        labels == nullptr) {
        return BRELLUM_ERROR_NULL;
    }
    *values = nullptr;
    *labels = nullptr;
    *count = 0;
    *channels = 0;
    if (time != nullptr) {
        *time = nullptr;
    }
    library_run run;
    // No noise is asked for, so noise is not read and realisation 0 passes the checks.
    std::int32_t status = start_library_run(&run, bytes, size, name, options, nullptr, 0, false, report);
    if (status == BRELLUM_OK) {
        const record_run& record = run.record;
        // The values lie channel after channel: with 3 channels of 100 values, channel 1 starts at
        // index 100 of *values.
        const std::size_t each = static_cast<std::size_t>(record.values);
        const std::size_t all = each * static_cast<std::size_t>(record.channels);
        std::string words;
        // Labels are one NUL-ended string per channel, empty in pairs and series modes; with the
        // NUL added after, channels "a" and "b" give "a\0b\0\0".
        for (int j = 0; j < record.channels; ++j) {
            words += record.options->layout && !record.options->series ? layout_channel_label(&record.reading, j) : "";
            words += '\0';
        }
        // At least one element is allocated, so a record of no values still hands back a pointer
        // to free.
        double* const columns = static_cast<double*>(std::malloc((all > 0 ? all : 1) * sizeof(double)));
        char* const text = static_cast<char*>(std::malloc(words.size() + 1));
        // Times are handed back only in pairs mode; in layout modes *time stays null even when
        // asked for.
        const bool with_time = time != nullptr && !record.options->layout;
        double* const times = with_time ? static_cast<double*>(std::malloc((each > 0 ? each : 1) * sizeof(double)))
                                        : nullptr;
        // If any allocation failed, all of them are freed and every output keeps the nulls and
        // zeros set at the start.
        if (columns == nullptr || text == nullptr || (with_time && times == nullptr)) {
            std::free(columns);
            std::free(text);
            std::free(times);
            status = BRELLUM_ERROR_MEMORY;
        } else {
            for (int j = 0; j < record.channels; ++j) {
                if (each != 0) {
                    std::memcpy(columns + static_cast<std::size_t>(j) * each, record.amplitudes[j],
                                each * sizeof(double));
                }
            }
            std::memcpy(text, words.data(), words.size());
            text[words.size()] = '\0';
            if (with_time && each != 0) {
                std::memcpy(times, record.time, each * sizeof(double));
            }
            *values = columns;
            *labels = text;
            *count = record.values;
            *channels = record.channels;
            if (time != nullptr) {
                *time = times;
            }
        }
    }
    // The record's own arrays are freed here; the caller owns only the copies handed back.
    end_library_run(&run);
    return with_warnings(status, report);
}
