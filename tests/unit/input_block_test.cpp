// SPDX-License-Identifier: MIT
// The input blocks: the text in hand across refills, where a byte lies in
// the input, the bytes kept for a message, and one number read on across
// the end of the text in hand.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include <unistd.h>

#include "input_block.h"
#include "test_support.h"

namespace {

char block[input_block_size];
input_block_data input{block};

// 2.5 MiB of distinct lines, so that a byte's place shows in its text.
std::string numbered_lines()
{
    std::string bytes;
    for (int i = 0; bytes.size() < (std::size_t{5} << 19); ++i) {
        bytes += std::to_string(i) + " " + std::to_string(i % 977) + "\n";
    }
    return bytes;
}

// A pipe's reading end. first is written at once; the rest when go is set
// or after a second (rest_released is set just before), then the pipe is
// closed.
struct two_writes {
    std::atomic<bool> go{false};
    std::atomic<bool> rest_released{false};
    std::thread writer;
};

std::FILE* pipe_in_two_writes(const std::string& first, const std::string& rest, two_writes* writes)
{
    int ends[2];
    if (pipe(ends) != 0) {
        return nullptr;
    }
    writes->writer = std::thread([&first, &rest, writes, ends] {
        bool wrote = write(ends[1], first.data(), first.size()) == static_cast<ssize_t>(first.size());
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!writes->go.load() && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        writes->rest_released = true;
        wrote = wrote && write(ends[1], rest.data(), rest.size()) == static_cast<ssize_t>(rest.size());
        EXPECT_TRUE(wrote);
        close(ends[1]);
    });
    return fdopen(ends[0], "rb");
}

}  // namespace

// A refill keeps the text not yet taken at the block's start and reads on
// behind it; every byte keeps its offset in the input, whichever block holds
// it. Whatever is dropped with keep on is kept, and with the rest read
// behind it the kept bytes are the whole input.
TEST(input_block, refills_keep_the_text_not_taken_and_every_offset)
{
    const std::string bytes = numbered_lines();
    std::FILE* const file = fixture_file(bytes);
    ASSERT_NE(file, nullptr);
    start_input_from_file(&input, file, true);
    EXPECT_EQ(input.cursor, input.end);
    std::size_t refills = 0;
    std::size_t taken = 0;  // bytes of the input before the cursor
    while (!input.ended) {
        const std::size_t not_taken = static_cast<std::size_t>(input.end - input.cursor);
        refill_input_block(&input);
        ++refills;
        ASSERT_EQ(input.cursor, input.block);
        ASSERT_EQ(offset_in_input(&input, input.cursor), static_cast<std::int64_t>(taken));
        const std::size_t in_hand = static_cast<std::size_t>(input.end - input.cursor);
        ASSERT_GE(in_hand, not_taken);
        ASSERT_TRUE(std::string(input.cursor, in_hand) == bytes.substr(taken, in_hand)) << "refill " << refills;
        // Take all but the last 1,000 bytes in hand: they go into the next block.
        const std::size_t take = in_hand > 1000 ? in_hand - 1000 : 0;
        input.cursor += take;
        taken += take;
        ASSERT_EQ(input.kept_size, taken - take);
    }
    EXPECT_GE(refills, 3u);
    EXPECT_EQ(input.read_error, 0);
    const char* whole = nullptr;
    std::size_t size = 0;
    ASSERT_TRUE(keep_rest_of_input(&input, &whole, &size));
    EXPECT_TRUE(std::string(whole, size) == bytes) << size << " bytes of " << bytes.size();
    EXPECT_GE(input.kept_capacity, bytes.size());
    free_kept_input(&input);
    std::fclose(file);
}

