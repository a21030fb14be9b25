// SPDX-License-Identifier: MIT
// The arrays that grow on the heap: their elements kept as they grow and
// shrink, and a size that cannot be had refused with the array as it was.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "heap_array.h"

namespace {

TEST(heap_array, keeps_its_elements_as_it_grows_and_shrinks)
{
    std::uint16_t* array = nullptr;
    ASSERT_TRUE(resize_heap_array(&array, 0));  // room for one at least: never null
    ASSERT_NE(array, nullptr);
    std::size_t filled = 0;
    for (const std::size_t count : {std::size_t{3}, std::size_t{1000}, std::size_t{70000}, std::size_t{10}}) {
        SCOPED_TRACE(count);
        ASSERT_TRUE(resize_heap_array(&array, count));
        const std::size_t kept = filled < count ? filled : count;
        for (std::size_t i = 0; i < kept; ++i) {
            ASSERT_EQ(array[i], static_cast<std::uint16_t>(i * 7919)) << i;
        }
        for (std::size_t i = kept; i < count; ++i) {
            array[i] = static_cast<std::uint16_t>(i * 7919);
        }
        filled = count;
    }
    free_heap_array(&array);
    EXPECT_EQ(array, nullptr);
}

// Sizes whose bytes pass the largest object (PTRDIFF_MAX), on 32-bit and
// 64-bit targets alike, or do not even fit in a size_t.
TEST(heap_array, refuses_a_size_that_cannot_be_had_and_keeps_the_array)
{
    constexpr std::size_t largest = static_cast<std::size_t>(PTRDIFF_MAX);
    double* array = nullptr;
    ASSERT_TRUE(resize_heap_array(&array, 4));
    for (std::size_t i = 0; i < 4; ++i) {
        array[i] = 0.5 * static_cast<double>(i);
    }
    double* const before = array;
    for (const std::size_t count : {largest / sizeof(double) + 1, SIZE_MAX / sizeof(double), SIZE_MAX}) {
        SCOPED_TRACE(count);
        EXPECT_FALSE(resize_heap_array(&array, count));
        ASSERT_EQ(array, before);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(array[i], 0.5 * static_cast<double>(i));
        }
    }
    std::uint16_t* narrow = nullptr;
    EXPECT_FALSE(resize_heap_array(&narrow, largest / sizeof(std::uint16_t) + 1));
    EXPECT_EQ(narrow, nullptr);
    free_heap_array(&array);
}

}  // namespace
