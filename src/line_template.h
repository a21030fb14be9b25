// SPDX-License-Identifier: MIT
// Line templates, for both readers: the lines of a record mostly repeat one
// shape (the same signs, points, exponent markers, separators and white
// space in the same places, other digits). A line read by the word route
// leaves its shape behind as a template: the not-digit bits of its window
// up to the next line's first byte (its key), the window's bytes, and
// where each field's number lies with its shape. A later line whose window
// has the same not-digit bits and the same bytes in those places has its
// fields and numbers in the same places, and every byte that decided them
// as it was, so only its digits are read. The plain reader keeps a template
// per sign of the amplitude (pair_scan.cpp), the layout mode a few for the
// lines of its noise columns (layout_lines.cpp).
#ifndef BRELLUM_LINE_TEMPLATE_H
#define BRELLUM_LINE_TEMPLATE_H

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "number_scan_inline.h"

template <std::size_t field_capacity>
struct line_template {
    std::uint32_t key;       // the not-digit bits of the window before next: the bytes that must be as learned
    std::uint32_t key_mask;  // the bits before next; none while unused
    int next;                // where the next line's scan starts, at most the window's end
    int field_at[field_capacity];        // where each field's number starts
    int field_end[field_capacity];       // and the byte that ends it
    word_number number[field_capacity];  // each number's shape
    unsigned char bytes[word_route_reach];  // the window when it was learned
};

// A template that no window matches: no bit is looked at, and 0 is not 1.
template <std::size_t field_capacity>
BRELLUM_INLINE void forget_template(line_template<field_capacity>* t)
{
    t->key = 1;
    t->key_mask = 0;
}

// Learns the key of the window at p, whose not-digit bits are not_digit, up
// to next (at most the window's end), where the next line's scan starts.
// The fields are the caller's to set.
template <std::size_t field_capacity>
BRELLUM_INLINE void learn_template_window(line_template<field_capacity>* t, const char* p, std::uint32_t not_digit,
                                          int next)
{
    assert(next >= 0 && next <= word_route_reach);
    t->next = next;
    t->key_mask = next < word_route_reach ? (std::uint32_t{1} << next) - 1 : ~std::uint32_t{0};
    t->key = not_digit & t->key_mask;
    std::memcpy(t->bytes, p, sizeof t->bytes);
}

// True when the window at p, whose not-digit bits are not_digit, has t's
// key: its fields are where t's are. template_route_reach bytes from p must
// be in hand for the fields' numbers.
template <std::size_t field_capacity>
BRELLUM_INLINE bool template_matches(const line_template<field_capacity>& t, const char* p, std::uint32_t not_digit)
{
    return (not_digit & t.key_mask) == t.key && (differing_bytes(p, t.bytes) & t.key) == 0;
}

// The value of field f of the window at p that t matches.
template <std::size_t field_capacity>
BRELLUM_INLINE double template_value(const line_template<field_capacity>& t, const char* p, int f)
{
    const word_number& number = t.number[f];
    return with_sign(read_short_form(p + t.field_at[f] + number.text_at, number.shape), number.sign_bit);
}

#endif
