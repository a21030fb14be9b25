// SPDX-License-Identifier: MIT
// The layout mode's reading: each noise column's values and where their
// texts lie, the mistakes placed by line, field and offset, a series and an
// .AT2 record, and a file read in blocks as its bytes read whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "layout_lines.h"
#include "layout_reading.h"
#include "layout_test_support.h"
#include "test_support.h"

namespace {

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

TEST(layout_reading, places_each_mistake)
{
    for (const mistake_case& c : mistake_cases()) {
        SCOPED_TRACE(c.input);
        set_layout(c.columns, c.delimiter, c.header);
        const std::string input = c.input;
        layout_check_data check {};
        read_layout_bytes(&test_reading, &test_options, input.data(), input.size(), &check);
        EXPECT_EQ(check.mistake, c.mistake);
        EXPECT_EQ(check.line, c.line);
        EXPECT_EQ(check.field, c.field);
        EXPECT_EQ(check.offset, c.offset);
    }
}

TEST(layout_reading, holds_layout_value_limit_values_a_channel_and_refuses_one_more)
{
    std::string input;
    for (std::int32_t i = 0; i < layout_value_limit; ++i) {
        input += "1\n";
    }
    set_layout({number(1)}, 0, false);
    layout_check_data check {};
    read_layout_bytes(&test_reading, &test_options, input.data(), input.size(), &check);
    EXPECT_EQ(check.mistake, layout_no_mistake);
    EXPECT_EQ(layout_value_count(&test_reading), layout_value_limit);
    input += "# more\n2\n";
    read_layout_bytes(&test_reading, &test_options, input.data(), input.size(), &check);
    EXPECT_EQ(check.mistake, layout_too_many_values);
    EXPECT_EQ(check.line, static_cast<std::uint64_t>(layout_value_limit) + 2);
    EXPECT_EQ(check.field, 1u);
    EXPECT_EQ(check.offset, input.size() - 2);
}

// Where the room given at the start cannot be had, the channels grow as
// their values come: from a reading given no room (an input of no bytes, as
// far as it knows), through many growths, the values and where their texts
// lie are those of a reading given room for them all, on either route of a
// line (its template, or its fields one by one).
TEST(layout_reading, channels_grown_value_by_value_keep_every_value_and_its_place)
{
    std::string input = "t a b c\n";
    for (int i = 0; i < 20000; ++i) {
        input += std::to_string(i) + (i % 7 == 0 ? "  " : " ") + std::to_string(i % 997) + ".5 -" +
                 std::to_string(i % 13) + "e-3 x\n";
    }
    set_layout({number(3), number(1), number(2)}, 0, false);
    test_options.skip_lines = 1;
    layout_check_data whole {};
    read_layout_bytes(&test_reading, &test_options, input.data(), input.size(), &whole);
    ASSERT_EQ(whole.mistake, layout_no_mistake);

    layout_reading grown;
    grown.options = &test_options;
    start_layout_walk(&grown, 0);
    ASSERT_LE(grown.channels[0].capacity, 1u);  // room for the one value that no bytes leave room for
    grown.text = layout_text{input.data(), input.size(), 0};
    layout_check_data check {};
    ASSERT_TRUE(check_layout_lines(&grown, &check));
    ASSERT_TRUE(check_layout_end(&grown, &check));
    ASSERT_EQ(layout_value_count(&grown), 20000);
    for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        const layout_channel& want = test_reading.channels[j];
        const layout_channel& got = grown.channels[j];
        ASSERT_EQ(got.count, want.count);
        for (std::size_t i = 0; i < want.count; ++i) {
            ASSERT_EQ(got.values[i], want.values[i]) << i;
            ASSERT_EQ(got.field_start[i], want.field_start[i]) << i;
            ASSERT_EQ(got.field_length[i], want.field_length[i]) << i;
        }
    }
    free_layout_reading(&grown);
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

TEST(layout_reading, reads_every_value_of_a_series_and_holds_an_at2_record_to_its_npts)
{
    for (const series_case& c : series_cases()) {
        SCOPED_TRACE(c.input);
        set_series(c.delimiter, c.at2);
        layout_check_data check {};
        read_layout_bytes(&test_reading, &test_options, c.input.data(), c.input.size(), &check);
        EXPECT_EQ(check.mistake, c.mistake);
        if (c.mistake != layout_no_mistake) {
            EXPECT_EQ(check.line, c.line);
            EXPECT_EQ(check.offset, c.offset);
        } else {
            EXPECT_EQ(layout_value_count(&test_reading), c.count);
        }
    }
}

// A regular file is read in blocks, its lines in hand as they come: every
// place where a block ends (in a CR LF, a number, a quoted name, a line
// longer than a block, before a final Ctrl+Z) gives what the bytes read
// whole give, the mistakes with the same places.
TEST(layout_reading, reads_a_file_in_blocks_as_it_reads_the_bytes_whole)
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
            test_options.skip_lines = c.skip_lines;
        }
        layout_check_data whole {};
        read_layout_bytes(&test_reading, &test_options, c.input.data(), c.input.size(), &whole);
        const std::int32_t count = layout_value_count(&test_reading);
        std::vector<std::vector<double>> values(c.columns.size());
        std::vector<std::vector<double>> noise(c.columns.size());
        for (std::size_t j = 0; j < c.columns.size(); ++j) {
            values[j].assign(layout_channel_values(&test_reading, static_cast<int>(j)),
                             layout_channel_values(&test_reading, static_cast<int>(j)) + count);
            for (std::int32_t i = 0; i < count; ++i) {
                noise[j].push_back(0.125 * static_cast<double>(i + 1) - static_cast<double>(j));
            }
        }
        const std::string want = whole.mistake == layout_no_mistake ? rewritten(noise) : "";
        for (const std::size_t block_size : {1u, 2u, 3u, 5u, 8u, 64u}) {
            SCOPED_TRACE(block_size);
            std::FILE* file = file_holding(c.input);
            layout_check_data check {};
            ASSERT_EQ(read_layout_file(&test_reading, &test_options, file, block_size, &check), 0);
            EXPECT_EQ(check.mistake, whole.mistake);
            EXPECT_EQ(check.line, whole.line);
            EXPECT_EQ(check.field, whole.field);
            EXPECT_EQ(check.offset, whole.offset);
            if (whole.mistake == layout_no_mistake) {
                ASSERT_EQ(layout_value_count(&test_reading), count);
                for (std::size_t j = 0; j < c.columns.size(); ++j) {
                    EXPECT_EQ(std::vector<double>(layout_channel_values(&test_reading, static_cast<int>(j)),
                                                  layout_channel_values(&test_reading, static_cast<int>(j)) + count),
                              values[j]);
                }
                EXPECT_EQ(rewritten(noise), want);
            }
            std::fclose(file);
        }
    }
}

}  // namespace
