// SPDX-License-Identifier: MIT
// The generator's arithmetic against its single steps: jumps of any count,
// batches of draws, the period, and the realisations' windows.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "generator.h"

namespace {

// One step of the generator, as its definition gives it.
std::uint32_t one_step_from(std::uint32_t state)
{
    return state * 214013u + 2531011u;
}

}  // namespace

// A jump of k steps lands where k single steps do, from any state: the
// generator's whole period rests on the multiplier and the increment, so
// states with every low and high bit pattern are tried, and jumps of a few
// steps as well as of a thousand.
TEST(generator, a_jump_of_k_steps_equals_k_single_steps)
{
    const std::uint32_t starts[] = {1u, 0u, 0x7fffffffu, 0xffffffffu, 0x80000000u, 0x12345678u};
    for (const std::uint32_t start : starts) {
        std::uint32_t state = start;
        for (int k = 0; k <= 1000; ++k) {
            ASSERT_EQ(jump_state(start, jump_of_steps(k)), state) << "start " << start << ", k " << k;
            state = one_step_from(state);
        }
    }
    EXPECT_EQ(jump_of_steps(0).multiplier, 1u);
    EXPECT_EQ(jump_of_steps(0).increment, 0u);
}

// Batches of every length from 1 to 20 and one of 1000, from states with low
// and high bits set, give the draws and the end state of as many single
// draws.
TEST(generator, a_batch_of_draws_equals_single_draws)
{
    std::int32_t batch[1000];
    for (const std::uint32_t start : {1u, 0x7fffffffu, 0xffffffffu}) {
        for (const std::int32_t count : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 1000}) {
            std::uint32_t after_batch = start;
            take_draws(&after_batch, batch, count);
            std::uint32_t state = start;
            for (std::int32_t i = 0; i < count; ++i) {
                state = one_step_from(state);
                ASSERT_EQ(draw_of_state(state), batch[i]) << "start " << start << ", count " << count << ", draw "
                                                          << i + 1;
            }
            EXPECT_EQ(state, after_batch) << "start " << start << ", count " << count;
        }
    }
    std::uint32_t state = 1;
    take_draws(&state, batch, 16);
    EXPECT_EQ(batch[0], 41);
    EXPECT_EQ(batch[15], 491);
}

// The jump by squaring lands where single steps do: every k up to 5000 from
// several states, and counts whose bits are spread out, against the single
// steps of jump_of_steps or a loop of next_draw.
TEST(generator, a_jump_by_squaring_equals_single_steps)
{
    for (int k = 0; k <= 5000; ++k) {
        const generator_jump by_squaring = jump_of_many_steps(static_cast<std::uint64_t>(k));
        const generator_jump by_steps = jump_of_steps(k);
        ASSERT_EQ(by_squaring.multiplier, by_steps.multiplier) << "k " << k;
        ASSERT_EQ(by_squaring.increment, by_steps.increment) << "k " << k;
    }
    // One walk of single steps from each start, checked at each k on its way.
    for (const std::uint32_t start : {1u, 0xffffffffu, 0x80000000u}) {
        std::uint32_t state = start;
        std::uint32_t steps = 0;
        for (const std::uint32_t k : {65535u, 65536u, 1000003u, 10000000u, 20000000u, 0x01555555u}) {  // rising
            for (; steps < k; ++steps) {
                state = one_step_from(state);
            }
            ASSERT_EQ(jump_state(start, jump_of_many_steps(k)), state) << "start " << start << ", k " << k;
        }
    }
}

// The period is 2^32: a jump of 2^32 steps changes nothing, and counts past
// 2^32 (which an int would overflow) land where their remainder does.
TEST(generator, a_jump_past_the_period_wraps)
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

// Realisation k starts k * 10,000,000 draws after the start state 1: 0 at
// the dialogue tool's start, and each next one where twice max_points draws
// of the one before end.
TEST(generator, realisation_k_starts_k_times_ten_million_draws_on)
{
    EXPECT_EQ(realisation_start_state(0), 1u);
    std::uint32_t state = 1;
    std::vector<std::int32_t> draws(1000000);
    for (int k = 1; k <= 2; ++k) {
        for (int step = 0; step < 10; ++step) {
            take_draws(&state, draws.data(), 1000000);
        }
        EXPECT_EQ(state, realisation_start_state(k)) << k;
    }
    EXPECT_EQ(realisation_start_state(last_realisation),
              jump_state(1u, jump_of_many_steps(std::uint64_t{428} * 10000000u)));
}
