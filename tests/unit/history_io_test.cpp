// SPDX-License-Identifier: MIT
// The reader and the writer: the time history from the input file's bytes,
// the output file's bytes from the time history and the noise.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/ioctl.h>
#include <unistd.h>

#include "batch_input_check.h"
#include "exact_line.h"
#include "history_io.h"
#include "number_format.h"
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

// Lines of one layout are read by their digits once the first has been read:
// each line below differs from the layout in one byte that matters (a marker,
// a sign, the white space), or ends the numbers after its amplitude, and must
// be read exactly as the careful way reads it. The lines after the changed
// one keep the reader well away from the end of the text.
TEST(read_time_history, lines_of_one_layout_read_like_any_other)
{
    const std::string layout_lines =
        "1.25e+01 -2.5e-01\n1.50e+01 -7.5e-01\n2.75e+01 -1.5e-01\n";
    const std::vector<point> layout_points = {{12.5, -0.25}, {15, -0.75}, {27.5, -0.15}};
    const std::string tail = "1.25e+01 -2.5e-01\n1.25e+01 -2.5e-01\n1.25e+01 -2.5e-01\n1.25e+01 -2.5e-01\n";
    const std::vector<point> tail_points(4, point{12.5, -0.25});
    struct changed_line {
        std::string bytes;
        std::vector<point> points;
        bool ends;  // the numbers end with it: the lines after it are not read
    };
    const std::vector<changed_line> cases = {
        // the changed line                  what it reads as            ends
        {"1.25e-01 -2.5e-01\n",              {{0.125, -0.25}},            false},
        {"1.25e+01 -2.5e+01\n",              {{12.5, -25}},               false},
        {"1.25E+01 -2.5e-01\n",              {{12.5, -0.25}},             false},
        {"1.25e+01 +2.5e-01\n",              {{12.5, 0.25}},              false},
        {"1.25e+01\t-2.5e-01\n",             {{12.5, -0.25}},             false},
        {"1.25e+01 -2.5e-01 \n",             {{12.5, -0.25}},             false},
        {"1.25e+01  2.5e-01\n",              {{12.5, 0.25}},              false},
        {"1.2.e+01 -2.5e-01\n",              {{1.2, 0.0}},                true},
        {"1.25e+01 -2.5e-01\x01\n",           {{12.5, -0.25}},             true},
        {"1.25e+01 -2.5e-01\n\x01",           {{12.5, -0.25}},             true},
    };
    for (const changed_line& c : cases) {
        SCOPED_TRACE(shown(c.bytes));
        std::vector<point> expected = layout_points;
        expected.insert(expected.end(), c.points.begin(), c.points.end());
        if (!c.ends) {
            expected.insert(expected.end(), tail_points.begin(), tail_points.end());
        }
        read_fixture(layout_lines + c.bytes + tail);
        ASSERT_EQ(time_history.point_count, static_cast<std::int32_t>(expected.size()));
        for (std::size_t k = 0; k < expected.size(); ++k) {
            const std::int32_t i = static_cast<std::int32_t>(k);
            EXPECT_EQ(bits_of(time_history.time[i]), bits_of(expected[k].time)) << "time " << i;
            EXPECT_EQ(bits_of(time_history.amplitude[i]), bits_of(expected[k].amplitude)) << "amplitude " << i;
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

// ------------------------------------------- the checked reading's edges

namespace {

// One checked reading: what it found, with a line's count placed as
// brellum-batch places it, and the points it read.
struct checked_outcome {
    bool passed;
    input_check_data check;
    std::vector<std::uint64_t> point_bits;
};

checked_outcome outcome_of_checked_reading(bool passed, const input_check_data& check, const std::string& bytes)
{
    checked_outcome outcome{passed, check, {}};
    place_line_mistake(bytes.data(), bytes.size(), &outcome.check);
    for (std::int32_t i = 0; i < time_history.point_count; ++i) {
        outcome.point_bits.push_back(bits_of(time_history.time[i]));
        outcome.point_bits.push_back(bits_of(time_history.amplitude[i]));
    }
    return outcome;
}

checked_outcome checked_reading_from_memory(const std::string& bytes, std::uint64_t skip_lines, bool across)
{
    input_check_data check {};
    const bool passed = read_checked_time_history_from_bytes(bytes.data(), bytes.size(), skip_lines, across, &check);
    return outcome_of_checked_reading(passed, check, bytes);
}

checked_outcome checked_reading_from_file(const std::string& bytes, std::uint64_t skip_lines, bool across)
{
    input_file = fixture_file(bytes);
    input_check_data check {};
    const bool passed = input_file != nullptr && read_checked_time_history(skip_lines, across, &check);
    if (input_file != nullptr) {
        std::fclose(input_file);
    }
    input_file = nullptr;
    return outcome_of_checked_reading(passed, check, bytes);
}

// From a pipe written in two writes: the first is read whole before the
// second is made (the writer waits until the pipe holds nothing), so that a
// read ends exactly at split. The bytes the reader drops are kept, as
// brellum-batch keeps them for a message; with the bytes still held they
// must be the whole input.
checked_outcome checked_reading_from_pipe(const std::string& bytes, std::size_t split, std::uint64_t skip_lines,
                                          bool across)
{
    int ends[2];
    if (pipe(ends) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    std::thread writer([&] {
        if (split > 0 && write(ends[1], bytes.data(), split) != static_cast<ssize_t>(split)) {
            ADD_FAILURE() << "the first write failed";
        }
        int waiting = 1;
        while (ioctl(ends[0], FIONREAD, &waiting) == 0 && waiting > 0) {
            std::this_thread::yield();
        }
        const std::size_t rest = bytes.size() - split;
        if (rest > 0 && write(ends[1], bytes.data() + split, rest) != static_cast<ssize_t>(rest)) {
            ADD_FAILURE() << "the second write failed";
        }
        close(ends[1]);
    });
    input_file = fdopen(ends[0], "rb");
    char* kept = nullptr;
    std::size_t kept_size = 0;
    std::size_t kept_capacity = 0;
    keep_consumed_input(true, &kept, &kept_size, &kept_capacity);
    input_check_data check {};
    const bool passed = read_checked_time_history(skip_lines, across, &check);
    keep_consumed_input(false, nullptr, nullptr, nullptr);
    const char* held = nullptr;
    std::size_t held_size = 0;
    held_input_bytes(&held, &held_size);
    std::string seen = kept_size != 0 ? std::string(kept, kept_size) : std::string();
    seen.append(held, held_size);
    std::free(kept);
    writer.join();  // the pipe's reader stays open until the writer is done
    std::fclose(input_file);
    input_file = nullptr;
    EXPECT_EQ(seen, bytes.substr(0, seen.size())) << "the bytes kept for a message";
    EXPECT_TRUE(!passed || seen.size() == bytes.size()) << "a reading that passed has read everything";
    return outcome_of_checked_reading(passed, check, bytes);
}

void expect_same_outcome(const checked_outcome& got, const checked_outcome& want)
{
    EXPECT_EQ(got.passed, want.passed);
    EXPECT_EQ(got.check.mistake, want.check.mistake);
    EXPECT_EQ(got.check.mistake_offset, want.check.mistake_offset);
    EXPECT_EQ(got.check.line_numbers, want.check.line_numbers);
    EXPECT_EQ(got.check.number_count, want.check.number_count);
    EXPECT_EQ(got.check.read_from, want.check.read_from);
    EXPECT_EQ(got.check.read_to, want.check.read_to);
    EXPECT_EQ(got.point_bits, want.point_bits);
}

// Every kind of mistake, and the well-formed endings, at the end of an
// input: what the reading from memory (the whole input in hand) finds, the
// mistake's offset, or the numbers read; and for a line that is not one
// pair, its count of numbers.
struct edge_case {
    std::string text;
    std::uint64_t skip_lines;
    bool across;
    input_mistake_kind mistake;
    std::size_t at;          // the mistake's offset, from the text's first byte
    std::uint64_t count;     // numbers read, or the line's count of numbers
};

std::vector<edge_case> edge_cases()
{
    const std::string digits_349 = run(349, '7');
    const std::string digits_350 = run(350, '7');
    return {
        // text                                   skip across mistake                       at  count
        {"0 1\n",                                     0, false, no_mistake,                    0,  2},
        {"0 1",                                       0, false, no_mistake,                    0,  2},
        {"0 1\r\n",                                   0, false, no_mistake,                    0,  2},
        {"0 1\r",                                     0, false, no_mistake,                    0,  2},
        {"0 1\x1a",                                   0, false, no_mistake,                    0,  2},
        {"0 1\n\x1a",                                 0, false, no_mistake,                    0,  2},
        {"0 5e\n1 5E+\n",                             0, false, no_mistake,                    0,  4},
        {"0 " + digits_349 + "\n",                    0, false, no_mistake,                    0,  2},
        {"0 " + digits_349 + "\r\n1 2",               0, false, no_mistake,                    0,  4},
        {"0 " + digits_349 + "\x1a",                  0, false, no_mistake,                    0,  2},
        {"0 -" + digits_349 + " \n",                  0, false, no_mistake,                    0,  2},
        {"0 0." + run(347, '7') + "\n",               0, false, no_mistake,                    0,  2},
        {"0 " + run(347, '7') + "e5\n",               0, false, no_mistake,                    0,  2},
        {"0\n1\r2\r\n3",                              0, true,  no_mistake,                    0,  4},
        {"h\r\n0 1\n",                                1, false, no_mistake,                    0,  2},
        {"h\r\ni\n0 1\n",                             2, false, no_mistake,                    0,  2},
        {"h\r\r0 1\n",                                2, false, no_mistake,                    0,  2},
        {"h\ri\r\n0 1",                               3, false, no_mistake,                    0,  0},
        {"0 1\nx\n",                                  0, false, mistake_not_a_number,          4,  0},
        {"0 1\n-\n",                                  0, false, mistake_not_a_number,          4,  0},
        {"0 1\n\x1a\x1a",                             0, false, mistake_not_a_number,          4,  0},
        {"h\r\nx\n0 1\n",                             1, false, mistake_not_a_number,          3,  0},
        {"0 1x\n",                                    0, false, mistake_numbers_run_together,  2,  0},
        {"0 1.5.5",                                   0, false, mistake_numbers_run_together,  2,  0},
        {"0 1\x1a\n",                                 0, false, mistake_numbers_run_together,  2,  0},
        {"0 " + digits_350 + " 5\n",                  0, false, mistake_number_too_long,       2,  0},
        {"0 " + digits_350 + "\n",                    0, false, mistake_number_too_long,       2,  0},
        {"0 " + digits_350,                           0, false, mistake_number_too_long,       2,  0},
        {"0 -" + digits_350 + " 5\n",                 0, false, mistake_number_too_long,       2,  0},
        {"0 0." + run(348, '7') + " 5\n",             0, false, mistake_number_too_long,       2,  0},
        {"0 " + run(348, '7') + "e5\n",               0, false, mistake_number_too_long,       2,  0},
        {"0 " + digits_350 + "\n",                    0, true,  mistake_number_too_long,       2,  0},
        {"0\n1\n",                                    0, false, mistake_line_not_a_pair,       0,  1},
        {"0 1\n2",                                    0, false, mistake_line_not_a_pair,       4,  1},
        {"0 1 2\n",                                   0, false, mistake_line_not_a_pair,       0,  3},
        {"0 1 2 3\n",                                 0, false, mistake_line_not_a_pair,       0,  4},
        {"0 1\n 2 3 4 5 6\r\n",                       0, false, mistake_line_not_a_pair,       5,  5},
        {"0 1\r2 3 4\r",                              0, false, mistake_line_not_a_pair,       4,  3},
        {"0\r1\r",                                    0, false, mistake_line_not_a_pair,       0,  1},
        {"0 1\r\n2\r\n",                              0, false, mistake_line_not_a_pair,       5,  1},
        {"0 1 2 x\n",                                 0, false, mistake_not_a_number,          6,  0},
        {"0 1 2",                                     0, true,  mistake_odd_count,             4,  0},
    };
}

// The input for a case: the text behind a line that fills the first block
// but for `inside` bytes, which it is read behind with one more line skipped.
std::string behind_a_block(const edge_case& c, std::size_t inside)
{
    const std::size_t padding = input_block_size - inside;
    return run(padding - 1, '#') + "\n" + c.text;
}

}  // namespace

// The whole input in hand, as a message sees it: the table's outcomes.
TEST(read_checked_time_history, finds_each_mistake_and_ending_in_memory)
{
    for (const edge_case& c : edge_cases()) {
        SCOPED_TRACE(shown(c.text));
        const checked_outcome got = checked_reading_from_memory(c.text, c.skip_lines, c.across);
        EXPECT_EQ(got.passed, c.mistake == no_mistake);
        EXPECT_EQ(got.check.mistake, c.mistake);
        if (c.mistake == no_mistake) {
            EXPECT_EQ(got.check.number_count, c.count);
        } else {
            EXPECT_EQ(got.check.mistake_offset, c.at);
        }
        if (c.mistake == mistake_line_not_a_pair) {
            EXPECT_EQ(got.check.line_numbers, c.count);
        }
    }
}

// From a regular file, whose first read fills the block: the end of the
// block falls on every byte of each case, and just before and after it. The
// outcome is the one from memory.
TEST(read_checked_time_history, finds_the_same_wherever_a_block_ends)
{
    for (const edge_case& c : edge_cases()) {
        for (std::size_t inside = 0; inside <= c.text.size() + 1; ++inside) {
            SCOPED_TRACE(shown(c.text) + ", " + std::to_string(inside) + " bytes of it in the first block");
            const std::string bytes = behind_a_block(c, inside);
            expect_same_outcome(checked_reading_from_file(bytes, c.skip_lines + 1, c.across),
                                checked_reading_from_memory(bytes, c.skip_lines + 1, c.across));
        }
    }
}

// From a pipe: each case written in two writes, split at every byte.
TEST(read_checked_time_history, finds_the_same_wherever_a_pipe_write_is_split)
{
    for (const edge_case& c : edge_cases()) {
        const checked_outcome want = checked_reading_from_memory(c.text, c.skip_lines, c.across);
        for (std::size_t split = 0; split <= c.text.size(); ++split) {
            SCOPED_TRACE(shown(c.text) + ", split after " + std::to_string(split) + " bytes");
            expect_same_outcome(checked_reading_from_pipe(c.text, split, c.skip_lines, c.across), want);
        }
    }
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

TEST(format_line, writes_both_fields_a_space_and_cr_lf_and_nothing_more)
{
    // Pairs the whole-line route writes and pairs it hands to format_number:
    // signs and exponent signs in every combination, a value whose eight
    // digits carry into the exponent, zero, a denormal, infinity, NaN.
    struct line_case {
        std::uint64_t time;
        std::uint64_t amplitude;
        const char* text;
    };
    const std::vector<line_case> cases = {
        {0x3fb999999999999a, 0xbfb999999999999a, "1.0000000e-001 -1.0000000e-001 \r\n"},
        {0xc0590ccccccccccd, 0x4415af1d78b58c40, "-1.0020000e+002 1.0000000e+020 \r\n"},
        {0xc0590ccccccccccd, 0xbcd203af9ee75616, "-1.0020000e+002 -1.0000000e-015 \r\n"},
        {0x4023fffffffd5a57, 0x7fefffffffffffff, "1.0000000e+001 1.7976931e+308 \r\n"},
        {0x0000000000000000, 0x3ff0000000000000, "0.0000000e+000 1.0000000e+000 \r\n"},
        {0x3ff0000000000000, 0x8000000000000001, "1.0000000e+000 -4.9406565e-324 \r\n"},
        {0x7ff0000000000000, 0xfff8000000000000, "1.#INF000e+000 -1.#IND000e+000 \r\n"},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.text);
        char line[2 * number_field_limit + 4 + 8];
        std::memset(line, '#', sizeof line);
        const char* const end = format_line(from_bits(c.time), from_bits(c.amplitude), line);
        const std::size_t length = static_cast<std::size_t>(end - line);
        EXPECT_EQ(std::string(line, length), c.text);
        EXPECT_EQ(std::string(end, sizeof line - length), std::string(sizeof line - length, '#'));
    }
}
