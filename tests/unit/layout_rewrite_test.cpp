// SPDX-License-Identifier: MIT
// The layout mode's noisy copy: the input's bytes with the noisy values in
// place, in the digits asked, refused where the file read again is not the
// file read first; two records read and copied at once, each with its own
// reading.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "layout_reading.h"
#include "layout_rewrite.h"
#include "layout_test_support.h"
#include "test_support.h"

namespace {

TEST(layout_rewrite, rewrites_the_noise_columns_in_place_and_copies_every_other_byte)
{
    const std::string input =
        "# rec\r\n\"t\",\"a, x\",b\r\n0.5 , 1 ,2 # c\r\n\r\n1.5,-3,4e1\r\n\x1a";
    set_layout({name("b"), name("a, x")}, ',', true);
    layout_check_data check {};
    read_layout_bytes(&test_reading, &test_options, input.data(), input.size(), &check);
    ASSERT_EQ(check.mistake, layout_no_mistake);
    ASSERT_EQ(layout_value_count(&test_reading), 2);
    EXPECT_EQ(std::string(layout_channel_label(&test_reading, 0)), "column 3 (b)");
    EXPECT_EQ(std::string(layout_channel_label(&test_reading, 1)), "column 2 (a, x)");
    EXPECT_EQ(layout_channel_values(&test_reading, 0)[1], 40.0);
    EXPECT_EQ(layout_channel_values(&test_reading, 1)[1], -3.0);
    EXPECT_EQ(rewritten({{0.5, 0.0}, {0.25, -1.0}}),
              "# rec\r\n\"t\",\"a, x\",b\r\n0.5 , 1.2500000e+000 ,2.5000000e+000 # c\r\n\r\n"
              "1.5,-4.0000000e+000,4.0000000e+001\r\n\x1a");
}

TEST(layout_rewrite, writes_the_asked_digits)
{
    const std::string input = "1765584000.01 1765584000.02\n";
    set_layout({number(2)}, 0, false, 16);
    layout_check_data check {};
    read_layout_bytes(&test_reading, &test_options, input.data(), input.size(), &check);
    ASSERT_EQ(check.mistake, layout_no_mistake);
    EXPECT_EQ(rewritten({{0.0}}), "1765584000.01 1.765584000020000e+009\n");
}

// --keep-notation: each noisy value in its number's notation, padded to
// the number's width where it is no longer; a longer one takes the blanks
// before it (spaces, tabs that are not the delimiter), one kept, and grows
// past them only where it moves no neighbour closer: between delimiters,
// at a line's start (after a byte-order mark too), never on an .AT2 line.
// Other white space before a field's number (vertical tabs in a field
// between tabs) stays where it is. Where a text cannot fit, nothing is
// written; the copy is made a piece at a time (blocks of 5 bytes here), and
// a field whose place is decided at its end may begin in an earlier one.
TEST(layout_rewrite, keeps_each_value_in_its_notation_in_the_room_it_may_take)
{
    enum layout_kind { white_space, commas, tabs, at2_record };
    const struct {
        layout_kind layout;
        std::uint64_t column;  // the noise column (0 for the series of an .AT2 record)
        const char* input;
        double noise;          // of the one value
        const char* copy;      // nullptr: refused
    } cases[] = {
        {white_space, 2, "0  1.5\n", -2.0, "0 -0.5\n"},
        {white_space, 2, "0 \t 1.5\n", -12.0, "0 -10.5\n"},
        {white_space, 2, "0\t-1.25\n", 1.5, "0\t 0.25\n"},
        {white_space, 2, "0  1.5\n", -12.0, nullptr},         // a blank must stay
        {white_space, 2, "0\x0b" "1.5\n", -2.0, nullptr},     // a vertical tab is no blank
        {white_space, 1, "1.5\n", -2.0, "-0.5\n"},            // at a line's start
        {white_space, 1, "\xef\xbb\xbf" " 1.5\n", -12.0, "\xef\xbb\xbf" " -10.5\n"},
        {commas, 2, "0,1.5\r\n", -12.0, "0,-10.5\r\n"},
        {commas, 2, "0, \t1.5 ,x\n", -12.0, "0, -10.5 ,x\n"},
        {tabs, 2, "0\t  1.5\n", -12.0, "0\t -10.5\n"},
        {tabs, 2, "0\t\x0b\x0b" "0\n", 0.3, "0\t\x0b\x0b" "0\n"},
        {tabs, 2, "0\t\x0b\x0b" "5\n", -6.0, "0\t\x0b\x0b-1\n"},
        {at2_record, 0, "h\nh\nh\nNPTS= 1\n   1.5\n", -12.0, "h\nh\nh\nNPTS= 1\n -10.5\n"},
        {at2_record, 0, "h\nh\nh\nNPTS= 1\n   1.5\n", -102.0, nullptr},
        {at2_record, 0, "h\nh\nh\nNPTS= 1\n1.5\n", -2.0, nullptr},  // even at a line's start
    };
    for (const auto& c : cases) {
        const std::string input = c.input;
        if (c.layout == at2_record) {
            set_series(0, true);
        } else {
            set_layout({number(c.column)}, c.layout == commas ? ',' : c.layout == tabs ? '\t' : 0, false);
        }
        test_options.keep_notation = true;
        layout_check_data check{};
        read_layout_bytes(&test_reading, &test_options, input.data(), input.size(), &check);
        ASSERT_EQ(check.mistake, layout_no_mistake) << shown(input);
        const std::vector<std::vector<double>> noise{{c.noise}};
        const double* channels[] = {noise[0].data()};
        layout_misfit misfit{};
        std::int32_t unchanged[most_noise_columns];
        const bool fits = find_notation_misfit(&test_reading, channels, &misfit, unchanged);
        EXPECT_EQ(fits, c.copy != nullptr) << shown(input);
        if (fits && c.copy != nullptr) {
            std::string copy;
            ASSERT_TRUE(rewrite_into(noise, &copy, 5));
            EXPECT_EQ(copy, c.copy) << shown(input);
            EXPECT_EQ(unchanged[0], copy == input ? 1 : 0) << shown(input);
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
TEST(layout_rewrite, refuses_a_file_that_changed_before_it_was_read_again)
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
        ASSERT_EQ(read_layout_file(&test_reading, &test_options, file, 3, &check), 0);  // in reads of 3 bytes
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
        const std::vector<std::vector<double>> noise(1, std::vector<double>(40, 0.0));
        std::string copy;
        errno = 0;
        EXPECT_FALSE(rewrite_into(noise, &copy));
        EXPECT_EQ(errno, 0);
        std::fclose(file);
    }
}
#endif

// One record read and copied with noise of its own, through a reading and
// options of its own: its values and its copy.
struct record_result {
    std::vector<double> values;
    std::string copy;
    layout_mistake_kind mistake;
};

record_result read_and_copy(const std::string& input, const record_options& options)
{
    layout_reading reading;
    layout_check_data check {};
    read_layout_bytes(&reading, &options, input.data(), input.size(), &check);
    record_result result{{}, {}, check.mistake};
    const int channels = layout_channel_count(&reading);
    const std::int32_t count = layout_value_count(&reading);
    std::vector<std::vector<double>> noise(static_cast<std::size_t>(channels));
    std::vector<const double*> pointers;
    for (int j = 0; j < channels; ++j) {
        const double* values = layout_channel_values(&reading, j);
        result.values.insert(result.values.end(), values, values + count);
        for (std::int32_t i = 0; i < count; ++i) {
            noise[static_cast<std::size_t>(j)].push_back(0.001 * static_cast<double>(i % 17) - 0.003 * j);
        }
        pointers.push_back(noise[static_cast<std::size_t>(j)].data());
    }
    std::vector<char> block(256);
    output_block out{block.data(), block.size(), 0, keep_in_string, &result.copy, false};
    write_layout_output(&reading, pointers.data(), &out);
    free_layout_reading(&reading);
    return result;
}

// Two records, each with its reading and options, read and copied at once
// on two threads, give what they give one after the other: no reading
// reaches into another's state (and ThreadSanitizer sees no race). Their
// lines have one shape, so that a template of one read by the other would
// give another column's values.
TEST(layout_rewrite, two_records_at_once_give_what_they_give_one_after_the_other)
{
    std::string lines;
    for (int i = 0; i < 3000; ++i) {
        lines += std::to_string(i % 10) + ".5 " + std::to_string(i % 9) + ".25 -" + std::to_string(i % 7) + "e-3\n";
    }
    const std::string first = "t a b\n" + lines;
    const std::string second = lines + "# end\n";
    record_options first_options{};
    first_options.layout = true;
    first_options.header = true;
    first_options.noise_column_count = 2;
    first_options.noise_columns[0] = name("b");
    first_options.noise_columns[1] = number(2);
    first_options.digits = most_digits;
    record_options second_options{};
    second_options.layout = true;
    second_options.noise_column_count = 1;
    second_options.noise_columns[0] = number(2);
    second_options.digits = tool_digits;
    const record_result first_alone = read_and_copy(first, first_options);
    const record_result second_alone = read_and_copy(second, second_options);
    ASSERT_EQ(first_alone.mistake, layout_no_mistake);
    ASSERT_EQ(second_alone.mistake, layout_no_mistake);
    ASSERT_EQ(first_alone.values.size(), 6000u);
    ASSERT_EQ(second_alone.values.size(), 3000u);
    for (int round = 0; round < 8; ++round) {
        record_result first_together;
        record_result second_together;
        std::thread one([&] { first_together = read_and_copy(first, first_options); });
        std::thread other([&] { second_together = read_and_copy(second, second_options); });
        one.join();
        other.join();
        ASSERT_EQ(first_together.values, first_alone.values) << round;
        ASSERT_EQ(first_together.copy, first_alone.copy) << round;
        ASSERT_EQ(second_together.values, second_alone.values) << round;
        ASSERT_EQ(second_together.copy, second_alone.copy) << round;
    }
}

}  // namespace
