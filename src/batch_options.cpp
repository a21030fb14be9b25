// SPDX-License-Identifier: MIT
// The command line is read in three steps: the words (which options, with
// which values, which operands, or help or version), then each option's
// value, then the checks across options. A word that refuses the command
// line is reported only after the values of the options before it, so the
// first mistake on the line is the one named.
#include "batch_options.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "batch_messages.h"
#include "batch_spelling.h"
#include "number_scan.h"
#include "snr_factor.h"

batch_options_data batch_options;

// ------------------------------------------------------------ the values

// A number value: the whole text one number in the tool's syntax, as the
// dialogue tool reads a standard deviation, and finite. False after the
// reason is reported; a comma gets the words about the decimal point.
static bool read_number_value(const char* option, const char* text, double* value)
{
    const char* end = text + std::strlen(text);
    const char* cursor = text;
    double number = 0.0;
    // The scan would pass over white space before a number; a value has none.
    const bool whole = text != end && !is_white_space(*text) &&
                       scan_number(&cursor, end, &number) == number_read && cursor == end;
    if (!whole) {
        if (std::strchr(text, ',') != nullptr) {
            report("%s: \"%s\" is not a number (the decimal point is '.')", option, text);
        } else {
            report("%s: \"%s\" is not a number", option, text);
        }
        return false;
    }
    if (!std::isfinite(number)) {
        report("%s: \"%s\" is not finite", option, text);
        return false;
    }
    *value = number;
    return true;
}

// A whole number of decimal digits alone, at most limit.
static bool read_count_value(const char* text, std::uint64_t limit, std::uint64_t* value)
{
    std::uint64_t number = 0;
    if (*text == '\0') {
        return false;
    }
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        // number * 10 + digit > limit, asked without overflowing 64 bits.
        const std::uint64_t digit = static_cast<std::uint64_t>(*p - '0');
        if (digit > limit || number > (limit - digit) / 10) {
            return false;
        }
        number = number * 10 + digit;
    }
    *value = number;
    return true;
}

// Each option's reader: the option as typed (for its messages) and its
// value (nullptr for an option without one), into batch_options. False
// after the reason is reported.
using value_reader = bool (*)(const char* option, const char* value);

static bool read_sigma(const char* option, const char* value)
{
    batch_options.sigma_text = value;
    return read_number_value(option, value, &batch_options.sigma);
}

static bool read_relative(const char* option, const char* value)
{
    batch_options.sigma_text = value;
    return read_number_value(option, value, &batch_options.relative_factor);
}

// --snr DB: a number whose factor 10^(-DB/20) is a finite double above 0
// (DB from about -6165 to 6472).
static bool read_snr(const char* option, const char* value)
{
    batch_options.sigma_text = value;
    double db = 0.0;
    if (!read_number_value(option, value, &db)) {
        return false;
    }
    batch_options.snr_factor = snr_factor(db);
    if (std::isinf(batch_options.snr_factor)) {
        report("%s: \"%s\": the noise would be 10^(-DB/20) times the signal, which is not finite", option, value);
        return false;
    }
    if (batch_options.snr_factor == 0.0) {
        report("%s: \"%s\": the noise would be 10^(-DB/20) times the signal, which underflows to 0", option, value);
        return false;
    }
    return true;
}

// The last realisation of the family asked for: the classic noise's, or
// with --seed (given anywhere on the line) seeded noise's.
static std::uint64_t last_realisation_asked()
{
    return static_cast<std::uint64_t>(batch_options.seeded ? last_seeded_realisation : last_realisation);
}

static bool read_realisation(const char* option, const char* value)
{
    std::uint64_t k = 0;
    if (!read_count_value(value, last_realisation_asked(), &k)) {
        report("%s: \"%s\" is not a whole number from 0 to %llu", option, value,
               static_cast<unsigned long long>(last_realisation_asked()));
        return false;
    }
    batch_options.realisation = static_cast<std::int64_t>(k);
    batch_options.realisation_end = batch_options.realisation;
    return true;
}

