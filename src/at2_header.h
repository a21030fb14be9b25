// SPDX-License-Identifier: MIT
// The count of points of a PEER .AT2 record, from the header line that
// holds NPTS, in either of its two layouts: "NPTS=" and the number
// ("NPTS=  5590, DT=   .0050 SEC"), or, in the older one, the line's first
// number ("  5590    .0050    NPTS, DT").
#ifndef BRELLUM_AT2_HEADER_H
#define BRELLUM_AT2_HEADER_H

#include <cstddef>
#include <cstdint>

enum npts_outcome {
    npts_absent,         // the line does not hold NPTS
    npts_without_count,  // it holds NPTS, but no count where the layout puts it
    npts_found,          // *count is the count
};

// Reads the line [text, text + length), without its line end. A count is
// decimal digits alone (at most 15 of them), followed by the line's end or
// a byte that cannot go on a number: "5590," and "5590 " are counts, "5590."
// and "5.59E3" are not.
npts_outcome read_npts(const char* text, std::size_t length, std::uint64_t* count);

#endif
