// SPDX-License-Identifier: MIT
// The rewriting walks the noise fields in the order the lines hold them,
// value by value and, within a value's line, by column; the input's bytes
// come a piece at a time (the whole input where it is kept, else a block of
// the second reading), and what lies between the fields is copied.
#include "layout_rewrite.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <vector>

#include "float_bits.h"
#include "number_format.h"
#include "number_scan.h"

// Where the rewriting is.
struct rewriting_data {
    const layout_reading* reading;
    const double* const* noise;
    output_block* out;
    std::size_t copied_to;   // the input's bytes before it are out, copied or rewritten
    std::size_t value;       // the next field's value, from 0
    int column;              // and its place in the reading's order
    bool value_written;      // the next field's noisy value is out, its bytes not all passed
    // --keep-notation: the next field's noisy text, made before the bytes
    // up to it are copied, for its length decides where its place begins.
    bool text_made;
    std::size_t replaced_from;                // where the bytes it replaces begin
    int text_length;                          // with the blanks that pad it
    char text[notation_text_limit];
};

// A noisy value's text: value plus noise, a NaN sum as the plain mode
// writes it, in the asked digits, its point the one asked for.
static inline void emit_noisy_value(output_block* out, double value, double noise, int digits, char point)
{
    const double sum = with_x86_nan(value + noise);
    char* const field = output_room(out, static_cast<std::size_t>(digits_field_limit));
    const int length = format_number_digits(sum, digits, field);
    if (point != '.') {
        // The text's one point follows its first digit (a sign before it).
        char* const at = static_cast<char*>(std::memchr(field, '.', static_cast<std::size_t>(length)));
        if (at != nullptr) {
            *at = point;
        }
    }
    output_written(out, static_cast<std::size_t>(length));
}

static char point_of(const record_options& options)
{
    return options.decimal_comma ? ',' : '.';
}

// --keep-notation: how a noisy text of length bytes (-1: longer than any
// notation writes) takes the place of a value's text in its field of width
// bytes, the text and the blanks before it: the blanks it takes, next to
// the text, or -1 where it does not fit. A text no longer than the one it
// replaces takes none (blanks pad it to the same width, so it ends where
// that one ended); a longer one takes as many as it needs while one blank
// stays, and where that is not enough it grows past them only where its
// field may grow; otherwise it would touch its neighbour, or overrun a
// fixed-width field.
static int blanks_taken(const kept_notation& kept, int width, int length)
{
    const int text = kept.notation.text_length;
    if (length < 0) {
        return -1;
    }
    if (length <= text) {
        return 0;
    }
    const int blanks = width - text;
    const int spare = blanks > 0 ? blanks - 1 : 0;
    if (length - text <= spare) {
        return length - text;
    }
    return kept.may_grow ? spare : -1;
}

bool find_notation_misfit(const layout_reading* reading, const double* const* noise, layout_misfit* misfit,
                          std::int32_t* unchanged)
{
    const std::int32_t count = reading->value_count;
    const int channels = reading->options->noise_column_count;
    for (int j = 0; j < channels; ++j) {
        unchanged[j] = 0;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        for (int column = 0; column < channels; ++column) {
            const int j = reading->order[column];
            const layout_channel& channel = reading->channels[j];
            const std::size_t at = static_cast<std::size_t>(i);
            const kept_notation& kept = channel.notation[at];
            const int width = channel.field_length[at];
            // Written with the syntax's point here, so that it reads back.
            char text[notation_text_limit + 1];
            const double value = channel.values[at];
            const int length = write_in_notation(with_x86_nan(value + noise[j][at]), kept.notation, '.', text);
            if (blanks_taken(kept, width, length) >= 0) {
                const char* cursor = text;
                double read = 0.0;
                if (scan_number(&cursor, text + length, &read) == number_read && read == value) {
                    ++unchanged[j];
                }
                continue;
            }
            misfit->channel = j;
            misfit->value = i;
            misfit->text_start = channel.field_start[at] + static_cast<std::size_t>(width - kept.notation.text_length);
            misfit->width = width;
            misfit->blank_kept = width > kept.notation.text_length;
            const std::size_t shown =
                length > 0 ? static_cast<std::size_t>(write_in_notation(with_x86_nan(value + noise[j][at]),
                                                                        kept.notation, point_of(*reading->options),
                                                                        misfit->text))
                           : 0;
            misfit->text[shown] = '\0';
            return false;
        }
    }
    return true;
}

// --keep-notation: the noisy text of the value at r->value, channel j, and
// where the bytes it replaces begin; find_notation_misfit has found that it
// fits.
static void make_text_in_notation(rewriting_data* r, int j)
{
    const layout_channel& channel = r->reading->channels[j];
    const kept_notation& kept = channel.notation[r->value];
    const int width = channel.field_length[r->value];
    char text[notation_text_limit];
    const int length = write_in_notation(with_x86_nan(channel.values[r->value] + r->noise[j][r->value]),
                                         kept.notation, point_of(*r->reading->options), text);
    const int taken = blanks_taken(kept, width, length);
    assert(taken >= 0);
    const int replaced = kept.notation.text_length + taken;
    const int padding = replaced > length ? replaced - length : 0;
    assert(padding + length <= notation_text_limit);  // the longer of the field and the text
    std::memset(r->text, ' ', static_cast<std::size_t>(padding));
    std::memcpy(r->text + padding, text, static_cast<std::size_t>(length));
    r->text_length = padding + length;
    r->replaced_from = channel.field_start[r->value] + static_cast<std::size_t>(width - replaced);
    r->text_made = true;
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
    const bool keep_notation = reading.options->keep_notation;
    const char point = point_of(*reading.options);
    while (r->value < count) {
        const int j = reading.order[r->column];
        const layout_channel& channel = reading.channels[j];
        const std::size_t end = channel.field_start[r->value] + channel.field_length[r->value];
        if (keep_notation && !r->text_made) {
            make_text_in_notation(r, j);
        }
        const std::size_t start = keep_notation ? r->replaced_from : channel.field_start[r->value];
        if (r->copied_to < start) {
            const std::size_t to = start < piece_end ? start : piece_end;
            emit(r->out, piece + (r->copied_to - piece_start), to - r->copied_to);
            r->copied_to = to;
            if (to == piece_end) {
                return;
            }
        }
        if (!r->value_written) {
            if (keep_notation) {
                emit(r->out, r->text, static_cast<std::size_t>(r->text_length));
            } else {
                emit_noisy_value(r->out, channel.values[r->value], r->noise[j][r->value], digits, point);
            }
            r->value_written = true;
        }
        if (end > piece_end) {
            r->copied_to = piece_end;  // the field runs on into the next piece
            return;
        }
        r->copied_to = end;
        r->value_written = false;
        r->text_made = false;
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
    rewriting_data r{reading, noise, out, 0, 0, 0, false, false, 0, 0, {}};
    bool whole = true;
    if (reading->source.file == nullptr) {
        rewrite_piece(&r, reading->source.kept, 0, reading->source.size);
    } else {
        whole = rewrite_file_again(&r, reading->source);
    }
    flush_output_block(out);
    return whole;
}
