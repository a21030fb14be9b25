// SPDX-License-Identifier: MIT
// The reader's loops over pairs of numbers: in the text in hand, the word
// route's steps (number_scan_inline.h) a line at a time, and lines of a
// template already learned read by their digits alone; the pair they hand
// off read a number at a time by scan_input_number (input_block.cpp), which
// reads on across the end of the text in hand.
#include "pair_scan.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "input_block.h"
#include "line_template.h"
#include "number_scan.h"
#include "number_scan_inline.h"
#include "shared_data.h"

// ------------------------------------------------------- runs of lines
//
// A line read by the word route leaves its shape behind as a template
// (line_template.h) of its two numbers, the time at the window's start: the
// window up to the next line's first byte (or to the window's end, where the
// white space after it reaches that far). A later line with its key has
// exactly the checks of the word route and of the white space after it
// passed, so only its digits are read.

// Field 0 is the time, field 1 the amplitude.
using pair_template = line_template<2>;

// Templates are kept by the sign of the amplitude, which varies at random
// from line to line in measured data, so that each sign keeps its own: a
// slot for each pattern of not-digit bits in the three bytes after the time
// (see template_slot).
constexpr int template_slot_bytes = 3;
constexpr int template_slots = 1 << template_slot_bytes;
constexpr std::uint64_t template_slot_mask = 7u;
static_assert(template_slot_mask == template_slots - 1, "template_slot must pick one of the template_slots");

// The slot of the line whose window has the given masks: the not-digit bits
// of the three bytes after the time's end. After one, two or three bytes of
// white space they show the amplitude's sign (a sign, then a digit; a digit,
// then a digit or the point).
static BRELLUM_INLINE int template_slot(text_masks masks)
{
    const int time_end = trailing_zero_bits(masks.stopper);
    const int slot = static_cast<int>((std::uint64_t{masks.not_digit} >> (time_end + 1)) & template_slot_mask);
    assert(slot >= 0 && slot < template_slots);
    return slot;
}

// True when a line end, LF or CR, lies in [first, last).
static BRELLUM_INLINE bool holds_line_end(const char* first, const char* last)
{
    for (const char* p = first; p < last; ++p) {
        if (*p == '\n' || *p == '\r') {
            return true;
        }
    }
    return false;
}

// For the checked loop: the time ended at time_end, the amplitude's text
// runs from amplitude_text to amplitude_end (a byte in hand). True when the
// byte after the amplitude is white space and, unless pairs_across_lines,
// no line end lies between the two numbers. (The byte after the time is
// white space, as the amplitude's text starts past it.) A template learned
// from such a line has those bytes among its key, so that every line it
// reads is well-formed too.
static BRELLUM_INLINE bool pair_is_well_formed(const char* time_end, const char* amplitude_text,
                                               const char* amplitude_end, bool pairs_across_lines)
{
    if (!is_white_space(*amplitude_end)) {
        return false;
    }
    return pairs_across_lines || !holds_line_end(time_end, amplitude_text);
}


