// SPDX-License-Identifier: MIT
// The count of points of a PEER .AT2 header line, in both of its layouts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "at2_header.h"

namespace {

// Holds read_npts to a table of header lines, each paired with the outcome it must give and, for
// npts_found, the count. The first test walks the table. The second checks that the length passed
// in, not the string's end, bounds the reading.
struct npts_case {
    const char* line;
    npts_outcome outcome;
    std::uint64_t count;
};

TEST(at2_header, reads_npts_after_its_equals_sign_or_as_the_older_layouts_first_number)
{
    // Counts must be whole decimal numbers: 999999999999999 is read, but 1000000000000000, signs,
    // points and exponents give npts_without_count. So does a line naming DT before NPTS. A
    // lowercase npts is absent.
    const npts_case cases[] = {
        {"NPTS=  5590, DT=   .0050 SEC", npts_found, 5590},
        {"NPTS=5590,DT=.0050", npts_found, 5590},
        {"NPTS = 12 DT = .01", npts_found, 12},
        {"NPTS=\t7", npts_found, 7},
        {"NPTS=  0, DT=   .0050 SEC", npts_found, 0},
        {"  5590    .0050    NPTS, DT", npts_found, 5590},
        {"5590\t.0050\tNPTS, DT", npts_found, 5590},
        {"4000,0.01, NPTS, DT", npts_found, 4000},
        {"NPTS=  999999999999999", npts_found, 999999999999999u},
        {"ACCELERATION TIME SERIES IN UNITS OF G", npts_absent, 0},
        {"", npts_absent, 0},
        {"NPT=  5590, DT=   .0050 SEC", npts_absent, 0},
        {"npts=  5590", npts_absent, 0},
        {"NPTS=", npts_without_count, 0},
        {"NPTS=  x, DT=   .0050 SEC", npts_without_count, 0},
        {"NPTS=  5590.0, DT=   .0050 SEC", npts_without_count, 0},
        {"NPTS=  5.59E3", npts_without_count, 0},
        {"NPTS=  -5590", npts_without_count, 0},
        {"NPTS=  1000000000000000", npts_without_count, 0},
        {"  .0050  5590  DT, NPTS", npts_without_count, 0},
        {"DT, NPTS: 5590", npts_without_count, 0},
        {"  5590e2  .0050  NPTS, DT", npts_without_count, 0},
    };
    for (const npts_case& c : cases) {
        SCOPED_TRACE(c.line);
        std::uint64_t count = 0;
        EXPECT_EQ(read_npts(c.line, std::strlen(c.line), &count), c.outcome);
        // Count is checked only when found; other outcomes leave it unchecked.
        if (c.outcome == npts_found) {
            EXPECT_EQ(count, c.count);
        }
    }
}

TEST(at2_header, reads_no_byte_past_the_line)
{
    // The line ends before the digits that follow it in memory.
    const char text[] = "NPTS=  55901";
    std::uint64_t count = 0;
    // Length 11 stops before the trailing '1', so the count is 5590, not 55901.
    EXPECT_EQ(read_npts(text, std::strlen(text) - 1, &count), npts_found);
    EXPECT_EQ(count, 5590u);
    // Three bytes leave only "NPT", which names no count.
    EXPECT_EQ(read_npts(text, 3, &count), npts_absent);
}

}  // namespace