// --realisations A-B: two whole numbers from 0 to the last realisation, A
// at most B.
static bool read_realisations(const char* option, const char* value)
{
    batch_options.many_realisations = true;
    const char* dash = std::strchr(value, '-');
    char first[16];
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    const bool whole = dash != nullptr && static_cast<std::size_t>(dash - value) < sizeof first;
    if (whole) {
        std::memcpy(first, value, static_cast<std::size_t>(dash - value));
        first[dash - value] = '\0';
    }
    if (!whole || !read_count_value(first, last_realisation_asked(), &from) ||
        !read_count_value(dash + 1, last_realisation_asked(), &to)) {
        report("%s: \"%s\" is not a range A-B of whole numbers from 0 to %llu", option, value,
               static_cast<unsigned long long>(last_realisation_asked()));
        return false;
    }
    if (from > to) {
        report("%s: \"%s\": A is greater than B", option, value);
        return false;
    }
    batch_options.realisation = static_cast<std::int64_t>(from);
    batch_options.realisation_end = static_cast<std::int64_t>(to);
    return true;
}

// --seed S: seeded noise of the seed S, a whole number from 0 to 2^64 - 1.
static bool read_seed(const char* option, const char* value)
{
    constexpr std::uint64_t largest_seed = 18446744073709551615u;
    if (!read_count_value(value, largest_seed, &batch_options.seed)) {
        report("%s: \"%s\" is not a whole number from 0 to %llu", option, value,
               static_cast<unsigned long long>(largest_seed));
        return false;
    }
    return true;
}

// The longest --skip-lines: more lines than any file holds.
constexpr std::uint64_t skip_lines_limit = 1000000000000000000u;

static bool read_skip_lines(const char* option, const char* value)
{
    if (!read_count_value(value, skip_lines_limit, &batch_options.record.skip_lines)) {
        report("%s: \"%s\" is not a whole number of lines", option, value);
        return false;
    }
    return true;
}

static bool read_pairs_across_lines(const char*, const char*)
{
    batch_options.record.pairs_across_lines = true;
    return true;
}

static bool read_allow_empty(const char*, const char*)
{
    batch_options.record.allow_empty = true;
    return true;
}

// An entry of --noise-columns that is digits alone: a column number from 1
// to column_number_limit.
static bool read_column_number(const char* option, const char* entry, std::size_t length, std::uint64_t* number)
{
    char digits[24];
    std::uint64_t column = column_number_limit + 1;  // past the limit unless read
    if (length < sizeof digits) {
        std::memcpy(digits, entry, length);
        digits[length] = '\0';
        if (!read_count_value(digits, column_number_limit, &column)) {
            column = column_number_limit + 1;
        }
    }
    if (column == 0 || column > column_number_limit) {
        report("%s: \"%.*s\" is not a column number from 1 to %llu", option, static_cast<int>(length), entry,
               static_cast<unsigned long long>(column_number_limit));
        return false;
    }
    *number = column;
    return true;
}

// Whether the first count entries of LIST already name column.
static bool named_before(int count, const noise_column_entry& column)
{
    for (int i = 0; i < count; ++i) {
        const noise_column_entry& other = batch_options.record.noise_columns[i];
        const bool same = column.name == nullptr
                              ? other.number == column.number
                              : other.name != nullptr && other.name_length == column.name_length &&
                                    std::strncmp(other.name, column.name, column.name_length) == 0;
        if (same) {
            return true;
        }
    }
    return false;
}

// Entry index of LIST, entry[0 .. length - 1]: a column number (digits
// alone) or a name (any other text, which needs --header), not given before.
static bool read_noise_column(const char* option, const char* entry, std::size_t length, int index)
{
    noise_column_entry column{0, nullptr, 0};
    if (std::strspn(entry, "0123456789") >= length) {
        if (!read_column_number(option, entry, length, &column.number)) {
            return false;
        }
    } else {
        column.name = entry;
        column.name_length = length;
    }
    if (named_before(index, column)) {
        report("%s: column \"%.*s\" is named twice", option, static_cast<int>(length), entry);
        return false;
    }
    batch_options.record.noise_columns[index] = column;
    return true;
}