// The loop of scan_pairs_by_words and of scan_checked_pairs_by_words: the
// checked loop also hands off a pair whose amplitude is not followed by white
// space or, unless pairs_across_lines, whose numbers are not alone on one
// line (a line end before the time, none between it and the amplitude), so
// that a template is learned only from a well-formed line. Chosen at compile
// time, so that the unchecked loop carries none of the checks' tests; each
// is compiled as a function of its own (not inlined into its caller), so
// that the cursor and the templates have the registers to themselves.
template <bool checked>
static BRELLUM_NOINLINE int scan_pairs(const char** cursor, const char* end, double* time, double* amplitude, int count,
                                     bool pairs_across_lines, bool at_line_start)
{
    // The cursor stays in a register for the whole run of pairs: each
    // number's scan starts where the last one stopped, and that chain is
    // what the reading waits on.
    pair_template templates[template_slots];
    for (pair_template& t : templates) {
        forget_template(&t);
    }
    // p is where the next line's scan starts, after the white space the
    // template route has passed; stop is where the last amplitude ended,
    // which the caller gets back.
    const char* p = *cursor;
    const char* stop = p;
    int read = 0;
    // For the checked loop, unless pairs may run across lines, each time
    // starts a line: the first after a line end since *cursor (unless the
    // caller says a line starts there), each later one after a line end
    // since the last amplitude. The white space after a line the word route
    // reads is looked at; a template is learned only from a line whose key
    // holds the line end after its amplitude, so that every line it reads
    // is followed by one.
    const bool lines_checked = checked && !pairs_across_lines;
    if (lines_checked && !at_line_start && !holds_line_end(p, skip_white_space(p, end))) {
        return 0;
    }
    while (read < count) {
        const char* const time_text = skip_white_space(p, end);
        if (end - time_text <= word_route_reach) {
            break;
        }
        const text_masks time_masks = classify_bytes(time_text);
        if (time_masks.stopper == 0) {
            break;
        }
        pair_template& t = templates[template_slot(time_masks)];
        if (end - time_text > template_route_reach && template_matches(t, time_text, time_masks.not_digit)) {
            time[read] = template_value(t, time_text, 0);
            amplitude[read] = template_value(t, time_text, 1);
            ++read;
            stop = time_text + t.field_end[1];
            p = time_text + t.next;
            continue;
        }
        // A line's two numbers often lie in the 32 bytes from the first:
        // then the amplitude is read from the time's masks, shifted down to
        // where it starts, and only the time's bytes are classified.
        word_number time_number;
        if (!read_word_number(time_text, time_masks, &time_number)) {
            break;
        }
        const char* const amplitude_text = skip_white_space(time_text + time_number.length, end);
        if (end - amplitude_text <= word_route_reach) {
            break;
        }
        const std::ptrdiff_t offset = amplitude_text - time_text;  // 1 or more
        const std::uint32_t stopper_after = offset < 32 ? time_masks.stopper >> offset : 0;
        const text_masks amplitude_masks = stopper_after != 0
                                               ? text_masks{time_masks.not_digit >> offset, stopper_after}
                                               : classify_bytes(amplitude_text);
        word_number amplitude_number;
        if (!read_word_number(amplitude_text, amplitude_masks, &amplitude_number)) {
            break;
        }
        if (checked && !pair_is_well_formed(time_text + time_number.length, amplitude_text,
                                            amplitude_text + amplitude_number.length, pairs_across_lines)) {
            break;
        }
        time[read] = with_sign(read_short_form(time_text + time_number.text_at, time_number.shape),
                               time_number.sign_bit);
        amplitude[read] = with_sign(read_short_form(amplitude_text + amplitude_number.text_at, amplitude_number.shape),
                                    amplitude_number.sign_bit);
        ++read;
        const char* const amplitude_end = amplitude_text + amplitude_number.length;
        stop = amplitude_end;
        p = skip_white_space(amplitude_end, end);
        // A line that ends inside its window becomes the template of its
        // slot, with the white space after it as far as the window goes:
        // then the next scan starts past it. Where the next line starts
        // inside the window, its first byte is left out, as the white space
        // before it is all that is known of it. (Where a byte that ends a
        // text other than white space follows, the numbers end there and no
        // template is needed.)
        const std::ptrdiff_t length = amplitude_end - time_text;
        const std::ptrdiff_t next = p - time_text;
        const char* const key_end = time_text + (next < word_route_reach ? next : word_route_reach);
        const bool line_end_in_key = lines_checked && holds_line_end(amplitude_end, key_end);
        const bool next_starts_line = !lines_checked || line_end_in_key || holds_line_end(key_end, p);
        if (length < word_route_reach &&
            (next >= word_route_reach || ((time_masks.stopper >> next) & 1u) == 0) &&
            (!lines_checked || line_end_in_key)) {
            learn_template_window(&t, time_text, time_masks.not_digit,
                                  next < word_route_reach ? static_cast<int>(next) : int{word_route_reach});
            assert(offset < word_route_reach);
            t.field_at[0] = 0;
            t.field_end[0] = time_number.length;
            t.number[0] = time_number;
            t.field_at[1] = static_cast<int>(offset);
            t.field_end[1] = static_cast<int>(length);
            t.number[1] = amplitude_number;
        }
        if (!next_starts_line) {
            break;  // more numbers on this line: the caller's careful route names the mistake
        }
    }
    *cursor = stop;
    return read;
}

int scan_pairs_by_words(input_block_data* input, double* time, double* amplitude, int count)
{
    return scan_pairs<false>(&input->cursor, input->end, time, amplitude, count, false, true);
}

int scan_checked_pairs_by_words(input_block_data* input, double* time, double* amplitude, int count,
                                bool pairs_across_lines, bool at_line_start)
{
    return scan_pairs<true>(&input->cursor, input->end, time, amplitude, count, pairs_across_lines, at_line_start);
}

// ------------------------------------------------------- the plain reading

int read_pair_carefully(input_block_data* input, point_arrays* points)
{
    const std::int32_t k = points->count;
    double value = 0.0;
    if (scan_input_number(input, &value) == no_number) {
        return 0;
    }
    points->time[k] = value;
    if (scan_input_number(input, &value) == no_number) {
        return 1;
    }
    points->amplitude[k] = value;
    return 2;
}

read_stop read_pairs_to_their_stop(input_block_data* input, point_arrays* points)
{
    const std::int32_t capacity = points->capacity;
    std::int32_t& k = points->count;
    k = 0;
    for (;;) {
        // Most pairs are read by the word route straight from the text in
        // hand; the first pair it hands off (a long or unusual number, the
        // text near the block's end, the end of the numbers) is read the
        // careful way.
        k += scan_pairs_by_words(input, points->time + k, points->amplitude + k, capacity - k);
        if (k == capacity || read_pair_carefully(input, points) == 0) {
            break;
        }
        ++k;
        if (k == capacity) {
            break;
        }
    }
    // A failed time scan stopped at a byte in hand, or read on until the
    // input ended: it never stops at the end of the text in hand otherwise.
    read_stop stop = {stopped_at_input_end, offset_in_input(input, input->cursor), -1};
    if (points->count == capacity) {
        stop.reason = stopped_at_max_points;
    } else if (input->cursor < input->end) {
        stop.reason = stopped_at_byte;
        stop.byte = static_cast<unsigned char>(*input->cursor);
    }
    return stop;
}
