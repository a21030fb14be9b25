// SPDX-License-Identifier: MIT
// libbrellum's records in any mode through its C interface alone: the copy
// as the pairs mode's steps give it, the layout modes' copy, the report of
// a mistake, of a refused request and of the warnings, the memory rules,
// a record larger than memory, many realisations from one reading, the columns' values, a struct of an
// earlier size, and many threads at once against one.
#include <brellum/brellum.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#endif

// The sanitizers' runtimes hold more address space than a test that limits
// it leaves.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BRELLUM_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BRELLUM_TEST_SANITIZED 1
#endif
#endif

namespace {

std::string file_text(const char* relative_path)
{
    std::ifstream in(std::string(BRELLUM_SOURCE_DIR) + "/" + relative_path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

brellum_record_options record_options(std::int32_t mode)
{
    brellum_record_options options;
    brellum_record_options_default(&options);
    options.mode = mode;
    return options;
}

brellum_noise_options noise_options(double sigma, std::int32_t realisation)
{
    brellum_noise_options noise;
    brellum_noise_options_default(&noise);
    noise.sigma = sigma;
    noise.realisation = realisation;
    return noise;
}

// A report on the heap: it is large (a message for each warning).
std::unique_ptr<brellum_report> new_report()
{
    std::unique_ptr<brellum_report> report(new brellum_report);
    report->size = sizeof *report;
    return report;
}

// The copy, or the status's words where there is none.
std::string rewritten(const std::string& record, const brellum_record_options& options,
                      const brellum_noise_options& noise, brellum_report* report, std::int32_t* status)
{
    char* out = nullptr;
    std::size_t length = 0;
    *status = brellum_rewrite_allocated(record.data(), record.size(), "rec", &options, &noise, &out, &length, report);
    const std::string copy = out != nullptr ? std::string(out, length) : std::string();
    brellum_free_text(out);
    return copy;
}

}  // namespace

// The pairs mode's copy is brellum_read, brellum_add_noise and
// brellum_lines_text one after the other; one noise column of the same
// record holds, in each line's second field, the text the pairs mode writes.
TEST(libbrellum_records, the_pairs_mode_is_the_reading_the_noise_and_the_lines)
{
    const std::string record = file_text("examples/elcentro_1940_ns_chopra.txt");
    double* time = nullptr;
    double* amplitude = nullptr;
    std::int64_t n = 0;
    ASSERT_EQ(brellum_read_allocated(record.data(), record.size(), "rec", nullptr, &time, &amplitude, &n, nullptr),
              BRELLUM_OK);
    std::vector<double> noisy(static_cast<std::size_t>(n));
    ASSERT_EQ(brellum_add_noise(amplitude, n, 0.05, 3, noisy.data()), BRELLUM_OK);
    std::string lines(brellum_lines_text_capacity(n, 8), '\0');
    std::size_t length = 0;
    ASSERT_EQ(brellum_lines_text(time, noisy.data(), n, 8, &lines[0], lines.size(), &length), BRELLUM_OK);
    lines.resize(length);
    brellum_free(time);
    brellum_free(amplitude);
    std::int32_t status = 0;
    const std::unique_ptr<brellum_report> report = new_report();
    EXPECT_EQ(rewritten(record, record_options(BRELLUM_MODE_PAIRS), noise_options(0.05, 3), report.get(), &status),
              lines);
    EXPECT_EQ(status, BRELLUM_OK);
    EXPECT_EQ(report->warning_count, 0);
    // Into the caller's bytes: the capacity asked for is enough, and the
    // copy's own length is; one byte less is too small.
    const brellum_record_options pairs = record_options(BRELLUM_MODE_PAIRS);
    const brellum_noise_options noise = noise_options(0.05, 3);
    std::string out(brellum_rewrite_capacity(record.size(), &pairs), '\0');
    ASSERT_GE(out.size(), lines.size());
    EXPECT_EQ(brellum_rewrite(record.data(), record.size(), "rec", &pairs, &noise, &out[0], out.size(), &length,
                              nullptr), BRELLUM_OK);
    EXPECT_EQ(out.substr(0, length), lines);
    EXPECT_EQ(brellum_rewrite(record.data(), record.size(), "rec", &pairs, &noise, &out[0], lines.size(), &length,
                              nullptr), BRELLUM_OK);
    EXPECT_EQ(brellum_rewrite(record.data(), record.size(), "rec", &pairs, &noise, &out[0], lines.size() - 1,
                              &length, nullptr), BRELLUM_ERROR_TOO_SMALL);
    EXPECT_EQ(length, 0u);
}

// The layout modes: the columns by number and name, a series and an .AT2
// record of the example; each value rewritten in place, every other byte
// copied; the AT2 mode's own notation; the capacity.
TEST(libbrellum_records, the_layout_modes_copy_every_other_byte)
{
    brellum_record_options columns = record_options(BRELLUM_MODE_COLUMNS);
    columns.header = 1;
    columns.delimiter = ',';
    columns.column_count = 2;
    columns.columns[0] = brellum_column{0, "b"};
    columns.columns[1] = brellum_column{2, nullptr};
    std::int32_t status = 0;
    const std::unique_ptr<brellum_report> report = new_report();
    const std::string copy = rewritten("# c\r\nt,a,b\r\n0,1,2\r\n1,-3,4e1\r\n", columns, noise_options(0.0, 0),
                                       report.get(), &status);
    EXPECT_EQ(copy, "# c\r\nt,a,b\r\n0,1.0000000e+000,2.0000000e+000\r\n1,-3.0000000e+000,4.0000000e+001\r\n");
    EXPECT_EQ(status, BRELLUM_WARNINGS);  // a standard deviation of 0 adds no noise
    ASSERT_EQ(report->warning_count, 1);
    EXPECT_EQ(report->warnings[0].kind, BRELLUM_NOTE_SIGMA_ZERO);
    EXPECT_STREQ(report->warnings[0].message, "--sigma: warning: a standard deviation of 0 adds no noise");
    for (const std::int32_t mode : {BRELLUM_MODE_SERIES, BRELLUM_MODE_AT2}) {
        const std::string record = file_text("examples/elcentro_1940_ns.at2");
        brellum_record_options options = record_options(mode);
        options.skip_lines = mode == BRELLUM_MODE_SERIES ? 4 : 0;
        const std::string series = rewritten(record, options, noise_options(0.01, 7), report.get(), &status);
        EXPECT_EQ(status, BRELLUM_OK) << report->message;
        // The four header lines are copied; the values are rewritten.
        std::size_t header_end = 0;
        for (int line = 0; line < 4; ++line) {
            header_end = record.find('\n', header_end) + 1;
        }
        EXPECT_EQ(series.substr(0, header_end), record.substr(0, header_end));
        EXPECT_NE(series.substr(header_end, 100), record.substr(header_end, 100));
    }
    // The AT2 mode keeps each value's notation unless digits are given (0,
    // the default, is none); keep_notation with the 8 of 1.3's default is
    // the same.
    const std::string record = file_text("examples/elcentro_1940_ns.at2");
    brellum_record_options kept = record_options(BRELLUM_MODE_SERIES);
    kept.skip_lines = 4;
    kept.keep_notation = 1;
    brellum_record_options tools_text = record_options(BRELLUM_MODE_SERIES);
    tools_text.skip_lines = 4;
    brellum_record_options at2 = record_options(BRELLUM_MODE_AT2);
    EXPECT_EQ(at2.digits, 0);
    const std::string kept_copy = rewritten(record, kept, noise_options(0.01, 7), nullptr, &status);
    EXPECT_EQ(rewritten(record, at2, noise_options(0.01, 7), nullptr, &status), kept_copy);
    at2.keep_notation = 1;
    at2.digits = 8;
    EXPECT_EQ(rewritten(record, at2, noise_options(0.01, 7), nullptr, &status), kept_copy);
    at2.keep_notation = 0;
    EXPECT_EQ(rewritten(record, at2, noise_options(0.01, 7), nullptr, &status),
              rewritten(record, tools_text, noise_options(0.01, 7), nullptr, &status));
    EXPECT_EQ(kept_copy.size(), record.size());  // every value in its field
    // Noise below the last digit kept: the copy is the record, with the
    // warning of its own kind.
    brellum_record_options second = record_options(BRELLUM_MODE_COLUMNS);
    second.column_count = 1;
    second.columns[0] = brellum_column{2, nullptr};
    second.keep_notation = 1;
    const std::string flat = "0.00  1.2\n0.01  1.5\n0.02 -0.3\n0.03  0.8\n";
    EXPECT_EQ(rewritten(flat, second, noise_options(0.02, 0), report.get(), &status), flat);
    EXPECT_EQ(status, BRELLUM_WARNINGS);
    ASSERT_EQ(report->warning_count, 1);
    EXPECT_EQ(report->warnings[0].kind, BRELLUM_NOTE_VALUES_UNCHANGED);
    EXPECT_EQ(report->warnings[0].channel, 0);
    // The capacity covers values of one byte written with 17 digits, and
    // values in their own notation grown at their lines' starts.
    brellum_record_options one = record_options(BRELLUM_MODE_SERIES);
    one.digits = 17;
    const std::string tight = "1 2 3 4 5 6 7 8 9";
    const std::string wide = rewritten(tight, one, noise_options(1.0, 0), nullptr, &status);
    EXPECT_EQ(status, BRELLUM_OK);
    EXPECT_LE(wide.size(), brellum_rewrite_capacity(tight.size(), &one));
    one.digits = 0;
    one.keep_notation = 1;
    const std::string lines = "1\n2\n3\n";
    const std::string grown = rewritten(lines, one, noise_options(1e300, 0), nullptr, &status);
    EXPECT_EQ(status, BRELLUM_OK);
    EXPECT_GT(grown.size(), 900u);
    EXPECT_LE(grown.size(), brellum_rewrite_capacity(lines.size(), &one));
}

// A mistake: its kind, line, field and column, and brellum-batch's message
// naming the record as the caller named it, its advice in brellum-batch's
// options or the Python package's keywords.
TEST(libbrellum_records, a_mistake_is_reported_with_its_place_and_words)
{
    brellum_record_options columns = record_options(BRELLUM_MODE_COLUMNS);
    columns.column_count = 1;
    columns.columns[0] = brellum_column{2, nullptr};
    const std::string header = "time amp\n0 1\n1 2\n";
    std::int32_t status = 0;
    const std::unique_ptr<brellum_report> report = new_report();
    EXPECT_EQ(rewritten(header, columns, noise_options(0.1, 0), report.get(), &status), "");
    EXPECT_EQ(status, BRELLUM_ERROR_INPUT);
    EXPECT_EQ(report->kind, BRELLUM_MISTAKE_NOT_A_NUMBER);
    EXPECT_EQ(report->line, 1u);
    EXPECT_EQ(report->field, 2u);
    EXPECT_EQ(report->column, 6u);
    EXPECT_STREQ(report->message, "rec: line 1, field 2, column 6: not a number: \"amp\" (a header? give --header, "
                                  "or --skip-lines 1; see INPUT MISTAKES in brellum-batch(1))");
    columns.advice = BRELLUM_ADVICE_PYTHON;
    rewritten(header, columns, noise_options(0.1, 0), report.get(), &status);
    EXPECT_STREQ(report->message, "rec: line 1, field 2, column 6: not a number: \"amp\" (a header? give header=True, "
                                  "or skip_lines=1; see INPUT MISTAKES in brellum-batch(1))");
    rewritten("0 1\n1\n", record_options(BRELLUM_MODE_PAIRS), noise_options(0.1, 0), report.get(), &status);
    EXPECT_EQ(status, BRELLUM_ERROR_INPUT);
    EXPECT_EQ(report->kind, BRELLUM_MISTAKE_LINE_NOT_A_PAIR);
    EXPECT_EQ(report->line, 2u);
    EXPECT_EQ(report->field, 0u);
    rewritten("", record_options(BRELLUM_MODE_SERIES), noise_options(0.1, 0), report.get(), &status);
    EXPECT_EQ(status, BRELLUM_ERROR_INPUT);
    EXPECT_EQ(report->kind, BRELLUM_MISTAKE_NO_POINTS);
    EXPECT_STREQ(report->message, "rec: no points (give --allow-empty to accept an input without any; see INPUT "
                                  "MISTAKES in brellum-batch(1))");
    // A units row that is the first line of values.
    brellum_record_options units = columns;
    units.header_lines = 2;
    rewritten("t a\n0 1\n1 2\n", units, noise_options(0.1, 0), report.get(), &status);
    EXPECT_EQ(status, BRELLUM_ERROR_INPUT);
    EXPECT_EQ(report->kind, BRELLUM_MISTAKE_UNITS_ROW_OF_NUMBERS);
    EXPECT_EQ(report->line, 2u);
    EXPECT_EQ(report->field, 0u);
    EXPECT_STREQ(report->message, "rec: line 2: a units row of numbers (every noise column holds one): \"0 1\" "
                                  "(values, not units? give header_lines=1; see INPUT MISTAKES in brellum-batch(1))");
    // Two points get -S and +S: the first, -100.49999, is wider than its
    // field's ten characters with the blank before it, and on a line of
    // white space it cannot move its neighbour.
    brellum_record_options notation = record_options(BRELLUM_MODE_COLUMNS);
    notation.column_count = 1;
    notation.columns[0] = brellum_column{2, nullptr};
    notation.keep_notation = 1;
    rewritten("0 -99.99999\n1 -99.99999\n", notation, noise_options(0.5, 0), report.get(), &status);
    EXPECT_EQ(status, BRELLUM_ERROR_INPUT);
    EXPECT_EQ(report->kind, BRELLUM_MISTAKE_FIELD_TOO_NARROW);
    EXPECT_EQ(report->line, 1u);
    EXPECT_EQ(report->field, 2u);
    EXPECT_EQ(report->column, 3u);
}

// What brellum-batch's command line refuses is refused with its words; so
// are a standard deviation whose noise overflows and a --relative without a
// root mean square, with their messages.
TEST(libbrellum_records, a_refused_request_says_why)
{
    struct refusal {
        brellum_record_options options;
        brellum_noise_options noise;
        std::int32_t status;
        const char* message;
    };
    brellum_record_options name_without_header = record_options(BRELLUM_MODE_COLUMNS);
    name_without_header.column_count = 1;
    name_without_header.columns[0] = brellum_column{0, "a"};
    brellum_record_options twice = record_options(BRELLUM_MODE_COLUMNS);
    twice.column_count = 2;
    twice.columns[0] = brellum_column{2, nullptr};
    twice.columns[1] = brellum_column{2, nullptr};
    brellum_record_options at2_skipping = record_options(BRELLUM_MODE_AT2);
    at2_skipping.skip_lines = 1;
    brellum_record_options digits_in_pairs = record_options(BRELLUM_MODE_PAIRS);
    digits_in_pairs.digits = 17;
    brellum_record_options eighteen = record_options(BRELLUM_MODE_SERIES);
    eighteen.digits = 18;
    brellum_record_options comma_twice = record_options(BRELLUM_MODE_SERIES);
    comma_twice.decimal_comma = 1;
    comma_twice.delimiter = ',';
    brellum_record_options notation_and_digits = record_options(BRELLUM_MODE_AT2);
    notation_and_digits.keep_notation = 1;
    notation_and_digits.digits = 5;
    brellum_record_options header_twice = record_options(BRELLUM_MODE_COLUMNS);
    header_twice.header = 1;
    header_twice.header_lines = 2;
    brellum_record_options header_lines_in_pairs = record_options(BRELLUM_MODE_PAIRS);
    header_lines_in_pairs.header_lines = 2;
    brellum_noise_options relative = noise_options(0.1, 0);
    relative.relative = 1;
    brellum_noise_options huge = noise_options(1e308, 0);
    huge.sigma_text = "1e308";
    brellum_noise_options snr = noise_options(20.0, 0);
    snr.snr = 1;
    brellum_noise_options snr_and_relative = relative;
    snr_and_relative.snr = 1;
    brellum_noise_options snr_too_high = snr;
    snr_too_high.sigma = 7000.0;
    const refusal refusals[] = {
        {name_without_header, noise_options(1, 0), BRELLUM_ERROR_OPTIONS,
         "--noise-columns: \"a\" is a name: give --header, or the column's number"},
        {twice, noise_options(1, 0), BRELLUM_ERROR_OPTIONS, "--noise-columns: column \"2\" is named twice"},
        {at2_skipping, noise_options(1, 0), BRELLUM_ERROR_OPTIONS,
         "--format at2: not with --skip-lines (the header is the first four lines)"},
        {digits_in_pairs, noise_options(1, 0), BRELLUM_ERROR_OPTIONS,
         "--delimiter and --digits: only with --noise-columns, --series or --format at2"},
        {eighteen, noise_options(1, 0), BRELLUM_ERROR_DIGITS, "--digits: 18 is not a whole number from 1 to 17"},
        {comma_twice, noise_options(1, 0), BRELLUM_ERROR_OPTIONS,
         "--decimal-comma: not with --delimiter , (give --delimiter ; or tab)"},
        {notation_and_digits, noise_options(1, 0), BRELLUM_ERROR_OPTIONS,
         "--keep-notation: not with --digits (each value keeps the digits of the text it replaces)"},
        {header_twice, noise_options(1, 0), BRELLUM_ERROR_OPTIONS,
         "--header and --header-lines: give one of them, not both (--header is --header-lines 1)"},
        {header_lines_in_pairs, noise_options(1, 0), BRELLUM_ERROR_OPTIONS,
         "--header-lines: only with --noise-columns"},
        {record_options(BRELLUM_MODE_PAIRS), noise_options(1, 429), BRELLUM_ERROR_REALISATION,
         "--realisation: not from 0 to 428"},
        {record_options(BRELLUM_MODE_PAIRS), relative, BRELLUM_ERROR_ROOT_MEAN_SQUARE,
         "rec: the root mean square of the amplitudes is 0, so --relative would add no noise (see INPUT MISTAKES in "
         "brellum-batch(1))"},
        {record_options(BRELLUM_MODE_PAIRS), snr, BRELLUM_ERROR_STANDARD_DEVIATION,
         "rec: the amplitudes do not vary, so their standard deviation is 0 and --snr would add no noise (give "
         "--sigma for noise of a standard deviation you choose; see INPUT MISTAKES in brellum-batch(1))"},
        {record_options(BRELLUM_MODE_PAIRS), snr_and_relative, BRELLUM_ERROR_OPTIONS,
         "--relative and --snr: give one of them, not both"},
        {record_options(BRELLUM_MODE_PAIRS), snr_too_high, BRELLUM_ERROR_NOT_FINITE,
         "--snr: the noise would be 10^(-DB/20) times the signal, which underflows to 0"},
        {record_options(BRELLUM_MODE_PAIRS), huge, BRELLUM_ERROR_NOISE_NOT_FINITE,
         "rec: --sigma 1e308 makes noise or noisy values that are not finite in realisation 0; the largest standard "
         "deviation it takes is 8.0756249449751932e+307 (see INPUT MISTAKES in brellum-batch(1))"},
    };
    const std::unique_ptr<brellum_report> report = new_report();
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.message);
        std::int32_t status = 0;
        EXPECT_EQ(rewritten("0 0\n1 0\n2 0\n", r.options, r.noise, report.get(), &status), "");
        EXPECT_EQ(status, r.status);
        EXPECT_EQ(report->kind, BRELLUM_MISTAKE_REQUEST);
        EXPECT_STREQ(report->message, r.message);
    }
}

