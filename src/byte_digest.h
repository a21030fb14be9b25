// SPDX-License-Identifier: MIT
// A digest of a stream of bytes that any accidental change alters: xxHash's
// XXH3 with 128 bits, fed the bytes a read at a time. A file read twice is
// held to the same digest both times; sums of words, which an earlier
// digest was made of, let a change of -1, +2, -1 at three places pass.
#ifndef BRELLUM_BYTE_DIGEST_H
#define BRELLUM_BYTE_DIGEST_H

#include <cstddef>
#include <cstdint>

struct digest_value {
    std::uint64_t low;
    std::uint64_t high;
};

inline bool same_digest(digest_value one, digest_value other)
{
    return one.low == other.low && one.high == other.high;
}

// The hash's running state, kept opaque here so that only byte_digest.cpp
// includes xxHash's header (its size is checked there).
struct byte_digest {
    alignas(64) unsigned char state[640];
    std::uint64_t total;  // the bytes fed so far
};

void start_digest(byte_digest* digest);

// Adds [bytes, bytes + count): the digest of a stream does not depend on
// where its reads end.
void add_to_digest(byte_digest* digest, const char* bytes, std::size_t count);

// The digest of the bytes fed since start_digest; the state is left as it
// was.
digest_value finish_digest(const byte_digest* digest);

#endif
