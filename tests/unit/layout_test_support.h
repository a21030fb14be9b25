// SPDX-License-Identifier: MIT
// What the layout mode's tests share: the record's options and the reading
// they fill, options for a LIST or a series, a regular file holding bytes,
// and the noisy copy for given noise.
#ifndef BRELLUM_LAYOUT_TEST_SUPPORT_H
#define BRELLUM_LAYOUT_TEST_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "layout_reading.h"
#include "layout_rewrite.h"
#include "record_options.h"

inline record_options test_options;
inline layout_reading test_reading;

// The layout options for a LIST of column numbers and names.
inline void set_layout(const std::vector<noise_column_entry>& columns, char delimiter, bool header, int digits = 8)
{
    test_options = record_options{};
    test_options.layout = true;
    test_options.noise_column_count = static_cast<int>(columns.size());
    for (std::size_t j = 0; j < columns.size(); ++j) {
        test_options.noise_columns[j] = columns[j];
    }
    test_options.delimiter = delimiter;
    test_options.header = header;
    test_options.digits = digits;
}

inline noise_column_entry number(std::uint64_t column)
{
    return noise_column_entry{column, nullptr, 0};
}

inline noise_column_entry name(const char* text)
{
    return noise_column_entry{0, text, std::string(text).size()};
}

// The layout options of a series, or of a PEER .AT2 record with at2.
inline void set_series(char delimiter, bool at2)
{
    set_layout({}, delimiter, false);
    test_options.series = true;
    test_options.at2 = at2;
    test_options.noise_column_count = 1;
    test_options.skip_lines = at2 ? 4 : 0;
}

// A temporary file holding bytes, as a regular INPUT.
inline std::FILE* file_holding(const std::string& bytes)
{
    std::FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fflush(file);
    return file;
}

// An output sink that keeps the bytes in a std::string.
inline bool keep_in_string(void* text, const char* bytes, std::size_t count)
{
    static_cast<std::string*>(text)->append(bytes, count);
    return true;
}

// The copy of test_reading for the noise given to each channel (its values
// in order) into *copy, through a block of block_size bytes; false where
// the rewriting says the input changed.
inline bool rewrite_into(const std::vector<std::vector<double>>& noise, std::string* copy,
                         std::size_t block_size = 1024)
{
    std::vector<const double*> channels;
    for (const std::vector<double>& values : noise) {
        channels.push_back(values.data());
    }
    std::vector<char> block(block_size);
    output_block out{block.data(), block.size(), 0, keep_in_string, copy, false};
    return write_layout_output(&test_reading, channels.data(), &out);
}

inline std::string rewritten(const std::vector<std::vector<double>>& noise)
{
    std::string copy;
    rewrite_into(noise, &copy);
    return copy;
}

#endif
