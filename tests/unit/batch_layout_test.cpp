// SPDX-License-Identifier: MIT
// The layout mode's reading and rewriting: each noise column's values and
// where their texts lie, the mistakes placed by line, field and offset,
// and the output, the input's bytes with the noisy values in place.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "batch_layout.h"
#include "batch_options.h"
#include "shared_data.h"
#include "test_support.h"

namespace {

// The layout options for a LIST of column numbers and names.
void set_layout(const std::vector<noise_column_entry>& columns, char delimiter, bool header, int digits = 8)
{
    batch_options = batch_options_data{};
    batch_options.layout = true;
    batch_options.noise_column_count = static_cast<int>(columns.size());
    for (std::size_t j = 0; j < columns.size(); ++j) {
        batch_options.noise_columns[j] = columns[j];
    }
    batch_options.delimiter = delimiter;
    batch_options.header = header;
    batch_options.digits = digits;
}

noise_column_entry number(std::uint64_t column)
{
    return noise_column_entry{column, nullptr, 0};
}

noise_column_entry name(const char* text)
{
    return noise_column_entry{0, text, std::string(text).size()};
}

// The output for the noise given to each channel (its values in order).
std::string rewritten(const std::vector<std::vector<double>>& noise)
{
    for (std::size_t j = 0; j < noise.size(); ++j) {
        for (std::size_t i = 0; i < noise[j].size(); ++i) {
            noise_buffer[i] = noise[j][i];
        }
        keep_channel_noise(static_cast<int>(j));
    }
    output_file = std::tmpfile();
    write_layout_output();
    std::fflush(output_file);
    const std::string bytes = file_bytes(output_file);
    std::fclose(output_file);
    output_file = nullptr;
    return bytes;
}

TEST(batch_layout, rewrites_the_noise_columns_in_place_and_copies_every_other_byte)
{
    const std::string input =
        "# rec\r\n\"t\",\"a, x\",b\r\n0.5 , 1 ,2 # c\r\n\r\n1.5,-3,4e1\r\n\x1a";
    set_layout({name("b"), name("a, x")}, ',', true);
    layout_check_data check {};
    read_layout_bytes(input.data(), input.size(), &check);
    ASSERT_EQ(check.mistake, layout_no_mistake);
    ASSERT_EQ(layout_value_count(), 2);
    EXPECT_EQ(std::string(layout_channel_label(0)), "column 3 (b)");
    EXPECT_EQ(std::string(layout_channel_label(1)), "column 2 (a, x)");
    EXPECT_EQ(layout_channel_values(0)[1], 40.0);
    EXPECT_EQ(layout_channel_values(1)[1], -3.0);
    EXPECT_EQ(rewritten({{0.5, 0.0}, {0.25, -1.0}}),
              "# rec\r\n\"t\",\"a, x\",b\r\n0.5 , 1.2500000e+000 ,2.5000000e+000 # c\r\n\r\n"
              "1.5,-4.0000000e+000,4.0000000e+001\r\n\x1a");
}

TEST(batch_layout, writes_the_asked_digits)
{
    const std::string input = "1765584000.01 1765584000.02\n";
    set_layout({number(2)}, 0, false, 16);
    layout_check_data check {};
    read_layout_bytes(input.data(), input.size(), &check);
    ASSERT_EQ(check.mistake, layout_no_mistake);
    EXPECT_EQ(rewritten({{0.0}}), "1765584000.01 1.765584000020000e+009\n");
}

struct mistake_case {
    const char* input;
    std::vector<noise_column_entry> columns;
    char delimiter;
    bool header;
    layout_mistake_kind mistake;
    std::uint64_t line;
    std::uint64_t field;
    std::size_t offset;
};

// Each mistake with its line, field and offset.
const std::vector<mistake_case>& mistake_cases()
{
    // Lines of one shape read by a template learned from one that ends in a
    // lone CR; a CR LF among them is one line end, not two.
    static const std::string cr_lines = [] {
        std::string text;
        for (int i = 0; i < 10; ++i) {
            text += "0 1.5\r";
        }
        text += "0 1.5\r\n";
        for (int i = 0; i < 5; ++i) {
            text += "0 1.5\r";
        }
        text += "0 x\r";
        for (int i = 0; i < 10; ++i) {
            text += "0 1.5\r";
        }
        return text;
    }();
    static const std::vector<mistake_case> cases = {
        {"0 1\n1 x\n", {number(2)}, 0, false, layout_not_a_number, 2, 2, 6},
        {"0 1\n1 2#x\n", {number(2)}, 0, false, layout_not_a_number, 2, 2, 6},
        {"0,1\n1, ,2\n", {number(2)}, ',', false, layout_empty_field, 2, 2, 7},
        {"0 1 a\r\rb 1 2 3\n", {number(2)}, 0, false, layout_field_count, 3, 0, 7},
        {"t,\"a\n0,1\n", {number(2)}, ',', true, layout_quote_not_closed, 1, 2, 2},
        {"# c\n0 1\n", {number(3)}, 0, false, layout_column_out_of_range, 2, 0, 4},
        {"t a\n0 1\n", {name("b")}, 0, true, layout_name_not_found, 1, 0, 0},
        {"t a a\n0 1 2\n", {name("a")}, 0, true, layout_name_ambiguous, 1, 3, 4},
        {"t a\n0 1\n", {number(2), name("a")}, 0, true, layout_column_twice, 1, 2, 2},
        {"\n# c\n", {number(2)}, 0, true, layout_no_header, 3, 0, 0},
        {cr_lines.c_str(), {number(2)}, 0, false, layout_not_a_number, 17, 2, 99},
    };
    return cases;
}

TEST(batch_layout, places_each_mistake)
{
    for (const mistake_case& c : mistake_cases()) {
        SCOPED_TRACE(c.input);
        set_layout(c.columns, c.delimiter, c.header);
        const std::string input = c.input;
        layout_check_data check {};
        read_layout_bytes(input.data(), input.size(), &check);
        EXPECT_EQ(check.mistake, c.mistake);
        EXPECT_EQ(check.line, c.line);
        EXPECT_EQ(check.field, c.field);
        EXPECT_EQ(check.offset, c.offset);
    }
}

TEST(batch_layout, holds_max_points_values_a_channel_and_refuses_one_more)
{
    std::string input;
    for (std::int32_t i = 0; i < max_points; ++i) {
        input += "1\n";
    }
    set_layout({number(1)}, 0, false);
    layout_check_data check {};
    read_layout_bytes(input.data(), input.size(), &check);
    EXPECT_EQ(check.mistake, layout_no_mistake);
    EXPECT_EQ(layout_value_count(), max_points);
    input += "# more\n2\n";
    read_layout_bytes(input.data(), input.size(), &check);
    EXPECT_EQ(check.mistake, layout_too_many_values);
    EXPECT_EQ(check.line, static_cast<std::uint64_t>(max_points) + 2);
    EXPECT_EQ(check.field, 1u);
    EXPECT_EQ(check.offset, input.size() - 2);
}

// A temporary file holding bytes, as a regular INPUT.
std::FILE* file_holding(const std::string& bytes)
{
    std::FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fflush(file);
    return file;
}

struct layout_case {
    std::string input;
    std::vector<noise_column_entry> columns;
    char delimiter;
    bool header;
    std::uint64_t skip_lines;
    bool series;  // --series, or with at2 --format at2: one channel, its columns not given
    bool at2;
};

// The layout options of a series, or of a PEER .AT2 record with at2.
void set_series(char delimiter, bool at2)
{
    set_layout({}, delimiter, false);
    batch_options.series = true;
    batch_options.at2 = at2;
    batch_options.noise_column_count = 1;
    batch_options.skip_lines = at2 ? 4 : 0;
}

struct series_case {
    std::string input;
    bool at2;
    char delimiter;
    layout_mistake_kind mistake;
    std::int32_t count;      // values read, where there is no mistake
    std::uint64_t line;      // the mistake's
    std::uint64_t offset;
};

// Series and .AT2 records: every field of the lines read is a value, any
// count to a line; NPTS in either header layout held against the count.
const std::vector<series_case>& series_cases()
{
    static const std::string header = "TITLE\r\nX\r\nG\r\nNPTS=   7, DT=   .0200 SEC\r\n";
    static const std::string values = "  .1E-01 -.2E-01 .3\r\n# c\r\n\r\n .4 .5E+00 6 7. \r\n";
    // Lines alike but for their digits, more than a line template reaches.
    static const std::string same_shape = [] {
        std::string lines;
        for (int k = 0; k < 12; ++k) {
            lines += "0." + std::to_string(k % 10) + " -1." + std::to_string((k + 3) % 10) + " 2.5\n";
        }
        return lines;
    }();
    static const std::vector<series_case> cases = {
        {values, false, 0, layout_no_mistake, 7, 0, 0},
        {same_shape, false, 0, layout_no_mistake, 36, 0, 0},
        {"1, 2,3 ,4\n5\n", false, ',', layout_no_mistake, 5, 0, 0},
        {"1,2,\n", false, ',', layout_empty_field, 0, 1, 4},
        {header + values, true, 0, layout_no_mistake, 7, 0, 0},
        {"T\nX\nG\n    7   .02  NPTS, DT\n" + values, true, 0, layout_no_mistake, 7, 0, 0},
        {"T\nX\nG\n    8   .02  NPTS, DT\n" + values, true, 0, layout_npts_differs, 0, 4, 6},
        {"T\nNPTS=\nG\nNPTS= 7\n" + values, true, 0, layout_no_mistake, 7, 0, 0},
        {"T\nNPTS=\nG\nNPTS x\n" + values, true, 0, layout_npts_without_count, 0, 2, 2},
        {"T\nX\nG\nH\n" + values, true, 0, layout_no_npts, 0, 1, 0},
        {"T\nX\nNPTS= 0\n", true, 0, layout_no_mistake, 0, 0, 0},
        {header + "  .1E-01-.2E-01 .3\n", true, 0, layout_numbers_run_together, 0, 5, 43},
        {header + "  .1E-01 x .3\n", true, 0, layout_not_a_number, 0, 5, 50},
    };
    return cases;
}

TEST(batch_layout, reads_every_value_of_a_series_and_holds_an_at2_record_to_its_npts)
{
    for (const series_case& c : series_cases()) {
        SCOPED_TRACE(c.input);
        set_series(c.delimiter, c.at2);
        layout_check_data check {};
        read_layout_bytes(c.input.data(), c.input.size(), &check);
        EXPECT_EQ(check.mistake, c.mistake);
        if (c.mistake != layout_no_mistake) {
            EXPECT_EQ(check.line, c.line);
            EXPECT_EQ(check.offset, c.offset);
        } else {
            EXPECT_EQ(layout_value_count(), c.count);
        }
    }
}

// A regular file is read in blocks, its lines in hand as they come: every
// place where a block ends (in a CR LF, a number, a quoted name, a line
// longer than a block, before a final Ctrl+Z) gives what the bytes read
// whole give, the mistakes with the same places.
TEST(batch_layout, reads_a_file_in_blocks_as_it_reads_the_bytes_whole)
{
    std::vector<layout_case> cases = {
        {"skip me\r\n# rec\r\n\"t\",\"a, x\",b\r\n0.5 , 1 ,2 # c\r\n\r\n1.5,-3,4e1\r\n\x1a", {name("b"), name("a, x")},
         ',', true, 1, false, false},
        {"0 1\r2 3\r\n4 -5.25e-3\n\n6 7 # c\n8 9", {number(2), number(1)}, 0, false, 0, false, false},
        {"0 1\n" + std::string(40, '#') + "\n2 3\x1a\x1a", {number(2)}, 0, false, 0, false, false},
        {"a\r\nbb\r\n0 1\r\n", {number(2)}, 0, false, 2, false, false},
    };
    for (const mistake_case& c : mistake_cases()) {
        cases.push_back({c.input, c.columns, c.delimiter, c.header, 0, false, false});
    }
    // A series's header lines, NPTS among them, cut anywhere too.
    for (const series_case& c : series_cases()) {
        cases.push_back({c.input, {number(1)}, c.delimiter, false, 0, true, c.at2});
    }
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.input);
        if (c.series) {
            set_series(c.delimiter, c.at2);
        } else {
            set_layout(c.columns, c.delimiter, c.header);
            batch_options.skip_lines = c.skip_lines;
        }
        layout_check_data whole {};
        read_layout_bytes(c.input.data(), c.input.size(), &whole);
        const std::int32_t count = layout_value_count();
        std::vector<std::vector<double>> values(c.columns.size());
        std::vector<std::vector<double>> noise(c.columns.size());
        for (std::size_t j = 0; j < c.columns.size(); ++j) {
            values[j].assign(layout_channel_values(static_cast<int>(j)),
                             layout_channel_values(static_cast<int>(j)) + count);
            for (std::int32_t i = 0; i < count; ++i) {
                noise[j].push_back(0.125 * static_cast<double>(i + 1) - static_cast<double>(j));
            }
        }
        const std::string want = whole.mistake == layout_no_mistake ? rewritten(noise) : "";
        for (const std::size_t block_size : {1u, 2u, 3u, 5u, 8u, 64u}) {
            SCOPED_TRACE(block_size);
            std::FILE* file = file_holding(c.input);
            layout_check_data check {};
            ASSERT_EQ(read_layout_file(file, block_size, &check), 0);
            EXPECT_EQ(check.mistake, whole.mistake);
            EXPECT_EQ(check.line, whole.line);
            EXPECT_EQ(check.field, whole.field);
            EXPECT_EQ(check.offset, whole.offset);
            if (whole.mistake == layout_no_mistake) {
                ASSERT_EQ(layout_value_count(), count);
                for (std::size_t j = 0; j < c.columns.size(); ++j) {
                    EXPECT_EQ(std::vector<double>(layout_channel_values(static_cast<int>(j)),
                                                  layout_channel_values(static_cast<int>(j)) + count),
                              values[j]);
                }
                EXPECT_EQ(rewritten(noise), want);
            }
            std::fclose(file);
        }
    }
}

