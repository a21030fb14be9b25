// SPDX-License-Identifier: MIT
// The rewriting walks the noise fields in the order the lines hold them,
// value by value and, within a value's line, by column; the input's bytes
// come a piece at a time (the whole input where it is kept, else a block of
// the second reading), and what lies between the fields is copied.
#include "layout_rewrite.h"

#include <cerrno>
#include <vector>

#include "float_bits.h"
#include "number_format.h"

// Where the rewriting is.
struct rewriting_data {
    const layout_reading* reading;
    const double* const* noise;
    output_block* out;
    std::size_t copied_to;   // the input's bytes before it are out, copied or rewritten
    std::size_t value;       // the next field's value, from 0
    int column;              // and its place in the reading's order
    bool value_written;      // the next field's noisy value is out, its bytes not all passed
};

// A noisy value's text: value plus noise, a NaN sum as the plain mode
// writes it, in the asked digits.
static inline void emit_noisy_value(output_block* out, double value, double noise, int digits)
{
    const double sum = with_x86_nan(value + noise);
    char* const field = output_room(out, static_cast<std::size_t>(digits_field_limit));
    output_written(out, static_cast<std::size_t>(format_number_digits(sum, digits, field)));
}

// Writes the copy of the input's bytes [piece_start, piece_start + size),
// at piece, which follow those already passed.
static void rewrite_piece(rewriting_data* r, const char* piece, std::size_t piece_start, std::size_t size)
{
    const layout_reading& reading = *r->reading;
    const std::size_t piece_end = piece_start + size;
    const std::size_t count = static_cast<std::size_t>(reading.value_count);
    const int channels = reading.options->noise_column_count;
    const int digits = reading.options->digits;
    while (r->value < count) {
        const int j = reading.order[r->column];
        const layout_channel& channel = reading.channels[j];
        const std::size_t start = channel.field_start[r->value];
        const std::size_t end = start + channel.field_length[r->value];
        if (r->copied_to < start) {
            const std::size_t to = start < piece_end ? start : piece_end;
            emit(r->out, piece + (r->copied_to - piece_start), to - r->copied_to);
            r->copied_to = to;
            if (to == piece_end) {
                return;
            }
        }
        if (!r->value_written) {
            emit_noisy_value(r->out, channel.values[r->value], r->noise[j][r->value], digits);
            r->value_written = true;
        }
        if (end > piece_end) {
            r->copied_to = piece_end;  // the field runs on into the next piece
            return;
        }
        r->copied_to = end;
        r->value_written = false;
        if (++r->column == channels) {
            r->column = 0;
            ++r->value;
        }
    }
    // The rest is copied: comments and blank lines after the last values, a
    // last line without a line end, a final Ctrl+Z.
    emit(r->out, piece + (r->copied_to - piece_start), piece_end - r->copied_to);
    r->copied_to = piece_end;
}

// The second reading of a regular file, a block at a time, rewritten as it
// comes: the file must give the bytes it gave, as many and with the same
// hash, and then end, and must not have been written since the first
// reading began (its size, place and change time).
static bool rewrite_file_again(rewriting_data* r, const layout_source& source)
{
    if (!read_input_again(source.file)) {
        return false;
    }
    std::vector<char> block(source.block_size);
    byte_digest digest;
    start_digest(&digest);
    std::size_t position = 0;
    for (;;) {
        const std::ptrdiff_t got = read_input_bytes(source.file, block.data(), source.block_size);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        add_to_digest(&digest, block.data(), static_cast<std::size_t>(got));
        if (position + static_cast<std::size_t>(got) > source.size) {
            errno = 0;  // more than there were: the file grew
            return false;
        }
        rewrite_piece(r, block.data(), position, static_cast<std::size_t>(got));
        position += static_cast<std::size_t>(got);
    }
    file_identity identity{};
    if (!identify_open_file(source.file, &identity)) {
        return false;
    }
    if (position != source.size || !same_digest(finish_digest(&digest), source.digest) ||
        !same_file_identity(identity, source.identity)) {
        errno = 0;
        return false;
    }
    return true;
}

bool write_layout_output(layout_reading* reading, const double* const* noise, output_block* out)
{
    rewriting_data r{reading, noise, out, 0, 0, 0, false};
    bool whole = true;
    if (reading->source.file == nullptr) {
        rewrite_piece(&r, reading->source.kept, 0, reading->source.size);
    } else {
        whole = rewrite_file_again(&r, reading->source);
    }
    flush_output_block(out);
    return whole;
}
