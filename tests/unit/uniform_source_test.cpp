// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>

#include "uniform_source.h"

// Known answers from the start state 1: the first draw is 41 (the state
// becomes 214013 + 2531011), the sixteenth 491.
TEST(uniform_source, first_draws_from_the_start_state_are_pinned)
{
    uniform_source = 1;
    EXPECT_EQ(next_draw(), 41);
    EXPECT_EQ(uniform_source, 2745024u);
    EXPECT_EQ(next_draw(), 18467);
    for (int i = 3; i < 16; ++i) {
        next_draw();
    }
    EXPECT_EQ(next_draw(), 491);
    EXPECT_EQ(uniform_source, 0x81eb59d1u);
}

// Bit 31 of the state never reaches a draw: the state 0x7fffffff steps to
// 0x80235ac6, which has bit 31 set and gives the draw 0x23 (without the mask
// the draw would be 0x8023, past draw_max); 0xffffffff steps to 0x00235ac6,
// which gives the same draw.
TEST(uniform_source, draws_stay_in_range_when_bit_31_is_set)
{
    uniform_source = 0x7fffffffu;
    EXPECT_EQ(next_draw(), 0x23);
    EXPECT_EQ(uniform_source, 0x80235ac6u);
    uniform_source = 0xffffffffu;
    EXPECT_EQ(next_draw(), 0x23);
    uniform_source = 1;
    for (int i = 0; i < 200000; ++i) {
        const std::int32_t d = next_draw();
        ASSERT_GE(d, 0);
        ASSERT_LE(d, draw_max);
    }
}

// A jump of k steps lands where k single steps do, from any state: the
// generator's whole period rests on the multiplier and the increment, so
// states with every low and high bit pattern are tried, and jumps of a few
// steps as well as of a thousand.
TEST(uniform_source, a_jump_of_k_steps_equals_k_single_steps)
{
    const std::uint32_t starts[] = {1u, 0u, 0x7fffffffu, 0xffffffffu, 0x80000000u, 0x12345678u};
    for (const std::uint32_t start : starts) {
        uniform_source = start;
        for (int k = 0; k <= 1000; ++k) {
            ASSERT_EQ(jump_state(start, jump_of_steps(k)), uniform_source) << "start " << start << ", k " << k;
            next_draw();
        }
    }
    EXPECT_EQ(jump_of_steps(0).multiplier, 1u);
    EXPECT_EQ(jump_of_steps(0).increment, 0u);
}

// Batches of every length from 1 to 20 and one of 1000, from states with low
// and high bits set, give the draws and the end state of as many single
// draws.
TEST(uniform_source, a_batch_of_draws_equals_single_draws)
{
    std::int32_t batch[1000];
    for (const std::uint32_t start : {1u, 0x7fffffffu, 0xffffffffu}) {
        for (const std::int32_t count : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 1000}) {
            uniform_source = start;
            next_draws(batch, count);
            const std::uint32_t after_batch = uniform_source;
            uniform_source = start;
            for (std::int32_t i = 0; i < count; ++i) {
                ASSERT_EQ(next_draw(), batch[i]) << "start " << start << ", count " << count << ", draw " << i + 1;
            }
            EXPECT_EQ(uniform_source, after_batch) << "start " << start << ", count " << count;
        }
    }
    uniform_source = 1;
    next_draws(batch, 16);
    EXPECT_EQ(batch[0], 41);
    EXPECT_EQ(batch[15], 491);
}

// The jump by squaring lands where single steps do: every k up to 5000 from
// several states, and counts whose bits are spread out, against the single
// steps of jump_of_steps or a loop of next_draw.
TEST(uniform_source, a_jump_by_squaring_equals_single_steps)
{
    for (int k = 0; k <= 5000; ++k) {
        const generator_jump by_squaring = jump_of_many_steps(static_cast<std::uint64_t>(k));
        const generator_jump by_steps = jump_of_steps(k);
        ASSERT_EQ(by_squaring.multiplier, by_steps.multiplier) << "k " << k;
        ASSERT_EQ(by_squaring.increment, by_steps.increment) << "k " << k;
    }
    // One walk of single steps from each start, checked at each k on its way.
    for (const std::uint32_t start : {1u, 0xffffffffu, 0x80000000u}) {
        uniform_source = start;
        std::uint32_t steps = 0;
        for (const std::uint32_t k : {65535u, 65536u, 1000003u, 10000000u, 20000000u, 0x01555555u}) {  // rising
            for (; steps < k; ++steps) {
                next_draw();
            }
            ASSERT_EQ(jump_state(start, jump_of_many_steps(k)), uniform_source) << "start " << start << ", k " << k;
        }
    }
}

// The period is 2^32: a jump of 2^32 steps changes nothing, and counts past
// 2^32 (which an int would overflow) land where their remainder does.
TEST(uniform_source, a_jump_past_the_period_wraps)
{
    const std::uint64_t period = std::uint64_t{1} << 32;
    EXPECT_EQ(jump_of_many_steps(period).multiplier, 1u);
    EXPECT_EQ(jump_of_many_steps(period).increment, 0u);
    for (const std::uint64_t k : {std::uint64_t{1}, std::uint64_t{12345}, std::uint64_t{4280000000u}}) {
        const generator_jump short_jump = jump_of_many_steps(k);
        const generator_jump long_jump = jump_of_many_steps(k + 3 * period);
        EXPECT_EQ(short_jump.multiplier, long_jump.multiplier) << k;
        EXPECT_EQ(short_jump.increment, long_jump.increment) << k;
    }
}
