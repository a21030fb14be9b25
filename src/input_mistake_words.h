// SPDX-License-Identifier: MIT
// The words of an input mistake that the checked reading found
// (checked_reading.h): its line and column in the input's bytes, what it is,
// the text found and, where the bytes show it, what to do about it. Both
// brellum-batch's message and libbrellum's mistake are made of them, in the
// one format below.
#ifndef BRELLUM_INPUT_MISTAKE_WORDS_H
#define BRELLUM_INPUT_MISTAKE_WORDS_H

#include <cstddef>
#include <string>

#include "checked_reading.h"

// The text found: at most 20 bytes from the mistake, to the end of its line.
constexpr int shown_bytes = 20;

struct input_mistake_words {
    unsigned long long line;    // counted from 1 by line ends: LF, CR LF or a lone CR
    unsigned long long column;  // in bytes, from 1
    char what[80];              // what the mistake is: "not a number", ...
    char shown[4 * shown_bytes + 1];  // the text found; bytes outside ' ' to '~' as \xHH
    char advice[192];           // what to do, ending in "; ", or empty
};

// The message of a mistake on the input called name: the name, then the
// words, in the order of the arguments that follow the format.
constexpr const char input_mistake_format[] =
    "%s: line %llu, column %llu: %s: \"%s\" (%ssee INPUT MISTAKES in brellum-batch(1))";

// The end of every message of a mistake in a record: the pointer to the
// manual page's list, alone or after the advice.
constexpr const char see_input_mistakes[] = " (see INPUT MISTAKES in brellum-batch(1))";
constexpr const char see_input_mistakes_after_advice[] = "see INPUT MISTAKES in brellum-batch(1))";

// The message of a regular file that changed between its two readings: one
// to check it, and one to copy it (the layout mode) or to show where the
// mistake the first found lies.
constexpr const char input_changed_format[] =
    "%s: the file changed while it was read (once to check it, once to %s); give it again once it is "
    "complete (see INPUT MISTAKES in brellum-batch(1))";
// What the second reading was for, in that message.
constexpr const char read_again_to_copy[] = "copy it";
constexpr const char read_again_to_show[] = "show its mistake";

// The message of a record whose values and noise need more memory than can
// be had (a value of each noise column takes about 26 bytes: itself, where
// its text lies and its length, its noise), or whose bytes, kept whole, do.
constexpr const char no_memory_format[] =
    "%s: not enough memory for the record and its noise (each value of a noise column takes about 26 bytes; "
    "see EXIT STATUS in brellum-batch(1))";

// A count as messages write it, its thousands parted by commas: 5,000,000.
std::string thousands_text(unsigned long long count);

// How a message's advice names what to give: brellum-batch's options, or
// the Python package's keywords for them. Each is a printf format where it
// takes a count.
struct advice_wording {
    const char* skip_lines;              // "--skip-lines %llu"
    const char* header_or_skip_lines;    // "--header, or --skip-lines %llu"
    const char* comma_delimiter;         // "--delimiter ,"
    const char* columns_and_comma;       // "--noise-columns N --delimiter ,"
    const char* columns_list;            // "--noise-columns LIST"
    const char* pairs_across_lines;      // "--pairs-across-lines"
    const char* allow_empty;             // "--allow-empty"
    const char* sigma;                   // "--sigma", in "scale the record, or give --sigma"
    const char* keep_times;              // "--noise-columns 2": what writes the times as they are
    const char* sigma_given;             // "--sigma %s": the standard deviation as the caller gave it
    const char* relative;                // "--relative": the option of a relative standard deviation
    const char* decimal_comma;           // "--decimal-comma"
    const char* semicolon_decimal_comma; // "--delimiter ; --decimal-comma"
    const char* columns_decimal_comma;   // "--noise-columns N --decimal-comma"
    const char* columns_semicolon_decimal_comma;  // "--noise-columns N --delimiter ; --decimal-comma"
    const char* header_lines;            // "--header-lines %llu"
    const char* snr;                     // "--snr": the option of a signal-to-noise ratio
    const char* digits;                  // "--digits N": the tool's own text with N significant digits
};
extern const advice_wording batch_advice;
extern const advice_wording python_advice;

// The message of an input without points where points are due, in the
// record called name.
std::string no_points_message(const char* name, const advice_wording& wording);

// The advice for numbers followed by commas in a file read without a
// delimiter of commas: "values separated by commas? give ...; ".
std::string comma_advice(const advice_wording& wording);

// Decimal commas: where the first line from line_start on that holds any
// text (outside comments), or the line after it, holds a comma between two
// digits and a ';' or a tab, the one of those it holds (';' where it holds
// both): a file of a European logger, read without --decimal-comma. 0
// otherwise. [bytes, bytes + size) ends before any Ctrl+Z.
char decimal_comma_separator(const char* bytes, std::size_t size, std::size_t line_start);

// "decimal commas? give ...; ", what gives them for a file whose fields are
// separated by separator (';' or a tab), with the noise columns where
// with_columns, with the delimiter where it is to be given too.
std::string decimal_comma_advice(const advice_wording& wording, char separator, bool with_columns,
                                 bool with_delimiter);

// The line of offset in [bytes, bytes + size), counted from 1 by line ends
// (LF, CR LF or a lone CR).
unsigned long long line_of_offset(const char* bytes, std::size_t size, std::size_t offset);

// A text that begins with UTF-16's byte-order mark (FF FE or FE FF, as
// PowerShell's > and Notepad's "Unicode" write it) holds every other byte
// zero: no line of it can be read, skipped or not.
constexpr const char utf16_advice[] = "UTF-16 text? save it as UTF-8 or ASCII first; ";
bool begins_as_utf16(const char* bytes, std::size_t size);

// The line that holds offset in [bytes, bytes + size), from 1: one more
// than the line ends before it (LF, CR LF or a lone CR, each counted once).
unsigned long long line_number_of(const char* bytes, std::size_t size, std::size_t offset);

// The text found: at most shown_bytes from offset, to the end of its line,
// into shown (4 * shown_bytes + 1 bytes). Blanks stay blanks; the other bytes
// outside '!' to '~' are shown as \xHH.
void show_found_text(const char* bytes, std::size_t size, std::size_t offset, char* shown);

// True when the first text of the first line from line_start on that holds
// any, outside comments, is a number followed by a comma: a CSV file, its
// header line looked past. [bytes, bytes + size) ends before any Ctrl+Z.
bool comma_follows_number(const char* bytes, std::size_t size, std::size_t line_start);

// The words of check's mistake (as place_line_mistake leaves it) in the
// input [bytes, bytes + size), the advice worded by wording. False for
// no_mistake.
bool find_input_mistake_words(const char* bytes, std::size_t size, const input_check_data& check,
                              const advice_wording& wording, input_mistake_words* words);

// With seeded noise, the advice on a record of more points than the plain
// mode's arrays hold: the layout mode, which seeded noise takes at any
// length, read by its column of amplitudes (wording.keep_times).
void advise_longer_record(const input_check_data& check, const advice_wording& wording,
                          input_mistake_words* words);

#endif
