// SPDX-License-Identifier: MIT
// --snr DB's factor: the double nearest to 10^(-DB/20), pinned bit for bit
// where mpmath's correctly rounded power puts it (tests/python's
// test_snr_factor.py checks thousands more against mpmath itself).
#include <gtest/gtest.h>

#include <cstdint>

#include "snr_factor.h"
#include "test_support.h"

TEST(snr_factor, is_the_nearest_double_to_the_power)
{
    const struct {
        std::uint64_t db;
        std::uint64_t factor;
    } cases[] = {
        {bits_of(0.0), 0x3FF0000000000000u},                  // 1
        {bits_of(20.0), 0x3FB999999999999Au},                 // the double nearest 0.1
        {bits_of(40.0), 0x3F847AE147AE147Bu},                 // 0.01
        {bits_of(3.0), 0x3FE6A77DEAE8AB8Au},
        {bits_of(6.0), 0x3FE009B9CF334252u},
        {bits_of(0.5), 0x3FEE35BF27A298B9u},
        {bits_of(33.3), 0x3F96256FD531C6B4u},
        {bits_of(-6.0), 0x3FFFEC982D5BB8AFu},
        {bits_of(1e-17), 0x3FF0000000000000u},                // within half a unit of 1
        {bits_of(-460.0), 0x44B52D02C7E14AF6u},               // 10^23, halfway: the even double
        {bits_of(6440.5), 0x0000000000000013u},               // a denormal
        {bits_of(6472.144906775595), 0x0000000000000001u},    // the smallest denormal
        {bits_of(6472.144906775596), 0x0000000000000000u},    // half of it or less: 0
        {bits_of(-6165.094311198334), 0x7FEFFFFFFFFFFD78u},   // the last finite ones
        {bits_of(-6165.094311198335), 0x7FF0000000000000u},   // past the largest double: infinity
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bits_of(snr_factor(from_bits(c.db))), c.factor) << from_bits(c.db) << " dB";
    }
}