// A record compressed by gzip is read as the text it holds, in any mode;
// a stream cut short is a mistake placed in that text. --snr's factor and
// standard deviation are those of the copy.
TEST(libbrellum_records, a_compressed_record_is_read_as_its_text)
{
    const std::string text = "0 1\n1 2\n2 3\n";
    const std::string compressed("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x33\x50\x30\xe4\x32\x54\x30\xe2"
                                 "\x32\x52\x30\xe6\x02\x00\xb8\x32\x76\x08\x0c\x00\x00\x00", 32);
    brellum_record_options column = record_options(BRELLUM_MODE_COLUMNS);
    column.column_count = 1;
    column.columns[0] = brellum_column{2, nullptr};
    brellum_noise_options snr = noise_options(20.0, 3);
    snr.snr = 1;
    for (const brellum_record_options& options : {record_options(BRELLUM_MODE_PAIRS), column}) {
        std::int32_t status = 0;
        std::int32_t plain_status = 0;
        EXPECT_EQ(rewritten(compressed, options, snr, nullptr, &status), rewritten(text, options, snr, nullptr,
                                                                                    &plain_status));
        EXPECT_EQ(status, BRELLUM_OK);
        EXPECT_EQ(plain_status, BRELLUM_OK);
    }
    const std::unique_ptr<brellum_report> report = new_report();
    std::int32_t status = 0;
    EXPECT_EQ(rewritten(compressed.substr(0, 29), column, snr, report.get(), &status), "");
    EXPECT_EQ(status, BRELLUM_ERROR_INPUT);
    EXPECT_EQ(report->kind, BRELLUM_MISTAKE_GZIP_CUT_SHORT);
    EXPECT_EQ(report->line, 4u);
    EXPECT_EQ(report->column, 1u);

    double factor = 0.0;
    EXPECT_EQ(brellum_snr_factor(20.0, &factor), BRELLUM_OK);
    EXPECT_EQ(factor, 0.1);
    const double amplitudes[] = {1.0, 2.0, 3.0};
    double sigma = 0.0;
    std::int32_t reason = -1;
    EXPECT_EQ(brellum_snr_sigma(amplitudes, 3, 20.0, &sigma, &reason), BRELLUM_OK);
    EXPECT_EQ(sigma, 0.1 * std::sqrt(2.0 / 3.0));
    EXPECT_EQ(reason, BRELLUM_SNR_FOUND);
    const double equal[] = {0.1, 0.1, 0.1};
    EXPECT_EQ(brellum_snr_sigma(equal, 3, 20.0, &sigma, &reason), BRELLUM_ERROR_STANDARD_DEVIATION);
    EXPECT_EQ(reason, BRELLUM_SNR_EQUAL_VALUES);
    EXPECT_EQ(brellum_snr_sigma(amplitudes, 3, -7000.0, &sigma, &reason), BRELLUM_ERROR_NOT_FINITE);
}