// Without keep nothing is kept; a reading from memory has all of its input
// in hand and held from the start, and an empty one, even at a null
// pointer, has none.
TEST(input_block, memory_holds_its_whole_input_and_a_file_keeps_only_when_asked)
{
    const std::string bytes = numbered_lines();
    std::FILE* const file = fixture_file(bytes);
    ASSERT_NE(file, nullptr);
    start_input_from_file(&input, file, false);
    while (!input.ended) {
        input.cursor = input.end;
        refill_input_block(&input);
    }
    EXPECT_EQ(input.kept_size, 0u);
    std::fclose(file);

    input_block_data memory{};
    start_input_from_memory(&memory, bytes.data(), bytes.size());
    const char* held = nullptr;
    std::size_t held_size = 0;
    held_input_bytes(&memory, &held, &held_size);
    EXPECT_EQ(held, bytes.data());
    EXPECT_EQ(held_size, bytes.size());
    EXPECT_TRUE(memory.ended);
    memory.cursor += 100;
    EXPECT_EQ(offset_in_input(&memory, memory.cursor), 100);
    end_input_from_memory(&memory);
    held_input_bytes(&memory, &held, &held_size);
    EXPECT_EQ(held_size, 0u);

    start_input_from_memory(&memory, nullptr, 0);
    EXPECT_NE(memory.cursor, nullptr);
    EXPECT_EQ(memory.cursor, memory.end);
    EXPECT_EQ(offset_in_input(&memory, memory.end), 0);
}

// The first bytes, read from a pipe before its reading starts, are given
// back ahead of the rest, to the block and to a reading kept whole.
TEST(input_block, a_head_read_before_comes_first)
{
    const input_head head{{'1', ' '}, 2};
    const std::string first = "2.5\n";
    const std::string rest = "3 4\n";
    for (const bool whole : {false, true}) {
        two_writes writes;
        std::FILE* const file = pipe_in_two_writes(first, rest, &writes);
        ASSERT_NE(file, nullptr);
        writes.go = true;
        std::string read;
        if (whole) {
            input_block_data kept{};
            const char* bytes = nullptr;
            std::size_t size = 0;
            ASSERT_TRUE(read_whole_file(&kept, file, 0, &bytes, &size, &head));
            read.assign(bytes, size);
            free_kept_input(&kept);
        } else {
            start_input_from_file(&input, file, true, &head);
            while (!input.ended) {
                input.cursor = input.end;
                refill_input_block(&input);
            }
            const char* bytes = nullptr;
            std::size_t size = 0;
            ASSERT_TRUE(keep_rest_of_input(&input, &bytes, &size));
            read.assign(bytes, size);
        }
        writes.writer.join();
        std::fclose(file);
        EXPECT_EQ(read, "1 2.5\n3 4\n") << (whole ? "kept whole" : "in blocks");
    }
}

// A read that fails ends the input and leaves its errno (a folder opened as
// a file cannot be read).
TEST(input_block, a_failed_read_ends_the_input_with_its_errno)
{
    std::FILE* const folder = std::fopen(".", "rb");
    ASSERT_NE(folder, nullptr);
    start_input_from_file(&input, folder, false);
    bring_next_byte_into_hand(&input);
    EXPECT_TRUE(input.ended);
    EXPECT_EQ(input.read_error, EISDIR);
    EXPECT_EQ(input.cursor, input.end);
    std::fclose(folder);
}

// A number that touches the end of the text in hand might go on: it is read
// on until it is decided, and no further. The pipe gives the first part of
// each text, and the rest only after the number has been taken, or after a
// second: a number cut short shows as a wrong value, one waited for past its
// decision as a late one (on a terminal that wait would be for the user).
TEST(input_block, a_number_at_the_end_of_the_text_in_hand_is_read_on_until_decided)
{
    const double infinity = from_bits(0x7ff0000000000000);
    struct cut_case {
        std::string first;
        std::string rest;
        double value;
        bool taken_early;  // decided by the first part alone
    };
    const cut_case cases[] = {
        // first part             rest         value        taken before the rest
        {"  12",                  "34 5\n",    1234.0,      false},
        {"1.5e",                  "2 5\n",     150.0,       false},
        {"-",                     "2.5 5\n",   -2.5,        false},
        {"12 ",                   "34\n",      12.0,        true},
        {"-" + run(349, '7'),     "7 5\n",     -infinity,   true},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(shown(c.first) + " then " + shown(c.rest));
        two_writes writes;
        std::FILE* const pipe_end = pipe_in_two_writes(c.first, c.rest, &writes);
        ASSERT_NE(pipe_end, nullptr);
        start_input_from_file(&input, pipe_end, false);
        double value = 0.0;
        EXPECT_EQ(scan_input_number(&input, &value), number_read);
        EXPECT_EQ(!writes.rest_released.load(), c.taken_early);
        writes.go = true;
        EXPECT_EQ(bits_of(value), bits_of(c.value)) << value;
        // The next number starts at the byte after it.
        EXPECT_EQ(scan_input_number(&input, &value), number_read);
        writes.writer.join();
        std::fclose(pipe_end);
    }
}
