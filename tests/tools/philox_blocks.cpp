// SPDX-License-Identifier: MIT
// The seeded noise's generator and draws as text, for the Python tests that
// hold them to NumPy. One request a line on standard input, whole numbers
// in decimal; one answer a line on standard output, in decimal:
//
//   block C0 C1 C2 C3 K0 K1           the four words of Philox4x64-10's
//                                     block of counter C under key K
//   draws SEED K CHANNEL FIRST COUNT  seeded_draws' 2 * COUNT draws
//
// A request it cannot read ends it with status 2 and a line on standard
// error, so that a test's typing mistake is not read as a wrong answer.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "philox.h"

namespace {

// The next word of in as an unsigned 64-bit number: false when there is
// none, or it is not all decimal digits, or it is past 2^64 - 1.
bool read_number(std::istringstream& in, std::uint64_t* value)
{
    std::string word;
    if (!(in >> word) || word.empty() || word.size() > 20) {
        return false;
    }
    std::uint64_t v = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') {
            return false;
        }
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (v > (UINT64_MAX - digit) / 10) {
            return false;
        }
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

bool read_numbers(std::istringstream& in, std::uint64_t* values, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!read_number(in, &values[i])) {
            return false;
        }
    }
    std::string extra;
    return !(in >> extra);
}

}  // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string request;
        in >> request;
        std::uint64_t n[6];
        if (request == "block" && read_numbers(in, n, 6)) {
            const std::uint64_t counter[4] = {n[0], n[1], n[2], n[3]};
            const std::uint64_t key[2] = {n[4], n[5]};
            std::uint64_t out[4];
            philox4x64_10(counter, key, out);
            std::printf("%" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", out[0], out[1], out[2], out[3]);
        } else if (request == "draws" && read_numbers(in, n, 5) && n[4] <= 1000000) {
            const std::int32_t count = static_cast<std::int32_t>(n[4]);
            std::vector<std::int32_t> draws(2 * static_cast<std::size_t>(count));
            seeded_draws(n[0], n[1], n[2], n[3], count, draws.data());
            for (std::size_t i = 0; i < draws.size(); ++i) {
                std::printf(i == 0 ? "%" PRId32 : " %" PRId32, draws[i]);
            }
            std::printf("\n");
        } else {
            std::fprintf(stderr, "philox_blocks: cannot read the request: %s\n", line.c_str());
            return 2;
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
