// SPDX-License-Identifier: MIT
// Small helpers shared by the unit tests: doubles as bit patterns, fixture
// files, the digest that pins long runs, and the bracket rule written plainly.
#ifndef BRELLUM_TEST_SUPPORT_H
#define BRELLUM_TEST_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "float_bits.h"
#include "magnitude_table.h"

// count copies of the byte c.
inline std::string run(std::size_t count, char c)
{
    return std::string(count, c);
}

// The text with its control bytes spelled out, long runs shortened.
inline std::string shown(const std::string& text)
{
    std::string out;
    for (const char c : text.size() > 60 ? text.substr(0, 24) + "~" + text.substr(text.size() - 24) : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 32 || b > 126) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out + " (" + std::to_string(text.size()) + " bytes)";
}

// A temporary file holding exactly the given bytes, positioned at its start.
inline std::FILE* fixture_file(const std::string& bytes)
{
    std::FILE* file = std::tmpfile();
    if (file != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::rewind(file);
    }
    return file;
}

// Every byte of a file, from its start.
inline std::string file_bytes(std::FILE* file)
{
    std::string bytes;
    std::rewind(file);
    char block[4096];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        bytes.append(block, got);
    }
    return bytes;
}

// A 64-bit digest of a sequence of 64-bit words, one word per step: xor,
// multiply by an odd constant, fold the high half down. digest_of_words in
// tests/e2e/reference_model.py computes the same, so whole runs can be pinned
// by one number that the independent model gives.
inline std::uint64_t next_digest(std::uint64_t digest, std::uint64_t word)
{
    digest = (digest ^ word) * 0x9e3779b97f4a7c15u;
    return digest ^ (digest >> 32);
}

// The bracket rule, as plainly as it can be written: the lowest j in 1..599
// with cumulative[j] <= u <= cumulative[j + 1], or 0 when there is none.
inline int reference_bracket(double u)
{
    for (int j = 1; j < table_entries; ++j) {
        if (magnitude_table.cumulative[j] <= u && u <= magnitude_table.cumulative[j + 1]) {
            return j;
        }
    }
    return 0;
}

#endif
