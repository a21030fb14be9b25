// SPDX-License-Identifier: MIT
// brellum-batch's command line, as a table: the words typed, what comes of
// them, and either the options taken (a line of their fields) or the exact
// message that refuses them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "batch_messages.h"
#include "batch_options.h"
#include "test_support.h"

namespace {

// Holds what one call of read_command_line gave back, and the text it wrote to
// batch_message_stream while it ran; that text is empty when the call wrote nothing.
struct reading {
    command_line_outcome outcome;
    std::string messages;
};

// read_command_line on the words (after the program's name), with the
// messages it writes. batch_options points into the words (the operands,
// the columns' names), as into a program's argv: they are kept until the
// next reading.
reading read_line(const std::vector<std::string>& words)
{
    // Static, so the strings outlive this call and the pointers kept in batch_options stay valid
    // after it returns. assign reuses the vector, so pointers from the previous reading are no
    // longer valid once this line runs.
    static std::vector<std::string> copies;
    // argv[0] is the program's name, so argc counts it: the two words {"in", "out"} give argc 3.
    copies.assign(1, "brellum-batch");
    copies.insert(copies.end(), words.begin(), words.end());
    std::vector<char*> argv;
    // The pointers are taken only after every insert, because an insert can reallocate the vector
    // and move the strings they point into.
    for (std::string& word : copies) {
        argv.push_back(&word[0]);
    }
    // A terminating null, so argv[argc] is null as in a program's own argv.
    argv.push_back(nullptr);
    std::FILE* const file = std::tmpfile();
    // Without a file there is nowhere to catch the messages, so the reading is reported as refused
    // with a text no table row expects, and the case fails instead of writing to the real stream.
    if (file == nullptr) {
        return {command_line_refused, "(no temporary file)"};
    }
    // The stream is swapped only around the call and restored right after it, so messages from
    // later code still go where they went before.
    std::FILE* const before = batch_message_stream;
    batch_message_stream = file;
    const command_line_outcome outcome = read_command_line(static_cast<int>(copies.size()), argv.data());
    batch_message_stream = before;
    // Buffered writes are flushed before file_bytes reads the file; without the flush the last
    // message could be missing from the comparison.
    std::fflush(file);
    // The result is built while the file is still open, because the bytes are read from it before
    // fclose.
    reading result{outcome, file_bytes(file)};
    std::fclose(file);
    return result;
}

// "%.17g" prints enough significant digits to tell any two doubles apart, so a value that differs
// from its typed text shows the difference: 0.05 prints as 0.050000000000000003, and 1 prints as
// 1.
std::string number_text(double value)
{
    // 32 bytes hold the longest "%.17g" text: a sign, 17 digits, a point and an exponent such as
    // e+308 come to about 24 characters.
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The fields of batch_options a run is made by, on one line: those of the
// layout mode only in it.
std::string fields()
{
    // batch_options is the global that the last read_command_line filled; fields() shows the
    // result of the reading just made.
    const batch_options_data& o = batch_options;
    const record_options& r = o.record;
    // The value as typed, and as read where that is another text.
    const std::string value = number_text(o.relative ? o.relative_factor : o.snr ? o.snr_factor : o.sigma);
    std::string line = (o.relative ? "relative " : o.snr ? "snr " : "sigma ") + std::string(o.sigma_text);
    // "=value" is added only when the printed value differs from the typed text: "--sigma 1" gives
    // "sigma 1", and "--sigma -2.5e-1" gives "sigma -2.5e-1=-0.25".
    line += value != o.sigma_text ? "=" + value : "";
    line += std::string(" ") + o.input_name + " " + o.output_name;
    // The range is always shown as A-B; a single --realisation 428 gives "k 428-428", and only
    // --realisations adds " many".
    line += " k " + std::to_string(o.realisation) + "-" + std::to_string(o.realisation_end);
    line += o.many_realisations ? " many" : "";
    line += " skip " + std::to_string(r.skip_lines);
    line += r.pairs_across_lines ? " pairs" : "";
    line += r.allow_empty ? " empty" : "";
    // The layout fields are printed only when r.layout is set; the table's rows with
    // --noise-columns, --series or --format at2 show them, and the plain pair rows do not.
    if (r.layout) {
        line += r.series ? " series" : "";
        line += r.at2 ? " at2" : "";
        line += " channels " + std::to_string(r.noise_column_count);
        // A series shows only its count of channels (1 in the table); only noise columns list
        // their entries.
        for (int i = 0; i < r.noise_column_count && !r.series; ++i) {
            const noise_column_entry& c = r.noise_columns[i];
            line += i == 0 ? ": " : ",";
            // A name is copied by its length, because it points into the typed word and need not
            // end where the name does; an entry with no name shows its number instead, e.g.
            // "3,acc,1000000".
            line += c.name != nullptr ? std::string(c.name, c.name_length) : std::to_string(c.number);
        }
        line += r.header ? " header" : "";
        line += r.header && r.header_lines != 1 ? " lines " + std::to_string(r.header_lines) : "";
        // A delimiter of 0 shows nothing. A tab is shown as the word "tab", so the rows with "tab"
        // and with a typed "\t" give the same line.
        line += r.delimiter == '\t' ? " tab" : r.delimiter != 0 ? std::string(" ") + r.delimiter : "";
        line += r.decimal_comma ? " decimal-comma" : "";
        line += r.keep_notation ? " keep-notation" : "";
    }
    line += " digits " + std::to_string(r.digits);
    // " (not in record)" marks a seed that batch_options holds while the record options do not, so
    // such a reading shows up in the comparison.
    line += o.seeded ? " seed " + std::to_string(o.seed) + (r.seeded ? "" : " (not in record)") : "";
    return line;
}

// Every refusal is written in this one shape: the program's name, the message, then a line that
// points to --help. The table holds only the middle part.
std::string refusal(const std::string& message)
{
    return "brellum-batch: " + message + "\nTry 'brellum-batch --help' for more information.\n";
}

// The most columns, then one more.
const std::string sixteen_columns = "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";
// Sixteen entries is the limit the table's rows accept; this seventeenth is one past it and must
// be refused.
const std::string seventeen_columns = sixteen_columns + ",17";

// Short names for the outcomes, to keep the table's rows narrow.
const command_line_outcome to_run = command_line_run;
const command_line_outcome refused = command_line_refused;
const command_line_outcome to_help = command_line_help;
const command_line_outcome to_version = command_line_version;

// One row of the table: the words after the program's name, the outcome expected, and the text
// that outcome is checked against.
struct command_case {
    std::vector<std::string> words;
    command_line_outcome outcome;
    std::string expected;  // run: fields(); refused: the message; help, version: ""
};

// The largest realisation with N noise columns is 429 / N rounded down, minus 1: with 3 columns
// 143 - 1 = 142, with 16 columns 26 - 1 = 25, with 2 columns 214 - 1 = 213. With --seed the limit
// is 4294967295 whatever the count of columns. For --snr, 10^(-DB/20) at DB = 6500 is 10^-325,
// which underflows to 0, and at DB = -6200 it is 10^310, which overflows.
const command_case command_lines[] = {
    // Each option's value.
    {{"--sigma", "0.05", "in", "out"}, to_run, "sigma 0.05=0.050000000000000003 in out k 0-0 skip 0 digits 8"},
    {{"--sigma", "-2.5e-1", "in", "out"}, to_run, "sigma -2.5e-1=-0.25 in out k 0-0 skip 0 digits 8"},
    {{"--sigma", "0,01", "in", "out"}, refused, "--sigma: \"0,01\" is not a number (the decimal point is '.')"},
    {{"--sigma", " 0.05", "in", "out"}, refused, "--sigma: \" 0.05\" is not a number"},
    {{"--sigma", "0.05x", "in", "out"}, refused, "--sigma: \"0.05x\" is not a number"},
    {{"--sigma=", "in", "out"}, refused, "--sigma: \"\" is not a number"},
    {{"--sigma", "1e999", "in", "out"}, refused, "--sigma: \"1e999\" is not finite"},
    {{"--relative", "0.1", "in", "out"}, to_run, "relative 0.1=0.10000000000000001 in out k 0-0 skip 0 digits 8"},
    {{"--relative", "1,5", "in", "out"}, refused, "--relative: \"1,5\" is not a number (the decimal point is '.')"},
    {{"--realisation", "428", "--sigma", "1", "in", "out"}, to_run, "sigma 1 in out k 428-428 skip 0 digits 8"},
    {{"--realization=07", "--sigma", "1", "in", "out"}, to_run, "sigma 1 in out k 7-7 skip 0 digits 8"},
    {{"--realisation", "429", "--sigma", "1", "in", "out"}, refused,
     "--realisation: \"429\" is not a whole number from 0 to 428"},
    {{"--realization", "-1", "--sigma", "1", "in", "out"}, refused,
     "--realization: \"-1\" is not a whole number from 0 to 428"},
    {{"--realisations", "5-120", "--sigma", "1", "in", "o{K}"}, to_run, "sigma 1 in o{K} k 5-120 many skip 0 digits 8"},
    {{"--realizations=0-428", "--sigma", "1", "in", "o{K}"}, to_run, "sigma 1 in o{K} k 0-428 many skip 0 digits 8"},
    {{"--realisations", "4-4", "--sigma", "1", "in", "o{K}"}, to_run, "sigma 1 in o{K} k 4-4 many skip 0 digits 8"},
    {{"--realisations", "7", "--sigma", "1", "in", "o{K}"}, refused,
     "--realisations: \"7\" is not a range A-B of whole numbers from 0 to 428"},
    {{"--realisations", "-3", "--sigma", "1", "in", "o{K}"}, refused,
     "--realisations: \"-3\" is not a range A-B of whole numbers from 0 to 428"},
    {{"--realisations", "420-429", "--sigma", "1", "in", "o{K}"}, refused,
     "--realisations: \"420-429\" is not a range A-B of whole numbers from 0 to 428"},
    {{"--realisations", "0000000000000001-2", "--sigma", "1", "in", "o{K}"}, refused,
     "--realisations: \"0000000000000001-2\" is not a range A-B of whole numbers from 0 to 428"},
    {{"--realisations", "5-4", "--sigma", "1", "in", "o{K}"}, refused, "--realisations: \"5-4\": A is greater than B"},
    {{"--skip-lines", "1000000000000000000", "--sigma", "1", "in", "out"}, to_run,
     "sigma 1 in out k 0-0 skip 1000000000000000000 digits 8"},
    {{"--skip-lines", "1000000000000000001", "--sigma", "1", "in", "out"}, refused,
     "--skip-lines: \"1000000000000000001\" is not a whole number of lines"},
    {{"--skip-lines", "+2", "--sigma", "1", "in", "out"}, refused, "--skip-lines: \"+2\" is not a whole number of lines"},
    {{"--pairs-across-lines", "--allow-empty", "--sigma", "1", "in", "out"}, to_run,
     "sigma 1 in out k 0-0 skip 0 pairs empty digits 8"},
    {{"--noise-columns", "3,acc,1000000", "--header", "--sigma", "1", "in", "out"}, to_run,
     "sigma 1 in out k 0-0 skip 0 channels 3: 3,acc,1000000 header digits 8"},
    {{"--noise-columns", sixteen_columns, "--sigma", "1", "in", "out"}, to_run,
     "sigma 1 in out k 0-0 skip 0 channels 16: " + sixteen_columns + " digits 8"},
    {{"--noise-columns", seventeen_columns, "--sigma", "1", "in", "out"}, refused,
     "--noise-columns: \"" + seventeen_columns + "\" names more than 16 columns"},
    {{"--noise-columns", "2,,3", "--sigma", "1", "in", "out"}, refused, "--noise-columns: \"2,,3\" has an empty entry"},
    {{"--noise-columns", "2,", "--sigma", "1", "in", "out"}, refused, "--noise-columns: \"2,\" has an empty entry"},
    {{"--noise-columns", "2,0", "--sigma", "1", "in", "out"}, refused,
     "--noise-columns: \"0\" is not a column number from 1 to 1000000"},
    {{"--noise-columns", "1000001", "--sigma", "1", "in", "out"}, refused,
     "--noise-columns: \"1000001\" is not a column number from 1 to 1000000"},
    {{"--noise-columns", "2,000000000000000000000001", "--sigma", "1", "in", "out"}, refused,
     "--noise-columns: \"000000000000000000000001\" is not a column number from 1 to 1000000"},
    {{"--noise-columns", "2,3,02", "--sigma", "1", "in", "out"}, refused, "--noise-columns: column \"02\" is named twice"},
    {{"--noise-columns", "acc,2,acc", "--header", "--sigma", "1", "in", "out"}, refused,
     "--noise-columns: column \"acc\" is named twice"},
    {{"--series", "--sigma", "1", "in", "out"}, to_run, "sigma 1 in out k 0-0 skip 0 series channels 1 digits 8"},
    // An .AT2 record keeps each value's notation unless --digits is given.
    {{"--format", "at2", "--sigma", "1", "in", "out"}, to_run,
     "sigma 1 in out k 0-0 skip 4 series at2 channels 1 keep-notation digits 8"},
    {{"--format", "at2", "--digits", "8", "--sigma", "1", "in", "out"}, to_run,
     "sigma 1 in out k 0-0 skip 4 series at2 channels 1 digits 8"},
    {{"--format", "at2", "--digits", "5", "--keep-notation", "--sigma", "1", "in", "out"}, refused,
     "--keep-notation: not with --digits (each value keeps the digits of the text it replaces)"},
    {{"--format", "csv", "--sigma", "1", "in", "out"}, refused, "--format: \"csv\" is not a format (at2)"},
    {{"--series", "--delimiter", "tab", "--sigma", "1", "in", "out"}, to_run,
     "sigma 1 in out k 0-0 skip 0 series channels 1 tab digits 8"},
    {{"--series", "--delimiter", "\t", "--sigma", "1", "in", "out"}, to_run,
     "sigma 1 in out k 0-0 skip 0 series channels 1 tab digits 8"},
    {{"--series", "--delimiter", ";", "--sigma", "1", "in", "out"}, to_run,
     "sigma 1 in out k 0-0 skip 0 series channels 1 ; digits 8"},
    {{"--series", "--delimiter", "|", "--sigma", "1", "in", "out"}, refused,
     "--delimiter: \"|\" is not a delimiter (',', ';' or 'tab')"},
    {{"--series", "--digits", "17", "--sigma", "1", "in", "out"}, to_run,
     "sigma 1 in out k 0-0 skip 0 series channels 1 digits 17"},
    {{"--series", "--digits=1", "--sigma", "1", "in", "out"}, to_run,
     "sigma 1 in out k 0-0 skip 0 series channels 1 digits 1"},
    {{"--series", "--digits", "18", "--sigma", "1", "in", "out"}, refused,
     "--digits: \"18\" is not a whole number from 1 to 17"},
    {{"--series", "--digits=0", "--sigma", "1", "in", "out"}, refused, "--digits: \"0\" is not a whole number from 1 to 17"},
    {{"--noise-columns", "acc", "--header-lines", "3", "--sigma", "1", "in", "out"}, to_run,
     "sigma 1 in out k 0-0 skip 0 channels 1: acc header lines 3 digits 8"},
    {{"--format", "at2", "--delimiter", ";", "--decimal-comma", "--keep-notation", "--sigma", "1", "in", "out"}, to_run,
     "sigma 1 in out k 0-0 skip 4 series at2 channels 1 ; decimal-comma keep-notation digits 8"},

    // The words: --name=value, options anywhere before "--", help and version.
    {{"in", "out", "--sigma=2"}, to_run, "sigma 2 in out k 0-0 skip 0 digits 8"},
    {{"--sigma", "1", "--", "-in", "--help"}, to_run, "sigma 1 -in --help k 0-0 skip 0 digits 8"},
    {{"--sigma", "-1", "-", "-"}, to_run, "sigma -1 - - k 0-0 skip 0 digits 8"},
    {{"--help"}, to_help, ""},
    {{"in", "out", "-h", "--sgima"}, to_help, ""},
    {{"-V", "--help"}, to_version, ""},
    {{"--version", "in", "out", "more"}, to_version, ""},
    {{"--sigma", "abc", "--help"}, refused, "--sigma: \"abc\" is not a number"},
    {{"--sigma", "1", "--sigma=2", "in", "out"}, refused, "--sigma: given twice"},
    {{"--realisation", "1", "--realization", "2", "--sigma", "1", "in", "out"}, refused, "--realization: given twice"},
    {{"--sigma", "abc", "--sigma", "2", "in", "out"}, refused, "--sigma: \"abc\" is not a number"},
    {{"--pairs-across-lines=yes", "--sigma", "1", "in", "out"}, refused, "--pairs-across-lines: takes no value"},
    {{"--help=please"}, refused, "--help: takes no value"},
    {{"in", "out", "--sigma"}, refused, "--sigma: a value is required"},
    {{"--sigma", "1", "in", "out", "more"}, refused, "more: one operand too many (INPUT and OUTPUT only)"},
    {{"--sigma", "x", "in", "out", "more"}, refused, "--sigma: \"x\" is not a number"},
    {{"--sgima", "1", "in", "out"}, refused, "--sgima: unknown option; did you mean --sigma?"},
    {{"--sig=1", "in", "out"}, refused, "--sig: unknown option; did you mean --sigma?"},
    {{"--re", "1", "in", "out"}, refused, "--re: unknown option; did you mean --relative, --realisation or --realisations?"},
    {{"-s", "1", "in", "out"}, refused,
     "-s: unknown option; did you mean --sigma, --skip-lines, --series, --snr or --seed?"},
    {{"--hel"}, refused, "--hel: unknown option; did you mean --help?"},
    {{"--amplitude", "1", "in", "out"}, refused, "--amplitude: unknown option"},
    {{"--skip-lines", "z", "--amplitude"}, refused, "--skip-lines: \"z\" is not a whole number of lines"},
    // --snr DB keeps DB's text for messages and runs with its factor:
    // 10^23 lies halfway between two doubles and goes to the even one.
    {{"--snr", "20", "in", "out"}, to_run, "snr 20=0.10000000000000001 in out k 0-0 skip 0 digits 8"},
    {{"--snr=-460", "in", "out"}, to_run, "snr -460=9.9999999999999992e+22 in out k 0-0 skip 0 digits 8"},
    {{"--snr", "6500", "in", "out"}, refused,
     "--snr: \"6500\": the noise would be 10^(-DB/20) times the signal, which underflows to 0"},
    {{"--snr", "-6200", "in", "out"}, refused,
     "--snr: \"-6200\": the noise would be 10^(-DB/20) times the signal, which is not finite"},

    // The checks across options, in the order they are made.
    {{"--sigma", "1", "--relative", "1", "in", "out"}, refused, "--sigma and --relative: give one of them, not both"},
    {{"--snr", "20", "--relative", "1", "in", "out"}, refused, "--relative and --snr: give one of them, not both"},
    {{"in", "out"}, refused, "--sigma, --relative or --snr is required"},
    {{"--sigma", "1"}, refused, "INPUT and OUTPUT are missing"},
    {{"--sigma", "1", "in"}, refused, "OUTPUT is missing"},
    {{"--digits", "3", "in"}, refused, "--digits: only with --noise-columns, --series or --format at2"},
    {{"--delimiter", ",", "--sigma", "1", "in", "out"}, refused,
     "--delimiter: only with --noise-columns, --series or --format at2"},
    {{"--header", "--sigma", "1", "in", "out"}, refused, "--header: only with --noise-columns"},
    {{"--series", "--noise-columns", "2", "--sigma", "1", "in", "out"}, refused, "--series: not with --noise-columns"},
    {{"--series", "--header", "--sigma", "1", "in", "out"}, refused, "--series: not with --header"},
    {{"--format", "at2", "--series", "--sigma", "1", "in", "out"}, refused, "--format at2: not with --series"},
    {{"--noise-columns", "2", "--format=at2", "--sigma", "1", "in", "out"}, refused,
     "--format at2: not with --noise-columns"},
    {{"--format", "at2", "--header", "--sigma", "1", "in", "out"}, refused, "--format at2: not with --header"},
    {{"--format", "at2", "--skip-lines", "4", "--sigma", "1", "in", "out"}, refused,
     "--format at2: not with --skip-lines (the header is the first four lines)"},
    {{"--noise-columns", "acc", "--sigma", "1", "in", "out"}, refused,
     "--noise-columns: \"acc\" is a name: give --header, or the column's number"},
    {{"--noise-columns", "2", "--pairs-across-lines", "--sigma", "1", "in", "out"}, refused,
     "--pairs-across-lines: not with --noise-columns"},
    {{"--series", "--pairs-across-lines", "--sigma", "1", "in", "out"}, refused,
     "--pairs-across-lines: not with --series"},
    {{"--noise-columns", "2,3,4", "--realisation", "142", "--sigma", "1", "in", "out"}, to_run,
     "sigma 1 in out k 142-142 skip 0 channels 3: 2,3,4 digits 8"},
    {{"--noise-columns", "2,3,4", "--realisation", "143", "--sigma", "1", "in", "out"}, refused,
     "--realisation: 143 with 3 noise columns: the largest is 142 (each realisation takes 3 of the 429 noise "
     "windows)"},
    {{"--noise-columns", sixteen_columns, "--realisation", "26", "--sigma", "1", "in", "out"}, refused,
     "--realisation: 26 with 16 noise columns: the largest is 25 (each realisation takes 16 of the 429 noise "
     "windows)"},
    {{"--noise-columns", "2,1", "--realisations", "200-214", "--sigma", "1", "in", "o{K}"}, refused,
     "--realisations: 214 with 2 noise columns: the largest is 213 (each realisation takes 2 of the 429 noise "
     "windows)"},
    // --seed S: seeded noise, anywhere on the line; its realisations reach
    // 2^32 - 1 for any count of columns, and the seed any 64-bit word.
    {{"--realisation", "4294967295", "--seed", "0", "--sigma", "1", "in", "out"}, to_run,
     "sigma 1 in out k 4294967295-4294967295 skip 0 digits 8 seed 0"},
    {{"--noise-columns", sixteen_columns, "--realisations", "4294967290-4294967295", "--seed=18446744073709551615",
      "--sigma", "1", "in", "o{K}"}, to_run,
     "sigma 1 in o{K} k 4294967290-4294967295 many skip 0 channels 16: " + sixteen_columns +
         " digits 8 seed 18446744073709551615"},
    {{"--realisation", "4294967296", "--seed", "1", "--sigma", "1", "in", "out"}, refused,
     "--realisation: \"4294967296\" is not a whole number from 0 to 4294967295"},
    {{"--seed", "1", "--realisations", "0-4294967296", "--sigma", "1", "in", "o{K}"}, refused,
     "--realisations: \"0-4294967296\" is not a range A-B of whole numbers from 0 to 4294967295"},
    {{"--realisation", "4294967295", "--sigma", "1", "in", "out"}, refused,
     "--realisation: \"4294967295\" is not a whole number from 0 to 428"},
    {{"--seed", "18446744073709551616", "--sigma", "1", "in", "out"}, refused,
     "--seed: \"18446744073709551616\" is not a whole number from 0 to 18446744073709551615"},
    {{"--seed", "99999999999999999999", "--sigma", "1", "in", "out"}, refused,
     "--seed: \"99999999999999999999\" is not a whole number from 0 to 18446744073709551615"},
    {{"--seed", "-1", "--sigma", "1", "in", "out"}, refused,
     "--seed: \"-1\" is not a whole number from 0 to 18446744073709551615"},
    {{"--seed", "", "--sigma", "1", "in", "out"}, refused,
     "--seed: \"\" is not a whole number from 0 to 18446744073709551615"},
    {{"--format", "at2", "--realisation", "428", "--sigma", "1", "in", "out"}, to_run,
     "sigma 1 in out k 428-428 skip 4 series at2 channels 1 keep-notation digits 8"},
    {{"--realisations", "0-3", "--realisation", "2", "--sigma", "1", "in", "o{K}"}, refused,
     "--realisation and --realisations: give one of them, not both"},
    {{"--realisations", "0-3", "--sigma", "1", "in", "-"}, refused,
     "--realisations: OUTPUT is standard output: each realisation needs a file of its own, named with {K}"},
    {{"--realisations", "0-3", "--sigma", "1", "in", "o{k}"}, refused,
     "--realisations: OUTPUT \"o{k}\" holds no {K} for the realisation's number"},
    {{"--realisations", "0-3", "--sigma", "1", "in", "{K}" + run(realisation_name_capacity - 1, 'o')}, refused,
     "--realisations: OUTPUT \"{K}" + run(realisation_name_capacity - 1, 'o') + "\" is too long"},
    {{"--realisations", "0-3", "--sigma", "1", "in", "{K}" + run(realisation_name_capacity - 2, 'o')}, to_run,
     "sigma 1 in {K}" + run(realisation_name_capacity - 2, 'o') + " k 0-3 many skip 0 digits 8"},
};

}  // namespace

// All the rows run in order in one test, and each reading replaces the pointers into the words
// that the previous one left in batch_options.
TEST(read_command_line, takes_or_refuses_each_command_line_as_the_table_says)
{
    for (const command_case& c : command_lines) {
        // The words are collected for the failure messages, so a failing row can be found by its
        // words and not by its place in the table.
        std::string shown_words;
        for (const std::string& word : c.words) {
            shown_words += " " + shown(word);
        }
        const reading got = read_line(c.words);
        // ASSERT_EQ stops the whole test at the first wrong outcome; the later checks would
        // compare fields or messages that belong to an outcome the case does not have.
        ASSERT_EQ(got.outcome, c.outcome) << shown_words << "\n" << got.messages;
        switch (c.outcome) {
        case command_line_run:
            EXPECT_EQ(got.messages, "") << shown_words;
            // A run writes no message, and fields() reads the batch_options this reading has just
            // filled.
            EXPECT_EQ(fields(), c.expected) << shown_words;
            break;
        case command_line_refused:
            EXPECT_EQ(got.messages, refusal(c.expected)) << shown_words;
            break;
        // Help and version are expected to write nothing through batch_message_stream; whatever
        // they print goes elsewhere.
        case command_line_help:
        case command_line_version:
            EXPECT_EQ(got.messages, "") << shown_words;
            break;
        }
    }
}

TEST(realisation_output_name, puts_k_in_every_mark_with_as_many_digits_as_the_last)
{
    // The digits of K are padded to as many as the range's last number has: for 5-120 the last has
    // 3 digits, so 7 becomes 007; for 7-4294967295 it has 10, so 7 becomes 0000000007; for 0-9 it
    // has 1, so 7 stays 7.
    const struct {
        const char* realisations;  // nullptr for one realisation
        const char* output;
        std::int64_t k;
        const char* name;
    } cases[] = {
        {"0-9",    "noisy_{K}.txt",   7,   "noisy_7.txt"},
        {"5-120",  "r{K}/n{K}.txt",   7,   "r007/n007.txt"},
        {"0-428",  "{K}",             428, "428"},
        {"7-4294967295", "s{K}",      7,   "s0000000007"},  // with --seed
        {"90-100", "{{K}}{K",         95,  "{095}{K"},
        {nullptr,  "out{K}.txt",      0,   "out{K}.txt"},  // one realisation: OUTPUT as given
    };
    // In "{{K}}{K" with 95 and a last of 100, only the whole mark "{K}" is replaced: the braces
    // around it stay, and the trailing "{K" without a closing brace stays as typed, giving
    // "{095}{K".
    for (const auto& c : cases) {
        // --seed 1 is always given, because without a seed the table refuses any realisation above
        // 428, and one case goes up to 4294967295.
        std::vector<std::string> words{"--seed", "1", "--sigma", "1", "in", c.output};
        if (c.realisations != nullptr) {
            words.insert(words.begin(), {"--realisations", c.realisations});
        }
        // The reading has to succeed before the name is asked for, since realisation_output_name
        // builds the name from the OUTPUT and range this reading stored.
        ASSERT_EQ(read_line(words).outcome, command_line_run) << c.output;
        // A buffer of the full capacity, the size the table's rows accept a {K} OUTPUT up to.
        char name[realisation_name_capacity];
        EXPECT_TRUE(realisation_output_name(c.k, name, sizeof name)) << c.output;
        EXPECT_STREQ(name, c.name);
        // One byte short of room for the name and its zero.
        const std::size_t length = std::string(c.name).size();
        // For "noisy_7.txt" (11 bytes) a capacity of 11 must fail and 12 must succeed: the zero at
        // the end needs the last byte.
        EXPECT_FALSE(realisation_output_name(c.k, name, length)) << c.output;
        EXPECT_TRUE(realisation_output_name(c.k, name, length + 1)) << c.output;
    }
}
