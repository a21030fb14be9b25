// SPDX-License-Identifier: MIT
// A number's own notation, for brellum-batch's --keep-notation: how the text
// of a value in a record is written (fixed or exponent form, the digits
// after the point, a leading zero or none, the exponent's letter, sign and
// width), so that a noisy value can be written the same way and a
// fixed-format reader reads the copy as it reads the record.
#ifndef BRELLUM_NUMBER_NOTATION_H
#define BRELLUM_NUMBER_NOTATION_H

#include <cstddef>
#include <cstdint>

enum notation_form : std::uint8_t {
    notation_fixed,       // -0.004250, 12.5, 7: no exponent
    notation_fraction,    // .5554065E-02, 0.5554065E-02: the digits after the point, the first not 0
    notation_scientific,  // 5.554065e-03, 55.54e-4: digits before the point, the first not 0
};

// The flags of a notation.
constexpr std::uint8_t notation_point = 1;           // a point is written (5. and 5.0 have one, 5 none)
constexpr std::uint8_t notation_plus_sign = 2;       // '+' before a value that is not negative
constexpr std::uint8_t notation_capital_e = 4;       // 'E', not 'e'
constexpr std::uint8_t notation_exponent_sign = 8;   // '+' before an exponent that is not negative

// A text's notation. The widths are those of the text, which is at most
// number_text_limit characters and a sign.
struct number_notation {
    std::uint16_t text_length;      // the text's own length
    std::uint16_t integer_digits;   // fixed and fraction forms: 1 where a 0 stands before the point of
                                    // a value below 1, else 0; scientific: the digits before the point
    std::uint16_t fraction_digits;  // the digits after the point
    std::uint16_t exponent_digits;  // the exponent's digits at the least, zeros in front (1 or more)
    notation_form form;
    std::uint8_t flags;
};

// The notation of text [text, text + length), one whole number in the
// tool's syntax whose decimal point is point ('.', or ',' for
// --decimal-comma).
number_notation notation_of(const char* text, std::size_t length, char point);

// The longest text write_in_notation writes: longer ones do not fit any
// field the notation comes from.
constexpr int notation_text_limit = 400;

// Writes value in notation into text (notation_text_limit bytes), with
// point as its decimal point, and returns the length; -1 where the text
// would be longer than notation_text_limit. The digits are the value's
// 17-digit form rounded half up at the last digit the notation writes (the
// fixed form: the last after the point), as --digits rounds them; a value
// whose written digits are all zero has no sign. Infinities and NaNs have
// no notation: they are written as the tool writes them (1.#INF000e+000).
int write_in_notation(double value, const number_notation& notation, char point, char* text);

#endif