// Many realisations from one reading: each the copy of its single call,
// the pieces of each in order and then its end; a sink's refusal stops the
// rewriting and is returned.
TEST(libbrellum_records, many_realisations_are_their_single_copies)
{
    struct gathered {
        std::vector<std::string> copies;
        std::string piece;
        std::int32_t refuse_at;
    };
    const brellum_copy_sink sink = [](void* context, std::int32_t realisation, const char* bytes,
                                      std::size_t length) -> std::int32_t {
        gathered* const g = static_cast<gathered*>(context);
        if (realisation == g->refuse_at) {
            return 99;
        }
        if (length == 0) {
            g->copies.push_back(g->piece);
            g->piece.clear();
        } else {
            g->piece.append(bytes, length);
        }
        return 0;
    };
    const std::string record = file_text("examples/elcentro_1940_three_axes.csv");
    brellum_record_options options = record_options(BRELLUM_MODE_COLUMNS);
    options.header = 1;
    options.delimiter = ',';
    options.column_count = 3;
    options.columns[0] = brellum_column{0, "acc x (g)"};
    options.columns[1] = brellum_column{3, nullptr};
    options.columns[2] = brellum_column{4, nullptr};
    brellum_noise_options noise = noise_options(0.1, 140);
    noise.relative = 1;
    gathered g{{}, "", -1};
    const std::unique_ptr<brellum_report> report = new_report();
    ASSERT_EQ(brellum_rewrite_realisations(record.data(), record.size(), "rec", &options, &noise, 142, sink, &g,
                                           report.get()), BRELLUM_OK) << report->message;
    ASSERT_EQ(g.copies.size(), 3u);
    for (std::int32_t k = 140; k <= 142; ++k) {
        noise.realisation = k;
        std::int32_t status = 0;
        EXPECT_EQ(g.copies[static_cast<std::size_t>(k - 140)], rewritten(record, options, noise, nullptr, &status)) << k;
    }
    noise.realisation = 140;
    EXPECT_EQ(brellum_rewrite_realisations(record.data(), record.size(), "rec", &options, &noise, 143, sink, &g,
                                           report.get()), BRELLUM_ERROR_REALISATION);  // 143 * 3 + 2 > 428
    g = gathered{{}, "", 141};
    EXPECT_EQ(brellum_rewrite_realisations(record.data(), record.size(), "rec", &options, &noise, 142, sink, &g,
                                           report.get()), 99);
    EXPECT_EQ(g.copies.size(), 1u);
}

