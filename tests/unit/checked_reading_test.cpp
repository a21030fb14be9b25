// SPDX-License-Identifier: MIT
// The checked reading: each mistake found where its text begins, the same
// outcome wherever the blocks and the reads of a pipe end, and the line
// rules on the lines the fast routes read.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <sys/ioctl.h>
#include <unistd.h>

#include "checked_reading.h"
#include "history_io.h"
#include "input_block.h"
#include "shared_data.h"
#include "test_support.h"

// One line per input: the text, the options, and what the check finds: the
// mistake and where its text begins, or the span the reader is given and
// the count of numbers in it.
struct check_case {
    std::string text;
    std::uint64_t skip_lines;
    bool pairs_across_lines;
    input_mistake_kind mistake;
    std::size_t offset;     // of the mistake
    std::size_t read_from;  // the span, when there is no mistake
    std::size_t read_to;
    std::uint64_t numbers;
};

TEST(check_input_text, finds_each_mistake_where_its_text_begins)
{
    const check_case cases[] = {
        // text                         skip across  mistake                        at  from to  numbers
        {"0 1\n0.5 2\n",                  0, false, no_mistake,                    0,  0, 10, 4},
        {"0 1\n\x1a",                     0, false, no_mistake,                    0,  0,  4, 2},
        {"0 1\x1a",                       0, false, no_mistake,                    0,  0,  3, 2},
        {"\x1a",                          0, false, no_mistake,                    0,  0,  0, 0},
        {"",                              0, false, no_mistake,                    0,  0,  0, 0},
        {"t\na\n0 1",                     2, false, no_mistake,                    0,  4,  7, 2},
        {"t\n",                           5, false, no_mistake,                    0,  2,  2, 0},
        {"t\n\x1a",                       1, false, no_mistake,                    0,  2,  2, 0},
        {"0\n1\n",                        0, true,  no_mistake,                    0,  0,  4, 2},
        {"0 1 x",                         0, false, mistake_not_a_number,          4, 0, 0, 0},
        {"0 1\n\x1a\x1a",                 0, false, mistake_not_a_number,          4, 0, 0, 0},
        {"0 1\xef\xbb\xbf",               0, false, mistake_numbers_run_together,  2, 0, 0, 0},
        {"0 1x",                          0, false, mistake_numbers_run_together,  2, 0, 0, 0},
        {"0 +1.5e3.0",                    0, false, mistake_numbers_run_together,  2, 0, 0, 0},
        {"0\n1\n",                        0, false, mistake_line_not_a_pair,       0, 0, 0, 0},
        {"0 1\n 2 3 4\n",                 0, false, mistake_line_not_a_pair,       5, 0, 0, 0},
        {"0 1\n2",                        0, false, mistake_line_not_a_pair,       4, 0, 0, 0},
        {"0 1 2 3\n",                     0, false, mistake_line_not_a_pair,       0, 0, 0, 0},
        {"0 1\r2 3 4\r",                 0, false, mistake_line_not_a_pair,       4, 0, 0, 0},
        {"0\r1\r",                        0, false, mistake_line_not_a_pair,       0, 0, 0, 0},
        {"0 1 2",                         0, true,  mistake_odd_count,             4, 0, 0, 0},
        {"0 1 2 3\n",                     0, true,  no_mistake,                    0, 0,  8, 4},
        {"h\ri\r0 1\r",                  2, false, no_mistake,                    0, 4,  8, 2},
        {"h\r\ni\n0 1",                   2, false, no_mistake,                    0, 5,  8, 2},
    };
    for (const check_case& c : cases) {
        SCOPED_TRACE(shown(c.text));
        input_check_data check {};
        const bool passed = check_input_text(c.text.data(), c.text.size(), c.skip_lines, c.pairs_across_lines, &check);
        EXPECT_EQ(passed, c.mistake == no_mistake);
        EXPECT_EQ(check.mistake, c.mistake);
        if (c.mistake == no_mistake) {
            EXPECT_EQ(check.read_from, c.read_from);
            EXPECT_EQ(check.read_to, c.read_to);
            EXPECT_EQ(check.number_count, c.numbers);
        } else {
            EXPECT_EQ(check.mistake_offset, c.offset);
        }
    }
}

// A number's text may have 349 characters after its sign; one more is read
// as a second number, whatever follows.
TEST(check_input_text, a_number_past_349_characters_is_too_long)
{
    for (const char* sign : {"", "-", "+"}) {
        const std::string fits = "1 " + std::string(sign) + std::string(348, '0') + "5\n";
        const std::string too_long = "1 " + std::string(sign) + std::string(349, '0') + "5\n";
        input_check_data check {};
        EXPECT_TRUE(check_input_text(fits.data(), fits.size(), 0, false, &check)) << sign;
        EXPECT_FALSE(check_input_text(too_long.data(), too_long.size(), 0, false, &check)) << sign;
        EXPECT_EQ(check.mistake, mistake_number_too_long) << sign;
        EXPECT_EQ(check.mistake_offset, 2u) << sign;
    }
}

