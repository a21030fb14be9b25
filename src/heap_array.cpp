// SPDX-License-Identifier: MIT
#include "heap_array.h"

#include <cstdint>

bool resize_heap_block(void** block, std::size_t element_size, std::size_t count)
{
    // realloc of 0 bytes may free the block and give null: one element at
    // least, so that null always means failure.
    const std::size_t elements = count > 0 ? count : 1;
    constexpr std::size_t largest_object = static_cast<std::size_t>(PTRDIFF_MAX);
    if (element_size == 0 || elements > largest_object / element_size) {
        return false;
    }
    void* const grown = std::realloc(*block, elements * element_size);
    if (grown == nullptr) {
        return false;  // the old block stays, whole
    }
    *block = grown;
    return true;
}
