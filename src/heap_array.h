// SPDX-License-Identifier: MIT
// Arrays on the heap that grow by realloc and say when the memory cannot be
// had, in place of std::vector's growth, whose only word for that is an
// exception: a record as large as memory allows (seeded noise's channels)
// must end in a refusal with a message, not in an abort.
#ifndef BRELLUM_HEAP_ARRAY_H
#define BRELLUM_HEAP_ARRAY_H

#include <cstddef>
#include <cstdlib>

// Sets *block (null, or a block this function gave) to room for count
// elements of element_size bytes (at least one), keeping the elements that
// both sizes hold. False, with *block as it was, where the bytes would pass
// the largest object a pointer difference spans (PTRDIFF_MAX) or the
// memory cannot be had.
bool resize_heap_block(void** block, std::size_t element_size, std::size_t count);

template <typename element>
inline bool resize_heap_array(element** array, std::size_t count)
{
    void* block = *array;
    if (!resize_heap_block(&block, sizeof(element), count)) {
        return false;
    }
    *array = static_cast<element*>(block);
    return true;
}

// Frees *array (null is ignored) and leaves it null.
template <typename element>
inline void free_heap_array(element** array)
{
    std::free(*array);
    *array = nullptr;
}

#endif
