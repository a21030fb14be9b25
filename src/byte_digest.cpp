// SPDX-License-Identifier: MIT
// xxHash is used from its header alone (XXH_INLINE_ALL): one route on every
// target the project builds for, the Windows and static cross builds among
// them, with no library to ship beside the programs, and the hash's loop
// compiled into the reading's.
#include "byte_digest.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <new>

static_assert(sizeof(XXH3_state_t) <= sizeof(byte_digest::state), "the hash's state fits its room");
static_assert(alignof(XXH3_state_t) <= alignof(byte_digest), "and is aligned as it wants");

static XXH3_state_t* hash_state(byte_digest* digest)
{
    return reinterpret_cast<XXH3_state_t*>(digest->state);
}

void start_digest(byte_digest* digest)
{
    XXH3_state_t* const state = new (digest->state) XXH3_state_t;
    XXH3_INITSTATE(state);
    XXH3_128bits_reset(state);
    digest->total = 0;
}

void add_to_digest(byte_digest* digest, const char* bytes, std::size_t count)
{
    if (count != 0) {
        XXH3_128bits_update(hash_state(digest), bytes, count);
        digest->total += count;
    }
}

digest_value finish_digest(const byte_digest* digest)
{
    const XXH128_hash_t hash = XXH3_128bits_digest(reinterpret_cast<const XXH3_state_t*>(digest->state));
    return digest_value{hash.low64, hash.high64};
}
