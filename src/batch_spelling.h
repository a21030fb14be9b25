// SPDX-License-Identifier: MIT
// The answer to an unknown option: the known long options nearest to what
// was typed ("did you mean --sigma?"), so that a slip of the keyboard or an
// abbreviation is named back with the option meant.
#ifndef BRELLUM_BATCH_SPELLING_H
#define BRELLUM_BATCH_SPELLING_H

#include <cstddef>

// A known long option ("--sigma") and what it means: names of the same
// meaning are spellings of one option (--realisation, --realization), and
// only the first near one is offered.
struct spelled_option {
    const char* name;
    int meaning;
};

// The longest names compared, without their dashes: longer ones, typed or
// known, are too far from every option to be offered or to offer one.
constexpr std::size_t compared_name_limit = 40;

// How far typed is from name, both without their leading dashes: 0 when
// typed begins name (an abbreviation), else the count of single-byte
// insertions, deletions, changes and swaps of neighbours that make one the
// other. Both are at most compared_name_limit bytes.
std::size_t distance_between_names(const char* typed, std::size_t typed_length, const char* name);

// Writes into hint (capacity bytes) the options among known[0 .. count - 1]
// nearest to the word typed[0 .. typed_length - 1] (up to two leading
// dashes set aside): "--sigma", "--relative or --realisation",
// "--sigma, --skip-lines or --series", in the order of known. Empty where
// none is near: a name begun, or one a slip or two away (one more for
// every four bytes typed).
void nearest_options(const char* typed, std::size_t typed_length, const spelled_option* known, int count,
                     char* hint, std::size_t capacity);

#endif