// An empty input held nowhere (a null pointer, no bytes) is no input at all,
// with lines to skip or without.
TEST(check_input_text, an_empty_text_at_a_null_pointer_is_empty)
{
    for (const std::uint64_t skip_lines : {0u, 3u}) {
        input_check_data check {};
        EXPECT_TRUE(check_input_text(nullptr, 0, skip_lines, false, &check)) << skip_lines;
        EXPECT_EQ(check.number_count, 0u) << skip_lines;
    }
}

// Most lines are read by the word route and, once a template repeats, by the
// template route, which reads a line by its digits alone: the line rules
// hold on their lines too, and where the careful route has read a number
// the word route does not and hands the rest of the line back to them. Each
// bad line sits among 40 lines of one shape on either side: a compact one,
// one whose blanks run past the template's window, and one with lone CRs.
TEST(check_input_text, line_rules_hold_on_lines_the_fast_routes_read)
{
    struct line_shape {
        const char* name;
        std::string gap;       // between time and amplitude
        std::string line_end;  // after the amplitude
    };
    const line_shape shapes[] = {
        {"compact", " ", "\r\n"},
        {"wide", "  ", run(24, ' ') + "\n"},
        {"lone CR", " ", "\r"},
    };
    struct bad_line {
        std::string text;  // between the time and the line end
        std::uint64_t count;
    };
    for (const line_shape& l : shapes) {
        const bad_line bad_lines[] = {
            {l.gap + "1.5e-2 2.5e-2 3.5e-2", 4},
            {l.gap + "1.5e-2" + l.line_end.substr(0, l.line_end.find_first_of("\r\n")) + " 7 8", 4},
            {l.gap + "1.5e-2 2.5e-2", 3},
            // A number the word route hands off, then a pair it could read.
            {l.gap + "1.2345678901234567890e-2 7 8", 4},
            {"\r1.5e-2", 1},
            {"\n1.5e-2", 1},
        };
        for (const bad_line& b : bad_lines) {
            std::string text;
            for (int i = 0; i < 40; ++i) {
                text += "0." + std::to_string(10 + i) + l.gap + "1.5e-2" + l.line_end;
            }
            const std::size_t bad_at = text.size();
            text += "9.99" + b.text + l.line_end;
            for (int i = 0; i < 40; ++i) {
                text += "1." + std::to_string(10 + i) + l.gap + "1.5e-2" + l.line_end;
            }
            SCOPED_TRACE(std::string(l.name) + ": " + shown(b.text));
            input_check_data check {};
            EXPECT_FALSE(check_input_text(text.data(), text.size(), 0, false, &check));
            EXPECT_EQ(check.mistake, mistake_line_not_a_pair);
            EXPECT_EQ(check.mistake_offset, bad_at);
            EXPECT_EQ(check.line_numbers, b.count);
        }
    }
}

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
    input_block_data input{};
    start_input_from_memory(&input, bytes.data(), bytes.size());
    input_check_data check {};
    const bool passed = read_checked_pairs(&input, skip_lines, across, &check);
    return outcome_of_checked_reading(passed, check, bytes);
}

// The state of the readings from a file or a pipe, with its block.
char file_block[input_block_size];
input_block_data file_input{file_block};

checked_outcome checked_reading_from_file(const std::string& bytes, std::uint64_t skip_lines, bool across)
{
    std::FILE* const file = fixture_file(bytes);
    input_check_data check {};
    bool passed = false;
    if (file != nullptr) {
        start_input_from_file(&file_input, file, false);
        passed = read_checked_pairs(&file_input, skip_lines, across, &check);
        std::fclose(file);
    }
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
    std::FILE* const file = fdopen(ends[0], "rb");
    start_input_from_file(&file_input, file, true);
    input_check_data check {};
    const bool passed = read_checked_pairs(&file_input, skip_lines, across, &check);
    const char* held = nullptr;
    std::size_t held_size = 0;
    held_input_bytes(&file_input, &held, &held_size);
    std::string seen = file_input.kept_size != 0 ? std::string(file_input.kept, file_input.kept_size) : std::string();
    seen.append(held, held_size);
    free_kept_input(&file_input);
    writer.join();  // the pipe's reader stays open until the writer is done
    std::fclose(file);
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
TEST(read_checked_pairs, finds_each_mistake_and_ending_in_memory)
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
TEST(read_checked_pairs, finds_the_same_wherever_a_block_ends)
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
TEST(read_checked_pairs, finds_the_same_wherever_a_pipe_write_is_split)
{
    for (const edge_case& c : edge_cases()) {
        const checked_outcome want = checked_reading_from_memory(c.text, c.skip_lines, c.across);
        for (std::size_t split = 0; split <= c.text.size(); ++split) {
            SCOPED_TRACE(shown(c.text) + ", split after " + std::to_string(split) + " bytes");
            expect_same_outcome(checked_reading_from_pipe(c.text, split, c.skip_lines, c.across), want);
        }
    }
}
