// SPDX-License-Identifier: MIT
// The digest that holds a file's second reading to its first: xxHash's
// XXH3-128 itself, the same whatever pieces the bytes come in, and changed
// by the changes that sums of words let pass.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "byte_digest.h"

namespace {

digest_value digest_in_pieces(const std::string& bytes, std::size_t piece)
{
    byte_digest digest;
    start_digest(&digest);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        add_to_digest(&digest, bytes.data() + at, bytes.size() - at < piece ? bytes.size() - at : piece);
    }
    return finish_digest(&digest);
}

std::string hex(digest_value value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(value.high),
                  static_cast<unsigned long long>(value.low));
    return text;
}

// Known answers of XXH3-128 (xxhsum -H2 of the same bytes).
TEST(byte_digest, is_xxh3_128)
{
    EXPECT_EQ(hex(digest_in_pieces("", 1)), "99aa06d3014798d86001c324468d497f");
    EXPECT_EQ(hex(digest_in_pieces("abc", 1)), "06b05ab6733a618578af5f94892f3950");
}

// A record-like text of a few blocks of the hash's own (its stripes of 64
// bytes and blocks of 1,024), so that pieces and changes fall on their edges.
std::string lines_of_pairs()
{
    std::string text;
    for (int i = 0; i < 400; ++i) {
        text += std::to_string(i) + ".02 " + std::to_string(i * 7 % 1000) + ".5e-3\n";
    }
    return text;
}

TEST(byte_digest, does_not_depend_on_where_the_reads_end)
{
    const std::string bytes = lines_of_pairs();
    const digest_value whole = digest_in_pieces(bytes, bytes.size());
    for (const int piece : {1, 7, 31, 32, 33, 63, 64, 65, 1023, 1024, 1025, 4096}) {
        SCOPED_TRACE(piece);
        EXPECT_TRUE(same_digest(digest_in_pieces(bytes, static_cast<std::size_t>(piece)), whole));
    }
}

// Changes that leave sums of words, and sums of those sums, as they were:
// -1, +2, -1 at p, p + 32 and p + 64; two bytes swapped 32 apart; at the
// start, at the end and across the hash's stripe and block edges.
TEST(byte_digest, sees_changes_that_sums_let_pass)
{
    const std::string bytes = lines_of_pairs();
    const digest_value original = digest_in_pieces(bytes, 1024);
    std::vector<std::string> changed;
    for (const std::size_t p : {std::size_t{0}, std::size_t{5}, std::size_t{63}, std::size_t{64}, std::size_t{960},
                                std::size_t{1023}, std::size_t{1024}, bytes.size() - 65}) {
        std::string compensated = bytes;
        compensated[p] = static_cast<char>(compensated[p] - 1);
        compensated[p + 32] = static_cast<char>(compensated[p + 32] + 2);
        compensated[p + 64] = static_cast<char>(compensated[p + 64] - 1);
        changed.push_back(compensated);
        std::string swapped = bytes;
        std::swap(swapped[p], swapped[p + 32]);
        if (swapped != bytes) {
            changed.push_back(swapped);
        }
    }
    for (const std::string& text : changed) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{32}, std::size_t{1024}}) {
            EXPECT_FALSE(same_digest(digest_in_pieces(text, piece), original));
        }
    }
}

}  // namespace
