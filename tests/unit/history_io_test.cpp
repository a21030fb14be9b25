// SPDX-License-Identifier: MIT
// The tools' reader and writer: the time history from the input file's
// bytes, brellum-batch's checked reading with the input kept for a message,
// and the output file's bytes from the time history and the noise.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "exact_line.h"
#include "history_io.h"
#include "line_format.h"
#include "shared_data.h"
#include "test_support.h"

// ------------------------------------------------------- reading the file

namespace {

// Entries the reader must leave alone hold 0.0, as at the start of a run.
constexpr std::int32_t watched_points = 16;

void read_fixture(const std::string& bytes)
{
    for (std::int32_t i = 0; i < watched_points; ++i) {
        time_history.time[i] = 0.0;
        time_history.amplitude[i] = 0.0;
    }
    input_file = fixture_file(bytes);
    ASSERT_NE(input_file, nullptr);
    read_time_history();
    std::fclose(input_file);
    input_file = nullptr;
}

struct point {
    double time;
    double amplitude;
};

struct history_case {
    std::string bytes;
    std::vector<point> points;
};

const double infinity = from_bits(0x7ff0000000000000);

}  // namespace

TEST(read_time_history, takes_numbers_in_pairs_until_a_time_cannot_be_read)
{
    const std::vector<history_case> cases = {
        // file bytes                                   points read
        {"",                                            {}},
        {" \r\n\t  \n",                                 {}},
        {"time amplitude\n1 2\n",                       {}},
        {"\xef\xbb\xbf" "1 2\n",                        {}},
        {"inf 1\nnan 2\n",                              {}},
        {"1 2\r\n3 4\r\n",                              {{1, 2}, {3, 4}}},
        {"1\t\t2\n   3     4\n",                        {{1, 2}, {3, 4}}},
        {"1 2\n3 4",                                    {{1, 2}, {3, 4}}},
        {"1 2 3\n4 5 6\n",                              {{1, 2}, {3, 4}, {5, 6}}},
        {"1\n2\n3\n",                                   {{1, 2}, {3, 0}}},
        {"1 2\n3",                                      {{1, 2}, {3, 0}}},
        {"1.0,2.0\n3.0,4.0\n",                          {{1, 0}}},
        {"1.5-2.5\n",                                   {{1.5, -2.5}}},
        {"1.5.5\n",                                     {{1.5, 0.5}}},
        {"1 - 2 3\n",                                   {{1, 0}, {2, 3}}},
        {"1 . 2 3\n",                                   {{1, 0}, {2, 3}}},
        {"1 x 2 3\n",                                   {{1, 0}}},
        {"0x10 5\n",                                    {{0, 0}}},
        {"5e 6\n7E+ 8\n",                               {{5, 6}, {7, 8}}},
        {"1 2\n\x1a",                                   {{1, 2}}},
        {"1 2\n\x1a" "3 4\n",                           {{1, 2}}},
        {std::string("1 2\n\0" "3 4\n", 9),             {{1, 2}}},
        {"1 2\n\xef\xbb\xbf" "3 4\n",                   {{1, 2}}},
        {"1e999 -1e999\n1e-999 -0\n",                   {{infinity, -infinity}, {0.0, -0.0}}},
        {"-1e-999 1\n",                                 {{-0.0, 1}}},
        {"1 " + run(348, '0') + "73 5\n",               {{1, 7}, {3, 5}}},
        {"1 " + run(348, '0') + "7 3 5\n",              {{1, 7}, {3, 5}}},
    };
    for (const history_case& c : cases) {
        SCOPED_TRACE(shown(c.bytes));
        read_fixture(c.bytes);
        ASSERT_EQ(time_history.point_count, static_cast<std::int32_t>(c.points.size()));
        for (std::int32_t i = 0; i < watched_points; ++i) {
            const std::size_t k = static_cast<std::size_t>(i);
            const point expected = k < c.points.size() ? c.points[k] : point{0.0, 0.0};
            EXPECT_EQ(bits_of(time_history.time[i]), bits_of(expected.time)) << "time " << i;
            EXPECT_EQ(bits_of(time_history.amplitude[i]), bits_of(expected.amplitude)) << "amplitude " << i;
        }
    }
}

