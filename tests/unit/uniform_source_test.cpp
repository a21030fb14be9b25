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