// The columns' values and their words without noise, and the pairs mode's
// times.
TEST(libbrellum_records, the_columns_are_read_without_noise)
{
    brellum_record_options options = record_options(BRELLUM_MODE_COLUMNS);
    options.header = 1;
    options.column_count = 2;
    options.columns[0] = brellum_column{0, "b"};
    options.columns[1] = brellum_column{2, nullptr};
    const std::string record = "t a b\n0 1.5 -2\n1 2.5 3e-1\n";
    double* time = nullptr;
    double* values = nullptr;
    char* labels = nullptr;
    std::int64_t count = 0;
    std::int32_t channels = 0;
    ASSERT_EQ(brellum_read_columns(record.data(), record.size(), "rec", &options, &time, &values, &count, &channels,
                                   &labels, nullptr), BRELLUM_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(time, nullptr);
    EXPECT_EQ(std::vector<double>(values, values + 4), (std::vector<double>{-2.0, 0.3, 1.5, 2.5}));
    EXPECT_STREQ(labels, "column 3 (b)");
    EXPECT_STREQ(labels + std::strlen(labels) + 1, "column 2 (a)");
    brellum_free(values);
    brellum_free_text(labels);
    const brellum_record_options pairs = record_options(BRELLUM_MODE_PAIRS);
    ASSERT_EQ(brellum_read_columns("0 1\n0.5 2\n", 10, nullptr, &pairs, &time, &values, &count, &channels, &labels,
                                   nullptr), BRELLUM_OK);
    EXPECT_EQ(std::vector<double>(time, time + 2), (std::vector<double>{0.0, 0.5}));
    EXPECT_EQ(std::vector<double>(values, values + 2), (std::vector<double>{1.0, 2.0}));
    brellum_free(time);
    brellum_free(values);
    brellum_free_text(labels);
}

// A program built against an earlier header passes smaller structs: the
// fields its size holds are read, the rest are the defaults; a report of
// another size is left alone.
TEST(libbrellum_records, an_earlier_struct_size_takes_the_defaults)
{
    brellum_record_options options = record_options(BRELLUM_MODE_COLUMNS);
    options.column_count = 1;
    options.columns[0] = brellum_column{2, nullptr};
    options.digits = 3;
    options.size = offsetof(brellum_record_options, digits);  // digits and advice unknown to it
    std::int32_t status = 0;
    EXPECT_EQ(rewritten("0 1\n", options, noise_options(0.0, 0), nullptr, &status), "0 1.0000000e+000\n");
    // One built before --decimal-comma knows no such field: 1.5 is read.
    brellum_record_options before_commas = record_options(BRELLUM_MODE_SERIES);
    before_commas.decimal_comma = 1;
    before_commas.size = offsetof(brellum_record_options, decimal_comma);
    EXPECT_EQ(rewritten("1.5\n", before_commas, noise_options(0.0, 0), nullptr, &status), "1.5000000e+000\n");
    brellum_report small;
    small.size = sizeof small.size;
    char* out = nullptr;
    std::size_t length = 0;
    EXPECT_EQ(brellum_rewrite_allocated("x", 1, "rec", nullptr, nullptr, &out, &length, &small),
              BRELLUM_ERROR_INPUT);
    EXPECT_EQ(out, nullptr);
}

// Seeded noise through the options: noise column j of realisation K of
// seed S is brellum_seeded_add_noise's channel j, any count of columns and
// any realisation a 32-bit word holds; a struct of the size before the
// seed asks for the classic noise; the realisation comes from its own
// field; many realisations come to the wide sink with their 64-bit
// numbers.
TEST(libbrellum_records, seeded_noise_comes_from_the_options_fields)
{
    std::string record;
    std::vector<double> columns[2];
    for (int i = 0; i < 40; ++i) {
        record += std::to_string(i % 9) + " " + std::to_string(i % 4) + "\n";
        columns[0].push_back(i % 9);
        columns[1].push_back(i % 4);
    }
    brellum_record_options options = record_options(BRELLUM_MODE_COLUMNS);
    options.column_count = 2;
    options.columns[0] = brellum_column{2, nullptr};
    options.columns[1] = brellum_column{1, nullptr};
    brellum_noise_options noise = noise_options(0.5, 0);
    noise.seeded = 1;
    noise.seed = 0xffffffffffffffffu;
    noise.seeded_realisation = 4294967295u;
    std::string want;
    std::vector<double> noisy[2];
    for (std::uint32_t j = 0; j < 2; ++j) {
        noisy[j].resize(40);
        ASSERT_EQ(brellum_seeded_add_noise(columns[1 - j].data(), 40, 0.5, noise.seed, noise.seeded_realisation, j,
                                           noisy[j].data()), BRELLUM_OK);
    }
    for (std::size_t i = 0; i < 40; ++i) {
        char text[2][BRELLUM_VALUE_TEXT_LIMIT + 1];
        for (int j = 0; j < 2; ++j) {
            brellum_value_text(noisy[j][i], 8, text[j], sizeof text[j], nullptr);
        }
        want += std::string(text[1]) + " " + text[0] + "\n";
    }
    std::int32_t status = 0;
    EXPECT_EQ(rewritten(record, options, noise, nullptr, &status), want);
    EXPECT_EQ(status, BRELLUM_OK);

    // A struct of 1.2's size (up to realisation and the padding after it,
    // where snr lies on 64-bit platforms) asks for the classic noise without
    // --snr, whatever its padding and the bytes after it hold.
    const std::size_t classic_end = offsetof(brellum_noise_options, realisation) + sizeof(std::int32_t);
    const std::size_t align = alignof(brellum_noise_options);
    brellum_noise_options earlier = noise;
    earlier.snr = 1;
    earlier.size = (classic_end + align - 1) / align * align;
    EXPECT_EQ(rewritten(record, options, earlier, nullptr, &status), rewritten(record, options, noise_options(0.5, 0),
                                                                               nullptr, &status));
    brellum_noise_options both = noise;
    both.realisation = 3;
    const std::unique_ptr<brellum_report> report = new_report();
    EXPECT_EQ(rewritten(record, options, both, report.get(), &status), "");
    EXPECT_EQ(status, BRELLUM_ERROR_REALISATION);
    EXPECT_STREQ(report->message, "--realisation: seeded noise takes its realisation from seeded_realisation");

    struct gathered {
        std::vector<std::int64_t> realisations;
        std::vector<std::string> copies;
        std::string piece;
    } g;
    const brellum_wide_copy_sink sink = [](void* context, std::int64_t realisation, const char* bytes,
                                           std::size_t length) -> std::int32_t {
        gathered* const to = static_cast<gathered*>(context);
        if (length == 0) {
            to->realisations.push_back(realisation);
            to->copies.push_back(to->piece);
            to->piece.clear();
        } else {
            to->piece.append(bytes, length);
        }
        return 0;
    };
    noise.seeded_realisation = 4294967294u;
    ASSERT_EQ(brellum_rewrite_realisation_range(record.data(), record.size(), "rec", &options, &noise, 4294967295,
                                                sink, &g, report.get()), BRELLUM_OK) << report->message;
    EXPECT_EQ(g.realisations, (std::vector<std::int64_t>{4294967294, 4294967295}));
    EXPECT_EQ(g.copies.size(), 2u);
    EXPECT_EQ(g.copies.back(), want);
    EXPECT_EQ(brellum_rewrite_realisation_range(record.data(), record.size(), "rec", &options, &noise, 4294967296,
                                                sink, &g, report.get()), BRELLUM_ERROR_REALISATION);
}

#if defined(__linux__) && !defined(BRELLUM_TEST_SANITIZED)
// The bytes of address space the process holds now (VmSize).
std::size_t address_space_held()
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmSize:") {
            std::size_t kib = 0;
            status >> kib;
            return kib << 10;
        }
    }
    return 0;
}