#if !defined(_WIN32)
// A file of pairs long enough for changes 32 and 64 bytes apart.
std::string pairs_of_lines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += std::to_string(i) + " " + std::to_string(i % 7) + ".5\n";
    }
    return text;
}

// -1, +2, -1 at p, p + 32 and p + 64: the same sums of words.
std::string compensated(std::string text, std::size_t p)
{
    text[p] = static_cast<char>(text[p] - 1);
    text[p + 32] = static_cast<char>(text[p + 32] + 2);
    text[p + 64] = static_cast<char>(text[p + 64] - 1);
    return text;
}

// The file is read again for the output: where it no longer holds the
// bytes that were checked (one byte changed, one more, one fewer, changes
// that leave sums of its words as they were), or has been written since
// the first reading began though its bytes are the same again, the output
// is refused with errno 0 rather than made of two versions.
TEST(batch_layout, refuses_a_file_that_changed_before_it_was_read_again)
{
    const std::string input = "0 1.5\n1 2.5\n2 3.5\n";
    const std::string longer = pairs_of_lines(40);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {input, "0 1.5\n1 2.5\n2 3.6\n"}, {input, "0 1.5\n1 9.5\n2 3.5\n"}, {input, input + "3"},
        {input, input.substr(0, input.size() - 1)}, {longer, compensated(longer, 1)},
        {longer, compensated(longer, 40)}, {input, input}};
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(shown(after));
        set_layout({number(2)}, 0, false);
        std::FILE* file = file_holding(before);
        layout_check_data check {};
        ASSERT_EQ(read_layout_file(file, 3, &check), 0);  // in reads of 3 bytes
        ASSERT_EQ(check.mistake, layout_no_mistake);
        struct stat first {};
        ASSERT_EQ(0, fstat(fileno(file), &first));
        // Written again until the file's change time moves (it moves by the
        // system's clock ticks), so that a rewrite of the same bytes shows.
        for (int tries = 0; tries < 2000; ++tries) {
            ASSERT_EQ(0, ftruncate(fileno(file), 0));
            ASSERT_EQ(after.size(), static_cast<std::size_t>(pwrite(fileno(file), after.data(), after.size(), 0)));
            struct stat now {};
            ASSERT_EQ(0, fstat(fileno(file), &now));
            if (now.st_ctim.tv_sec != first.st_ctim.tv_sec || now.st_ctim.tv_nsec != first.st_ctim.tv_nsec) {
                break;
            }
            usleep(1000);
        }
        keep_channel_noise(0);
        output_file = std::tmpfile();
        errno = 0;
        EXPECT_FALSE(write_layout_output());
        EXPECT_EQ(errno, 0);
        std::fclose(output_file);
        output_file = nullptr;
        std::fclose(file);
    }
}
#endif

}  // namespace
