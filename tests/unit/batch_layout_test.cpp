// SPDX-License-Identifier: MIT
// The layout mode's reading and rewriting: each noise column's values and
// where their texts lie, the mistakes placed by line, field and offset,
// and the output, the input's bytes with the noisy values in place.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
TEST(batch_layout, places_each_mistake)
{
    const std::vector<mistake_case> cases = {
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
    };
    for (const mistake_case& c : cases) {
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

}  // namespace