// --noise-columns LIST: at most most_noise_columns comma-separated entries,
// none empty.
static bool read_noise_columns(const char* option, const char* list)
{
    batch_options.record.layout = true;
    int count = 0;
    const char* entry = list;
    for (;;) {
        const char* comma = std::strchr(entry, ',');
        const std::size_t length = comma != nullptr ? static_cast<std::size_t>(comma - entry) : std::strlen(entry);
        if (length == 0) {
            report("%s: \"%s\" has an empty entry", option, list);
            return false;
        }
        if (count == most_noise_columns) {
            report("%s: \"%s\" names more than %d columns", option, list, most_noise_columns);
            return false;
        }
        if (!read_noise_column(option, entry, length, count)) {
            return false;
        }
        ++count;
        if (comma == nullptr) {
            break;
        }
        entry = comma + 1;
    }
    batch_options.record.noise_column_count = count;
    return true;
}

static bool read_series(const char*, const char*)
{
    batch_options.record.layout = true;
    batch_options.record.series = true;
    return true;
}

// --format at2, the one format: a series after a header of its own.
static bool read_format(const char* option, const char* value)
{
    batch_options.record.layout = true;
    batch_options.record.series = true;
    batch_options.record.at2 = true;
    if (std::strcmp(value, "at2") != 0) {
        report("%s: \"%s\" is not a format (at2)", option, value);
        return false;
    }
    return true;
}

static bool read_header(const char*, const char*)
{
    batch_options.record.header = true;
    batch_options.record.header_lines = 1;
    return true;
}

// --header-lines N: the names and N - 1 lines under them, at least 1.
static bool read_header_lines(const char* option, const char* value)
{
    if (!read_count_value(value, skip_lines_limit, &batch_options.record.header_lines) ||
        batch_options.record.header_lines == 0) {
        report("%s: \"%s\" is not a whole number of lines from 1", option, value);
        return false;
    }
    batch_options.record.header = true;
    return true;
}

// --delimiter D: ",", ";" or "tab" (a tab itself too).
static bool read_delimiter(const char* option, const char* value)
{
    if (std::strcmp(value, ",") == 0 || std::strcmp(value, ";") == 0) {
        batch_options.record.delimiter = value[0];
    } else if (std::strcmp(value, "tab") == 0 || std::strcmp(value, "\t") == 0) {
        batch_options.record.delimiter = '\t';
    } else {
        report("%s: \"%s\" is not a delimiter (',', ';' or 'tab')", option, value);
        return false;
    }
    return true;
}

static bool read_digits(const char* option, const char* value)
{
    std::uint64_t digits = 0;
    if (!read_count_value(value, static_cast<std::uint64_t>(most_digits), &digits) || digits < 1) {
        report("%s: \"%s\" is not a whole number from 1 to %d", option, value, most_digits);
        return false;
    }
    batch_options.record.digits = static_cast<int>(digits);
    return true;
}

static bool read_decimal_comma(const char*, const char*)
{
    batch_options.record.decimal_comma = true;
    return true;
}

static bool read_keep_notation(const char*, const char*)
{
    batch_options.record.keep_notation = true;
    return true;
}

// ------------------------------------------------------------ the options

enum option_name { option_sigma, option_relative, option_realisation, option_realisations, option_skip_lines,
                   option_pairs_across_lines, option_allow_empty, option_noise_columns, option_series, option_format,
                   option_header, option_delimiter, option_digits, option_decimal_comma, option_header_lines,
                   option_keep_notation, option_snr, option_seed, option_help, option_version, option_unknown };

struct option_entry {
    const char* name;
    option_name option;
    bool takes_value;
    value_reader read;  // nullptr for --help and --version, which end the reading
};