// The checks of a child whose address space is limited: its faults on
// standard error, and its status 0 where there are none.
[[noreturn]] void end_limited_child(const std::string& faults)
{
    std::fputs(faults.c_str(), stderr);
    std::exit(faults.empty() ? 0 : 1);
}
#endif

// A record whose values and noise need more memory than the process may
// have (its address space limited to 160 MiB past what it holds; 16 Mi
// values, about 26 bytes each) is BRELLUM_ERROR_MEMORY with brellum-batch's
// message in the report, from a seeded series copied and from 16 columns
// of the classic noise read; nothing is given back, and no exception or
// abort ends the process.
TEST(libbrellum_records, a_record_larger_than_memory_is_refused_with_its_message)
{
#if !defined(__linux__) || defined(BRELLUM_TEST_SANITIZED)
    GTEST_SKIP() << "limits the address space through /proc, which a sanitized build fills";
#else
    const auto limited_run = [] {
        const std::string series(std::size_t{2} << 24, ' ');
        std::string series_record = series;
        for (std::size_t i = 0; i < series_record.size(); i += 2) {
            series_record[i] = '1';
        }
        std::string line = "1";
        for (int j = 1; j < 16; ++j) {
            line += " 1";
        }
        line += "\n";
        std::string columns_record;
        columns_record.reserve(line.size() << 20);
        for (int i = 0; i < 1 << 20; ++i) {
            columns_record += line;
        }
        brellum_record_options series_options = record_options(BRELLUM_MODE_SERIES);
        brellum_noise_options seeded = noise_options(1.0, 0);
        seeded.seeded = 1;
        seeded.seed = 3;
        brellum_record_options column_options = record_options(BRELLUM_MODE_COLUMNS);
        column_options.column_count = 16;
        for (std::uint64_t j = 0; j < 16; ++j) {
            column_options.columns[j] = brellum_column{j + 1, nullptr};
        }
        const std::unique_ptr<brellum_report> report = new_report();
        const rlimit limit{address_space_held() + (std::size_t{160} << 20), RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            end_limited_child("setrlimit failed\n");
        }
        const std::string message = "rec: not enough memory for the record and its noise (each value of a noise "
                                    "column takes about 26 bytes; see EXIT STATUS in brellum-batch(1))";
        std::string faults;
        char* out = nullptr;
        std::size_t length = 0;
        std::int32_t status = brellum_rewrite_allocated(series_record.data(), series_record.size(), "rec",
                                                        &series_options, &seeded, &out, &length, report.get());
        if (status != BRELLUM_ERROR_MEMORY || out != nullptr || report->message != message) {
            faults += "series: " + std::to_string(status) + " " + report->message + "\n";
        }
        double* values = nullptr;
        std::int64_t count = 0;
        std::int32_t channels = 0;
        char* labels = nullptr;
        status = brellum_read_columns(columns_record.data(), columns_record.size(), "rec", &column_options, nullptr,
                                      &values, &count, &channels, &labels, report.get());
        if (status != BRELLUM_ERROR_MEMORY || values != nullptr || labels != nullptr || report->message != message) {
            faults += "columns: " + std::to_string(status) + " " + report->message + "\n";
        }
        end_limited_child(faults);
    };
    EXPECT_EXIT(limited_run(), ::testing::ExitedWithCode(0), "^$");
#endif
}

// Records copied on many threads at once give what one thread gives.
TEST(libbrellum_records, many_threads_at_once_give_what_one_gives)
{
    const std::string record = file_text("examples/elcentro_1940_three_axes.csv");
    brellum_record_options options = record_options(BRELLUM_MODE_COLUMNS);
    options.header = 1;
    options.delimiter = ',';
    options.column_count = 2;
    options.columns[0] = brellum_column{2, nullptr};
    options.columns[1] = brellum_column{4, nullptr};
    std::vector<std::string> alone;
    for (std::int32_t k = 0; k < 8; ++k) {
        std::int32_t status = 0;
        alone.push_back(rewritten(record, options, noise_options(0.01 * (k + 1), k), nullptr, &status));
    }
    std::vector<std::string> together(8);
    std::vector<std::thread> threads;
    for (std::int32_t k = 0; k < 8; ++k) {
        threads.emplace_back([&, k] {
            std::int32_t status = 0;
            together[static_cast<std::size_t>(k)] =
                rewritten(record, options, noise_options(0.01 * (k + 1), k), nullptr, &status);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(together, alone);
}
