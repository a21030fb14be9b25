// SPDX-License-Identifier: MIT
// A double's bits, and x86's NaN on every processor.
#include <gtest/gtest.h>

#include <cstdint>
#include <ios>

#include "float_bits.h"

// Each NaN becomes x86's invalid-operation NaN; every other value, the
// infinities and both zeros included, passes through bit for bit.
TEST(with_x86_nan, gives_x86s_nan_for_every_nan_and_keeps_every_other_value)
{
    const struct {
        std::uint64_t in;
        std::uint64_t out;
    } cases[] = {
        {0xfff8000000000000, 0xfff8000000000000},  // x86's own
        {0x7ff8000000000000, 0xfff8000000000000},  // ARM's and s390x's
        {0x7ff0000000000001, 0xfff8000000000000},  // signalling
        {0xffffffffffffffff, 0xfff8000000000000},  // every payload bit set
        {0x7ff0000000000000, 0x7ff0000000000000},  // +infinity
        {0xfff0000000000000, 0xfff0000000000000},  // -infinity
        {0x8000000000000000, 0x8000000000000000},  // -0
        {0x0000000000000001, 0x0000000000000001},  // smallest denormal
        {0x3ff8000000000000, 0x3ff8000000000000},  // 1.5
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bits_of(with_x86_nan(from_bits(c.in))), c.out) << std::hex << c.in;
    }
}