// Every option, each long name before its other spellings: the command line
// is read by this table, and an unknown option is answered from it.
static const option_entry option_table[] = {
    {"--sigma", option_sigma, true, read_sigma},
    {"--relative", option_relative, true, read_relative},
    {"--realisation", option_realisation, true, read_realisation},
    {"--realization", option_realisation, true, read_realisation},
    {"--realisations", option_realisations, true, read_realisations},
    {"--realizations", option_realisations, true, read_realisations},
    {"--skip-lines", option_skip_lines, true, read_skip_lines},
    {"--pairs-across-lines", option_pairs_across_lines, false, read_pairs_across_lines},
    {"--allow-empty", option_allow_empty, false, read_allow_empty},
    {"--noise-columns", option_noise_columns, true, read_noise_columns},
    {"--series", option_series, false, read_series},
    {"--format", option_format, true, read_format},
    {"--header", option_header, false, read_header},
    {"--delimiter", option_delimiter, true, read_delimiter},
    {"--digits", option_digits, true, read_digits},
    {"--decimal-comma", option_decimal_comma, false, read_decimal_comma},
    {"--header-lines", option_header_lines, true, read_header_lines},
    {"--keep-notation", option_keep_notation, false, read_keep_notation},
    {"--snr", option_snr, true, read_snr},
    {"--seed", option_seed, true, read_seed},
    {"--help", option_help, false, nullptr},
    {"-h", option_help, false, nullptr},
    {"--version", option_version, false, nullptr},
    {"-V", option_version, false, nullptr},
};
constexpr int option_count = static_cast<int>(sizeof option_table / sizeof option_table[0]);

