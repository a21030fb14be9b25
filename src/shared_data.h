// SPDX-License-Identifier: MIT
// The data of one run. Everything lives in static storage for the whole run
// and nothing is allocated: the per-point arrays are fixed at max_points.
#ifndef BRELLUM_SHARED_DATA_H
#define BRELLUM_SHARED_DATA_H

#include <cstdint>
#include <cstdio>
#include <cstring>

// Capacity of time_history and noise_buffer, in points.
constexpr std::int32_t max_points = 5000000;

// The most characters a file name has, and the size of each file-name
// buffer, terminating zero included. On Windows the characters are the
// UTF-16 units of the name as typed (the 260 of the system's paths, less
// the final zero), and a name is kept in UTF-8, which takes at most three
// bytes for each unit (four for a character beyond the first 65,536, which
// takes two). Elsewhere a name is its bytes, and a character a byte.
constexpr int file_name_limit = 259;
#ifdef _WIN32
constexpr int file_name_capacity = 3 * file_name_limit + 1;
// An answer in a code page takes up to four bytes for one UTF-16 unit
// (GB18030): an answer of more bytes is certainly too long a name.
constexpr int name_answer_byte_limit = 4 * file_name_limit;
#else
constexpr int file_name_capacity = file_name_limit + 1;
constexpr int name_answer_byte_limit = file_name_limit;
#endif

// The series read from the input file. Entries the input did not fill hold 0.0.
struct time_history_data {
    double time[max_points];       // seconds, as read
    double amplitude[max_points];  // as read; the noise is added only when written
    std::int32_t point_count;      // points read, 0 to max_points; fixed once read
};
extern time_history_data time_history;

// Per point: the raw noise after draw_raw_noise, the final noise after
// scale_noise. Parallel to time_history.
extern double noise_buffer[max_points];

// The standard deviation entered by the user; 0.0 until a value is read.
extern double requested_sigma;

// The names as typed, each followed by a zero byte (UTF-8 on Windows, see
// file_name_from_answer); empty at start.
extern char input_file_name[file_name_capacity];
extern char output_file_name[file_name_capacity];

// The input, read as raw bytes; open from its opening until it has been read.
extern std::FILE* input_file;
// The output, created or emptied; open until the last line is written.
extern std::FILE* output_file;

// An invalid operation (0 times infinity, infinity minus infinity) yields a
// NaN whose bits differ between processors: x86 sets the sign bit, ARM, s390x
// and others clear it, and the written text differs with it. The tool keeps
// x86's NaN, sign and quiet bit set and every other fraction bit clear, on
// every processor, so the output bytes are the same everywhere. Every step
// that can yield a NaN passes its result through here.
constexpr std::uint64_t x86_invalid_nan_bits = 0xfff8000000000000u;

inline double with_x86_nan(double value)
{
    // A branch and a copy of the bits, not a select: on 32-bit x86 a select
    // of doubles may become the x87 unit's fcmov.
    if (value != value) {
        std::memcpy(&value, &x86_invalid_nan_bits, sizeof value);
    }
    return value;
}

#endif