// The reader takes the file in blocks of 1 MiB. Each line here is 353 bytes
// with a signed 349-digit amplitude, and the leading padding moves the first
// block boundary to the given offset within a line: onto the time, the space,
// the sign, the first, second and a middle digit of the amplitude, its last
// digit, and the line end.
TEST(read_time_history, numbers_across_block_boundaries_read_whole)
{
    const std::string line = "1 -" + run(348, '0') + "7\n";
    ASSERT_EQ(line.size(), 353u);
    const std::size_t block = std::size_t{1} << 20;
    const std::size_t line_count = 3 * block / line.size();
    std::string lines;
    for (std::size_t i = 0; i < line_count; ++i) {
        lines += line;
    }
    for (const std::size_t offset : {0u, 1u, 2u, 3u, 4u, 177u, 351u, 352u}) {
        SCOPED_TRACE("boundary at offset " + std::to_string(offset) + " of a line");
        const std::size_t padding = (block % line.size() + line.size() - offset) % line.size();
        read_fixture(run(padding, ' ') + lines);
        ASSERT_EQ(time_history.point_count, static_cast<std::int32_t>(line_count));
        int wrong = 0;
        for (std::int32_t i = 0; i < time_history.point_count; ++i) {
            wrong += time_history.time[i] != 1.0 || time_history.amplitude[i] != -7.0;
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Where reading stopped and why: the byte at which a time could not be
// read (after what the failed scan consumed), or the end of the input, as
// an offset into the whole input, also beyond the first 1 MiB block.
TEST(read_time_history, says_where_and_why_reading_stopped)
{
    struct stop_case {
        std::string bytes;
        read_stop_reason reason;
        std::int64_t offset;
        int byte;
    };
    const std::string far = run((std::size_t{3} << 19) + 7, ' ');  // 1.5 MiB and 7 bytes
    const std::vector<stop_case> cases = {
        // file bytes             why                    offset               byte
        {"",                      stopped_at_input_end,  0,                   -1},
        {"1 2\n3 4\n",            stopped_at_input_end,  8,                   -1},
        {"1 2\n3",                stopped_at_input_end,  5,                   -1},
        {"1 2 -",                 stopped_at_input_end,  5,                   -1},
        {"time 1\n",              stopped_at_byte,       0,                   't'},
        {"1 2\nx",                stopped_at_byte,       4,                   'x'},
        {"1 2 -x",                stopped_at_byte,       5,                   'x'},
        {"1 2\n\x1a",             stopped_at_byte,       4,                   0x1a},
        {"1 2\n\xef\xbb\xbf",      stopped_at_byte,       4,                   0xef},
        {far + "1 2 ,",           stopped_at_byte,       (3 << 19) + 7 + 4,   ','},
        {far + "1 2 3 4",         stopped_at_input_end,  (3 << 19) + 7 + 7,   -1},
    };
    for (const stop_case& c : cases) {
        SCOPED_TRACE(shown(c.bytes));
        read_fixture(c.bytes);
        const read_stop stop = last_read_stop();
        EXPECT_EQ(stop.reason, c.reason);
        EXPECT_EQ(stop.offset, c.offset);
        EXPECT_EQ(stop.byte, c.byte);
    }
}

// read_pair reads the pair at point_count and leaves the count to its
// caller: 2, 1 (a time alone) or 0; a lone sign where an amplitude is due
// stays consumed, and the next pair starts after it.
TEST(read_pair, reads_one_pair_at_point_count_from_input_file)
{
    input_file = fixture_file("1 2\n3 - 4 5\n6");
    ASSERT_NE(input_file, nullptr);
    time_history.point_count = 0;
    const int expected[] = {2, 1, 2, 1, 0};
    const double times[] = {1, 3, 4, 6};
    const double amplitudes[] = {2, 0, 5, 0};
    for (const int want : expected) {
        const std::int32_t k = time_history.point_count;
        time_history.amplitude[k] = 0.0;
        EXPECT_EQ(read_pair(), want) << "pair " << k;
        if (want == 0) {
            break;
        }
        EXPECT_EQ(time_history.time[k], times[k]);
        EXPECT_EQ(time_history.amplitude[k], amplitudes[k]);
        ++time_history.point_count;
    }
    EXPECT_EQ(time_history.point_count, 4);
    std::fclose(input_file);
    input_file = nullptr;
}

TEST(read_time_history, stops_after_max_points_pairs)
{
    std::string bytes;
    bytes.reserve(4 * static_cast<std::size_t>(max_points) + 8);
    for (std::int32_t i = 0; i < max_points; ++i) {
        bytes += "1 2\n";
    }
    read_fixture(bytes + "9 9\n");
    ASSERT_EQ(time_history.point_count, max_points);
    EXPECT_EQ(time_history.time[max_points - 1], 1.0);
    EXPECT_EQ(time_history.amplitude[max_points - 1], 2.0);
    EXPECT_EQ(last_read_stop().reason, stopped_at_max_points);
    EXPECT_EQ(last_read_stop().offset, 4 * std::int64_t{max_points} - 1);  // just past the last '2'
    EXPECT_EQ(last_read_stop().byte, -1);

    read_fixture(bytes);
    EXPECT_EQ(time_history.point_count, max_points);
    EXPECT_EQ(last_read_stop().reason, stopped_at_max_points);
}

// ---------------------------------------------- brellum-batch's reading

namespace {

// A pipe whose reading end is returned; writer writes bytes into it and
// closes it.
std::FILE* pipe_with(const std::string& bytes, std::thread* writer)
{
    int ends[2];
    if (pipe(ends) != 0) {
        return nullptr;
    }
    *writer = std::thread([&bytes, ends] {
        std::size_t written = 0;
        while (written < bytes.size()) {
            const ssize_t wrote = write(ends[1], bytes.data() + written, bytes.size() - written);
            if (wrote <= 0) {
                break;
            }
            written += static_cast<std::size_t>(wrote);
        }
        close(ends[1]);
    });
    return fdopen(ends[0], "rb");
}

// 2.5 MiB of pairs, a word, and a short tail: the mistake lies in the third
// block, and what follows it fits in the pipe.
std::string input_with_a_late_mistake(std::size_t* mistake_at)
{
    std::string bytes;
    while (bytes.size() < (std::size_t{5} << 19)) {
        bytes += "0.5 -1.25\n";
    }
    *mistake_at = bytes.size();
    return bytes + "x 1\n" + run(1000, ' ') + "2 3\n";
}

}  // namespace

// A pipe cannot be read again from its start: the bytes the reading drops
// are kept, and after the mistake the rest is read behind them, so that the
// message has the whole input.
TEST(read_checked_time_history, keeps_the_bytes_it_drops_for_the_message_of_a_mistake)
{
    std::size_t mistake_at = 0;
    const std::string bytes = input_with_a_late_mistake(&mistake_at);
    std::thread writer;
    std::FILE* const file = pipe_with(bytes, &writer);
    ASSERT_NE(file, nullptr);
    input_check_data check {};
    EXPECT_FALSE(read_checked_time_history(file, true, 0, false, &check));
    EXPECT_EQ(checked_read_error(), 0);
    EXPECT_EQ(check.mistake, mistake_not_a_number);
    EXPECT_EQ(check.mistake_offset, mistake_at);
    const char* whole = nullptr;
    std::size_t size = 0;
    EXPECT_TRUE(keep_rest_of_checked_input(&whole, &size));
    EXPECT_TRUE(std::string(whole, size) == bytes) << size << " bytes of " << bytes.size();
    writer.join();
    std::fclose(file);
}

// A regular file is read again from its start instead, whole.
TEST(read_checked_time_history, a_regular_file_is_read_again_whole)
{
    std::size_t mistake_at = 0;
    const std::string bytes = input_with_a_late_mistake(&mistake_at);
    std::FILE* const file = fixture_file(bytes);
    ASSERT_NE(file, nullptr);
    input_check_data check {};
    EXPECT_FALSE(read_checked_time_history(file, false, 0, false, &check));
    EXPECT_EQ(check.mistake_offset, mistake_at);
    std::rewind(file);
    const char* whole = nullptr;
    std::size_t size = 0;
    EXPECT_TRUE(read_whole_input(file, 0, &whole, &size));
    EXPECT_TRUE(std::string(whole, size) == bytes) << size << " bytes of " << bytes.size();
    std::fclose(file);
}

// A read that fails (a folder opened as a file) ends the reading, and its
// errno is what brellum-batch reports.
TEST(read_checked_time_history, a_failed_read_leaves_its_errno)
{
    std::FILE* const folder = std::fopen(".", "rb");
    ASSERT_NE(folder, nullptr);
    input_check_data check {};
    EXPECT_TRUE(read_checked_time_history(folder, true, 0, false, &check));
    EXPECT_EQ(checked_read_error(), EISDIR);
    EXPECT_EQ(time_history.point_count, 0);
    std::fclose(folder);
}

// ------------------------------------------------------ writing the file

namespace {

std::string written_file()
{
    output_file = std::tmpfile();
    if (output_file == nullptr) {
        return "(no temporary file)";
    }
    write_result();
    std::fflush(output_file);
    const std::string bytes = file_bytes(output_file);
    std::fclose(output_file);
    output_file = nullptr;
    return bytes;
}

}  // namespace

TEST(write_result, writes_one_crlf_line_per_point_and_nothing_else)
{
    time_history.point_count = 3;
    const double times[] = {0.5, -2.0, 1.0e-3};
    const double amplitudes[] = {0.75, 0.25, 3.0};
    const double noise[] = {0.25, -1.25, -0.0};
    for (int i = 0; i < 3; ++i) {
        time_history.time[i] = times[i];
        time_history.amplitude[i] = amplitudes[i];
        noise_buffer[i] = noise[i];
    }
    const std::string expected =
        "5.0000000e-001 1.0000000e+000 \r\n"     // 32 bytes
        "-2.0000000e+000 -1.0000000e+000 \r\n"   // 34 bytes
        "1.0000000e-003 3.0000000e+000 \r\n";    // 32 bytes
    EXPECT_EQ(written_file(), expected);
    // The noisy amplitude exists only in the file.
    EXPECT_EQ(time_history.amplitude[0], 0.75);
    EXPECT_EQ(noise_buffer[0], 0.25);

    time_history.point_count = 2;
    time_history.time[1] = 2.0;
    EXPECT_EQ(written_file(),
              "5.0000000e-001 1.0000000e+000 \r\n"
              "2.0000000e+000 -1.0000000e+000 \r\n");  // 33 bytes
}

// An infinite amplitude plus noise of the other sign is an invalid operation:
// its NaN is written as x86's, whatever NaN the processor itself makes. The
// last point holds the NaN other processors make (sign clear), which an x86
// sum passes on unchanged: it too must be written as x86's.
TEST(write_result, an_invalid_sum_writes_x86s_nan_on_every_processor)
{
    time_history.point_count = 3;
    const double amplitudes[] = {infinity, -infinity, 1.0};
    const double noise[] = {-infinity, infinity, from_bits(0x7ff8000000000000)};
    for (int i = 0; i < 3; ++i) {
        time_history.time[i] = static_cast<double>(i);
        time_history.amplitude[i] = amplitudes[i];
        noise_buffer[i] = noise[i];
    }
    EXPECT_EQ(written_file(),
              "0.0000000e+000 -1.#IND000e+000 \r\n"
              "1.0000000e+000 -1.#IND000e+000 \r\n"
              "2.0000000e+000 -1.#IND000e+000 \r\n");
}

// Lines are formatted a batch at a time into a 1 MiB block: 100,000 points
// make about three blocks. Every seventh time is 0.0 and every eleventh sum
// NaN, which the line route hands to the fields' route, between lines it
// writes itself; signs alternate. Each line must be the exact route's, with
// the NaN as x86's, across the batch and block boundaries.
TEST(write_result, lines_of_both_routes_across_blocks_are_the_exact_routes)
{
    const std::int32_t n = 100000;
    time_history.point_count = n;
    std::string expected;
    for (std::int32_t i = 0; i < n; ++i) {
        time_history.time[i] = i % 7 == 0 ? 0.0 : (i % 2 ? -1.0 : 1.0) * 1.0e-4 * i;
        time_history.amplitude[i] = (i % 3 ? -0.3 : 0.2) * (1.0 + 1.0e-6 * i);
        noise_buffer[i] = i % 11 == 0 ? from_bits(0x7ff8000000000000) : 1.0e-3 * (i % 5);
        const double sum = i % 11 == 0 ? from_bits(0xfff8000000000000) : time_history.amplitude[i] + noise_buffer[i];
        char line[line_limit];
        expected.append(line, exact_line(time_history.time[i], sum, line));
    }
    const std::string written = written_file();
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

// The writer fills its 1 MiB block a batch at a time, with room for the
// byte the formatter writes after the last line. 9 lines of 32 bytes and
// 30,832 of 34 fill the block exactly: the last line fits, the byte after it
// does not, so the block must be written out before that line. (Without that
// byte's room, the sanitizer build and the writer's assert report a write
// past the block.)
TEST(write_result, a_line_that_would_end_at_the_blocks_end_starts_the_next_block)
{
    const std::int32_t positive = 9;
    const std::int32_t n = positive + 30832;
    time_history.point_count = n;
    for (std::int32_t i = 0; i < n; ++i) {
        time_history.time[i] = i < positive ? 1.0 : -1.0;
        time_history.amplitude[i] = i < positive ? 1000.0 : -1000.0;
        noise_buffer[i] = 0.0;
    }
    std::string expected;
    for (std::int32_t i = 0; i < n; ++i) {
        expected += i < positive ? "1.0000000e+000 1.0000000e+003 \r\n" : "-1.0000000e+000 -1.0000000e+003 \r\n";
    }
    ASSERT_EQ(expected.size(), std::size_t{1} << 20);
    const std::string written = written_file();
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

TEST(write_result, no_points_give_an_empty_file)
{
    time_history.point_count = 0;
    time_history.time[0] = 1.0;
    EXPECT_EQ(written_file(), "");
}