// The entry named exactly argument[0 .. name_length - 1]; nullptr if none.
static const option_entry* find_option(const char* argument, std::size_t name_length)
{
    for (const option_entry& entry : option_table) {
        if (std::strlen(entry.name) == name_length && std::strncmp(entry.name, argument, name_length) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

// An option's long name, as messages about it name it.
static const char* long_name(option_name option)
{
    for (const option_entry& entry : option_table) {
        if (entry.option == option) {
            return entry.name;
        }
    }
    return "";
}

// "NAME: unknown option", with the long options nearest to NAME where any
// is near. Only long names are offered: the short ones stand for two.
static void report_unknown_option(const char* argument, std::size_t name_length)
{
    spelled_option known[option_count];
    int known_count = 0;
    for (const option_entry& entry : option_table) {
        if (entry.name[1] == '-') {
            known[known_count++] = spelled_option{entry.name, entry.option};
        }
    }
    char hint[160];
    nearest_options(argument, name_length, known, known_count, hint, sizeof hint);
    if (hint[0] != '\0') {
        report("%.*s: unknown option; did you mean %s?", static_cast<int>(name_length), argument, hint);
    } else {
        report("%.*s: unknown option", static_cast<int>(name_length), argument);
    }
}

// ------------------------------------------------------------ the words

// What a word can do wrong: each refuses the command line.
enum word_problem { word_fine, word_operand_too_many, word_unknown_option, word_value_missing,
                    word_value_not_taken, word_option_twice };

struct given_option {
    const option_entry* entry;  // as spelled
    const char* value;          // nullptr for an option without one
};

// What the words gave, up to --help, --version or the first word at fault.
struct command_words {
    given_option in_order[option_unknown];  // the options in the order given, each once
    int given_count;
    bool given[option_unknown];
    const char* operands[2];
    int operand_count;
    command_line_outcome ending;  // run when every word was read; refused for a problem
    word_problem problem;
    const char* problem_word;     // the word at fault
    std::size_t problem_length;   // the bytes of it a message names: an option's name, without "=VALUE"
};

static void stop_at_problem(command_words* words, word_problem problem, const char* word, std::size_t length)
{
    words->ending = command_line_refused;
    words->problem = problem;
    words->problem_word = word;
    words->problem_length = length;
}

static void take_operand(command_words* words, const char* argument)
{
    if (words->operand_count == 2) {
        stop_at_problem(words, word_operand_too_many, argument, std::strlen(argument));
        return;
    }
    words->operands[words->operand_count++] = argument;
}

// The value of entry, typed as argv[*i]: after its '=', or the next word
// (*i then moves past it); nullptr for an option without one.
static word_problem find_value(const option_entry& entry, const char* equals, int argc, char** argv, int* i,
                               const char** value)
{
    *value = nullptr;
    if (!entry.takes_value) {
        return equals != nullptr ? word_value_not_taken : word_fine;
    }
    if (equals != nullptr) {
        *value = equals + 1;
    } else if (*i + 1 < argc) {
        *value = argv[++*i];
    } else {
        return word_value_missing;
    }
    return word_fine;
}

// The option argv[*i], "--name", "--name=value" or "--name value".
static void take_option(command_words* words, int argc, char** argv, int* i)
{
    const char* argument = argv[*i];
    const char* equals = std::strchr(argument, '=');
    const std::size_t name_length =
        equals != nullptr ? static_cast<std::size_t>(equals - argument) : std::strlen(argument);
    const option_entry* entry = find_option(argument, name_length);
    const char* value = nullptr;
    const word_problem problem = entry == nullptr ? word_unknown_option
                                                  : find_value(*entry, equals, argc, argv, i, &value);
    if (problem != word_fine) {
        stop_at_problem(words, problem, argument, name_length);
    } else if (entry->option == option_help || entry->option == option_version) {
        words->ending = entry->option == option_help ? command_line_help : command_line_version;
    } else if (words->given[entry->option]) {
        stop_at_problem(words, word_option_twice, argument, name_length);
    } else {
        words->given[entry->option] = true;
        words->in_order[words->given_count++] = given_option{entry, value};
    }
}

// Reads argv[1 .. argc - 1] as options and operands, until the first word
// that ends the reading.
static void read_words(int argc, char** argv, command_words* words)
{
    *words = command_words{};
    words->ending = command_line_run;
    bool options_ended = false;
    for (int i = 1; i < argc && words->ending == command_line_run; ++i) {
        const char* argument = argv[i];
#ifdef _WIN32
        // The help of Windows's own commands.
        if (!options_ended && std::strcmp(argument, "/?") == 0) {
            words->ending = command_line_help;
            break;
        }
#endif
        if (options_ended || argument[0] != '-' || argument[1] == '\0') {
            take_operand(words, argument);
        } else if (std::strcmp(argument, "--") == 0) {
            options_ended = true;
        } else {
            take_option(words, argc, argv, &i);
        }
    }
}

// True when no word is at fault; false after the one at fault is reported.
static bool no_word_at_fault(const command_words& words)
{
    const int length = static_cast<int>(words.problem_length);
    const char* word = words.problem_word;
    switch (words.problem) {
    case word_operand_too_many:
        report("%.*s: one operand too many (INPUT and OUTPUT only)", length, word);
        break;
    case word_unknown_option:
        report_unknown_option(word, words.problem_length);
        break;
    case word_value_missing:
        report("%.*s: a value is required", length, word);
        break;
    case word_value_not_taken:
        report("%.*s: takes no value", length, word);
        break;
    case word_option_twice:
        report("%.*s: given twice", length, word);
        break;
    case word_fine:
        return true;
    }
    return false;
}

// Each option's value into batch_options, in the order given; false after
// the first mistake is reported.
static bool read_values(const command_words& words)
{
    batch_options = batch_options_data{};
    batch_options.record.digits = tool_digits;
    // --seed widens the realisations of the options before it as well.
    batch_options.seeded = words.given[option_seed];
    for (int n = 0; n < words.given_count; ++n) {
        const given_option& option = words.in_order[n];
        if (!option.entry->read(option.entry->name, option.value)) {
            return false;
        }
    }
    return true;
}

// What the options given leave to settle: a series is one channel, an AT2
// record's header lines are copied as skipped lines are and its values keep
// their notation without --digits, and the operands.
static void settle_options(const command_words& words)
{
    if (batch_options.record.series && !words.given[option_noise_columns]) {
        batch_options.record.noise_column_count = 1;
    }
    if (batch_options.record.at2) {
        batch_options.record.skip_lines = at2_header_lines;
        // A fixed-format reader reads the copy as it reads the record: each
        // value in its own notation and width, unless --digits asks for the
        // tool's own text.
        batch_options.record.keep_notation = batch_options.record.keep_notation || !words.given[option_digits];
    }
    batch_options.relative = words.given[option_relative];
    batch_options.snr = words.given[option_snr];
    batch_options.record.seeded = batch_options.seeded;
    batch_options.input_name = words.operands[0];
    batch_options.output_name = words.operands[1];
}

// ------------------------------------------------------------ the checks across options

// The options of the layout mode mean nothing without it.
static bool layout_options_in_layout(const bool* given)
{
    const option_name layout_only[] = {option_header, option_delimiter, option_digits, option_decimal_comma,
                                       option_header_lines, option_keep_notation};
    for (const option_name option : layout_only) {
        if (given[option]) {
            report("%s: only with --noise-columns%s", long_name(option),
                   option == option_header || option == option_header_lines ? "" : ", --series or --format at2");
            return false;
        }
    }
    return true;
}

// The option that entered the layout mode, as messages name it.
static const char* layout_option_name()
{
    return batch_options.record.at2 ? "--format at2" : batch_options.record.series ? "--series" : "--noise-columns";
}

// --series and --format at2 take every field as a value of one channel, so
// neither takes columns or a header, nor the other, and --format at2 skips
// its own header lines.
static bool series_options_agree(const bool* given)
{
    if (batch_options.record.at2 && given[option_series]) {
        report("--format at2: not with --series");
        return false;
    }
    if (batch_options.record.series &&
        (given[option_noise_columns] || given[option_header] || given[option_header_lines])) {
        report("%s: not with %s", layout_option_name(),
               given[option_noise_columns] ? "--noise-columns" : given[option_header] ? "--header" : "--header-lines");
        return false;
    }
    static_assert(at2_header_lines == 4, "the message counts at2_header_lines");
    if (batch_options.record.at2 && given[option_skip_lines]) {
        report("--format at2: not with --skip-lines (the header is the first four lines)");
        return false;
    }
    return true;
}

// A column named in LIST is found by the header line.
static bool column_names_have_header()
{
    for (int i = 0; i < batch_options.record.noise_column_count; ++i) {
        const noise_column_entry& column = batch_options.record.noise_columns[i];
        if (column.name != nullptr && !batch_options.record.header) {
            report("--noise-columns: \"%.*s\" is a name: give --header, or the column's number",
                   static_cast<int>(column.name_length), column.name);
            return false;
        }
    }
    return true;
}

// The windows of the last realisation's channels lie within the
// generator's period; seeded noise has no windows.
static bool noise_windows_fit()
{
    const int channels = batch_options.record.noise_column_count;
    const std::int32_t k = static_cast<std::int32_t>(batch_options.realisation_end);
    if (batch_options.seeded || noise_window(k, channels, channels - 1) <= last_realisation) {
        return true;
    }
    report("%s: %d with %d noise columns: the largest is %d (each realisation takes %d of the %d "
           "noise windows)", batch_options.many_realisations ? "--realisations" : "--realisation",
           static_cast<int>(k), channels, static_cast<int>((last_realisation + 1) / channels - 1), channels,
           static_cast<int>(last_realisation + 1));
    return false;
}

// How the noisy values are written and where the names are: one way each.
static bool notation_options_agree(const bool* given)
{
    if (given[option_header] && given[option_header_lines]) {
        report("--header and --header-lines: give one of them, not both (--header is --header-lines 1)");
        return false;
    }
    if (batch_options.record.decimal_comma && batch_options.record.delimiter == ',') {
        report("--decimal-comma: not with --delimiter , (give --delimiter ; or tab)");
        return false;
    }
    if (given[option_keep_notation] && given[option_digits]) {
        report("--keep-notation: not with --digits (each value keeps the digits of the text it replaces)");
        return false;
    }
    return true;
}

// The layout mode's options together; lines of pairs mean nothing to it.
static bool layout_options_agree(const bool* given)
{
    if (!series_options_agree(given) || !notation_options_agree(given) || !column_names_have_header()) {
        return false;
    }
    if (batch_options.record.pairs_across_lines) {
        report("--pairs-across-lines: not with %s", layout_option_name());
        return false;
    }
    return noise_windows_fit();
}

// Exactly one of --sigma, --relative and --snr.
static bool one_noise_size_given(const bool* given)
{
    const option_name sizes[] = {option_sigma, option_relative, option_snr};
    const char* first = nullptr;
    for (const option_name size : sizes) {
        if (!given[size]) {
            continue;
        }
        if (first != nullptr) {
            report("%s and %s: give one of them, not both", first, long_name(size));
            return false;
        }
        first = long_name(size);
    }
    if (first == nullptr) {
        report("--sigma, --relative or --snr is required");
        return false;
    }
    return true;
}

static bool operands_given(const command_words& words)
{
    if (words.operand_count < 2) {
        report(words.operand_count == 0 ? "INPUT and OUTPUT are missing" : "OUTPUT is missing");
        return false;
    }
    return true;
}

// The mark in OUTPUT that each realisation's number replaces.
constexpr char realisation_mark[] = "{K}";
constexpr std::size_t realisation_mark_length = sizeof realisation_mark - 1;

// --realisations with OUTPUT: a file of its own for each realisation, named
// by {K}, and not --realisation too.
static bool realisations_agree(const bool* given)
{
    const char* output = batch_options.output_name;
    if (!batch_options.many_realisations) {
        return true;
    }
    if (given[option_realisation]) {
        report("--realisation and --realisations: give one of them, not both");
        return false;
    }
    if (std::strcmp(output, "-") == 0) {
        report("--realisations: OUTPUT is standard output: each realisation needs a file of its own, "
               "named with {K}");
        return false;
    }
    if (std::strstr(output, realisation_mark) == nullptr) {
        report("--realisations: OUTPUT \"%s\" holds no {K} for the realisation's number", output);
        return false;
    }
    char name[realisation_name_capacity];
    if (!realisation_output_name(batch_options.realisation_end, name, sizeof name)) {
        report("--realisations: OUTPUT \"%s\" is too long", output);
        return false;
    }
    return true;
}

// The checks across options, in the order their messages come.
static bool options_agree(const command_words& words)
{
    const bool mode_agrees = batch_options.record.layout ? layout_options_agree(words.given)
                                                         : layout_options_in_layout(words.given);
    return mode_agrees && one_noise_size_given(words.given) && operands_given(words) &&
           realisations_agree(words.given);
}

// ------------------------------------------------------------ the whole

bool realisation_output_name(std::int64_t k, char* name, std::size_t capacity)
{
    const char* pattern = batch_options.output_name;
    name[0] = '\0';
    if (!batch_options.many_realisations) {
        return std::snprintf(name, capacity, "%s", pattern) < static_cast<int>(capacity);
    }
    int width = 1;
    for (std::int64_t b = batch_options.realisation_end; b >= 10; b /= 10) {
        ++width;
    }
    std::size_t used = 0;
    for (const char* p = pattern; *p != '\0';) {
        const bool mark = std::strncmp(p, realisation_mark, realisation_mark_length) == 0;
        const int written = mark ? std::snprintf(name + used, capacity - used, "%0*lld", width,
                                                 static_cast<long long>(k))
                                 : std::snprintf(name + used, capacity - used, "%c", *p);
        if (written < 0 || static_cast<std::size_t>(written) >= capacity - used) {
            return false;
        }
        used += static_cast<std::size_t>(written);
        p += mark ? realisation_mark_length : 1;
    }
    return true;
}

command_line_outcome read_command_line(int argc, char** argv)
{
    command_words words;
    read_words(argc, argv, &words);
    // The values of the options before a word at fault come first.
    if (!read_values(words) || !no_word_at_fault(words)) {
        point_to_help();
        return command_line_refused;
    }
    if (words.ending != command_line_run) {
        return words.ending;  // help or version
    }
    settle_options(words);
    if (!options_agree(words)) {
        point_to_help();
        return command_line_refused;
    }
    return command_line_run;
}
