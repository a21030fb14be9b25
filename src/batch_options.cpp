// SPDX-License-Identifier: MIT
#include "batch_options.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "batch_messages.h"
#include "number_scan.h"

batch_options_data batch_options;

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
        number = number * 10 + static_cast<std::uint64_t>(*p - '0');
        if (number > limit) {
            return false;
        }
    }
    *value = number;
    return true;
}

// The longest --skip-lines: more lines than any file holds.
constexpr std::uint64_t skip_lines_limit = 1000000000000000000u;

// --noise-columns LIST: its comma-separated entries, each a column number
// (digits alone, from 1) or a name (any other text, which needs --header).
// False after the reason is reported: an empty entry, column 0 or past
// column_number_limit, more than most_noise_columns entries, a column or a
// name given twice.
static bool read_noise_columns(const char* option, const char* list)
{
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
        noise_column_entry column{0, nullptr, 0};
        if (std::strspn(entry, "0123456789") >= length) {
            char digits[24];
            std::uint64_t number = 0;
            if (length >= sizeof digits) {
                number = column_number_limit + 1;
            } else {
                std::memcpy(digits, entry, length);
                digits[length] = '\0';
                if (!read_count_value(digits, column_number_limit, &number)) {
                    number = column_number_limit + 1;
                }
            }
            if (number == 0 || number > column_number_limit) {
                report("%s: \"%.*s\" is not a column number from 1 to %llu", option, static_cast<int>(length), entry,
                       static_cast<unsigned long long>(column_number_limit));
                return false;
            }
            column.number = number;
        } else {
            column.name = entry;
            column.name_length = length;
        }
        for (int i = 0; i < count; ++i) {
            const noise_column_entry& other = batch_options.noise_columns[i];
            const bool same = column.name == nullptr
                                  ? other.number == column.number
                                  : other.name != nullptr && other.name_length == length &&
                                        std::strncmp(other.name, entry, length) == 0;
            if (same) {
                report("%s: column \"%.*s\" is named twice", option, static_cast<int>(length), entry);
                return false;
            }
        }
        batch_options.noise_columns[count++] = column;
        if (comma == nullptr) {
            break;
        }
        entry = comma + 1;
    }
    batch_options.noise_column_count = count;
    return true;
}

// --delimiter D: ",", ";" or "tab" (a tab itself too).
static bool read_delimiter(const char* option, const char* text)
{
    if (std::strcmp(text, ",") == 0 || std::strcmp(text, ";") == 0) {
        batch_options.delimiter = text[0];
    } else if (std::strcmp(text, "tab") == 0 || std::strcmp(text, "\t") == 0) {
        batch_options.delimiter = '\t';
    } else {
        report("%s: \"%s\" is not a delimiter (',', ';' or 'tab')", option, text);
        return false;
    }
    return true;
}

// --realisations A-B: two whole numbers from 0 to last_realisation, A at
// most B. False after the reason is reported.
static bool read_realisation_range(const char* option, const char* text)
{
    const char* dash = std::strchr(text, '-');
    char first[16];
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    const bool whole = dash != nullptr && static_cast<std::size_t>(dash - text) < sizeof first;
    if (whole) {
        std::memcpy(first, text, static_cast<std::size_t>(dash - text));
        first[dash - text] = '\0';
    }
    if (!whole || !read_count_value(first, last_realisation, &from) ||
        !read_count_value(dash + 1, last_realisation, &to)) {
        report("%s: \"%s\" is not a range A-B of whole numbers from 0 to %d", option, text,
               static_cast<int>(last_realisation));
        return false;
    }
    if (from > to) {
        report("%s: \"%s\": A is greater than B", option, text);
        return false;
    }
    batch_options.realisation = static_cast<std::int32_t>(from);
    batch_options.realisation_end = static_cast<std::int32_t>(to);
    return true;
}

// The mark in OUTPUT that each realisation's number replaces.
constexpr char realisation_mark[] = "{K}";
constexpr std::size_t realisation_mark_length = sizeof realisation_mark - 1;

bool realisation_output_name(std::int32_t k, char* name, std::size_t capacity)
{
    const char* pattern = batch_options.output_name;
    name[0] = '\0';
    if (!batch_options.many_realisations) {
        return std::snprintf(name, capacity, "%s", pattern) < static_cast<int>(capacity);
    }
    int width = 1;
    for (std::int32_t b = batch_options.realisation_end; b >= 10; b /= 10) {
        ++width;
    }
    std::size_t used = 0;
    for (const char* p = pattern; *p != '\0';) {
        const bool mark = std::strncmp(p, realisation_mark, realisation_mark_length) == 0;
        const int written = mark ? std::snprintf(name + used, capacity - used, "%0*d", width, static_cast<int>(k))
                                 : std::snprintf(name + used, capacity - used, "%c", *p);
        if (written < 0 || static_cast<std::size_t>(written) >= capacity - used) {
            return false;
        }
        used += static_cast<std::size_t>(written);
        p += mark ? realisation_mark_length : 1;
    }
    return true;
}

enum option_name { option_sigma, option_relative, option_realisation, option_realisations, option_skip_lines,
                   option_pairs_across_lines, option_allow_empty, option_noise_columns, option_series, option_format,
                   option_header, option_delimiter, option_digits, option_help, option_version, option_unknown };

struct option_entry {
    const char* name;
    option_name option;
    bool takes_value;
};

// Every option, each long name before its other spellings: the command line
// is read by this table, and an unknown option is answered from it.
static const option_entry option_table[] = {
    {"--sigma", option_sigma, true},
    {"--relative", option_relative, true},
    {"--realisation", option_realisation, true},
    {"--realization", option_realisation, true},
    {"--realisations", option_realisations, true},
    {"--realizations", option_realisations, true},
    {"--skip-lines", option_skip_lines, true},
    {"--pairs-across-lines", option_pairs_across_lines, false},
    {"--allow-empty", option_allow_empty, false},
    {"--noise-columns", option_noise_columns, true},
    {"--series", option_series, false},
    {"--format", option_format, true},
    {"--header", option_header, false},
    {"--delimiter", option_delimiter, true},
    {"--digits", option_digits, true},
    {"--help", option_help, false},
    {"-h", option_help, false},
    {"--version", option_version, false},
    {"-V", option_version, false},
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

// The longest names compared: longer ones are too far from every option.
constexpr std::size_t compared_name_limit = 40;

// How far typed is from name, both without their leading dashes: 0 when
// typed begins name (an abbreviation), else the count of single-byte
// insertions, deletions, changes and swaps of neighbours that make one the
// other.
static std::size_t distance_between_names(const char* typed, std::size_t typed_length, const char* name)
{
    const std::size_t name_length = std::strlen(name);
    if (typed_length <= name_length && std::strncmp(typed, name, typed_length) == 0) {
        return 0;
    }
    // Three rows of the table of distances between prefixes: the last two
    // and the one being filled.
    std::size_t rows[3][compared_name_limit + 1];
    for (std::size_t j = 0; j <= name_length; ++j) {
        rows[1][j] = j;
    }
    for (std::size_t i = 1; i <= typed_length; ++i) {
        std::size_t* const row = rows[(i + 1) % 3];
        const std::size_t* const above = rows[i % 3];
        const std::size_t* const two_above = rows[(i + 2) % 3];
        row[0] = i;
        for (std::size_t j = 1; j <= name_length; ++j) {
            const std::size_t change = above[j - 1] + (typed[i - 1] == name[j - 1] ? 0 : 1);
            std::size_t best = change;
            best = above[j] + 1 < best ? above[j] + 1 : best;
            best = row[j - 1] + 1 < best ? row[j - 1] + 1 : best;
            if (i > 1 && j > 1 && typed[i - 1] == name[j - 2] && typed[i - 2] == name[j - 1] &&
                two_above[j - 2] + 1 < best) {
                best = two_above[j - 2] + 1;
            }
            row[j] = best;
        }
    }
    return rows[(typed_length + 1) % 3][name_length];
}

// Writes, for an unknown option, the long options nearest to it ("--sigma",
// "--relative or --realisation") into hint (capacity bytes); empty where
// none is near: a name begun, or one a slip or two away (one more for every
// four bytes typed).
static void nearest_options(const char* argument, std::size_t name_length, char* hint, std::size_t capacity)
{
    hint[0] = '\0';
    std::size_t dashes = 0;
    while (dashes < 2 && dashes < name_length && argument[dashes] == '-') {
        ++dashes;
    }
    const char* const typed = argument + dashes;
    const std::size_t typed_length = name_length - dashes;
    if (typed_length == 0 || typed_length > compared_name_limit) {
        return;
    }
    // Only long names are offered: the short ones stand for two of them.
    const std::size_t too_far = 2 + typed_length / 4;
    std::size_t distances[option_count];
    std::size_t nearest = too_far;
    for (int i = 0; i < option_count; ++i) {
        const option_entry& entry = option_table[i];
        distances[i] = entry.name[1] == '-' ? distance_between_names(typed, typed_length, entry.name + 2) : too_far;
        nearest = distances[i] < nearest ? distances[i] : nearest;
    }
    if (nearest == too_far) {
        return;
    }
    // Each option once, by its first name at that distance.
    int chosen[option_count];
    int chosen_count = 0;
    bool named[option_unknown] = {};
    for (int i = 0; i < option_count; ++i) {
        if (distances[i] == nearest && !named[option_table[i].option]) {
            named[option_table[i].option] = true;
            chosen[chosen_count++] = i;
        }
    }
    std::size_t used = 0;
    for (int k = 0; k < chosen_count; ++k) {
        const char* const joint = k == 0 ? "" : k + 1 == chosen_count ? " or " : ", ";
        const int written = std::snprintf(hint + used, capacity - used, "%s%s", joint, option_table[chosen[k]].name);
        if (written < 0 || static_cast<std::size_t>(written) >= capacity - used) {
            return;
        }
        used += static_cast<std::size_t>(written);
    }
}

// The option that entered the layout mode, as messages name it.
static const char* layout_option_name()
{
    return batch_options.at2 ? "--format at2" : batch_options.series ? "--series" : "--noise-columns";
}

// The layout mode's options together: --series and --format at2 take every
// field as a value of one channel, so neither takes columns or a header,
// nor the other, and --format at2 skips its own four header lines; a name
// needs --header; lines of pairs mean nothing to the layout mode; the
// windows of realisation K's channels (of the last realisation asked for)
// must lie within the generator's period.
static bool layout_options_agree(const bool* given)
{
    const char* mode = layout_option_name();
    if (batch_options.at2 && given[option_series]) {
        report("--format at2: not with --series");
        return false;
    }
    if (batch_options.series && (given[option_noise_columns] || given[option_header])) {
        report("%s: not with %s", mode, given[option_noise_columns] ? "--noise-columns" : "--header");
        return false;
    }
    if (batch_options.at2 && given[option_skip_lines]) {
        report("--format at2: not with --skip-lines (the header is the first four lines)");
        return false;
    }
    const int channels = batch_options.noise_column_count;
    for (int i = 0; i < channels; ++i) {
        const noise_column_entry& column = batch_options.noise_columns[i];
        if (column.name != nullptr && !batch_options.header) {
            report("--noise-columns: \"%.*s\" is a name: give --header, or the column's number",
                   static_cast<int>(column.name_length), column.name);
            return false;
        }
    }
    if (batch_options.pairs_across_lines) {
        report("--pairs-across-lines: not with %s", mode);
        return false;
    }
    const std::int32_t k = batch_options.realisation_end;
    if (noise_window(k, channels, channels - 1) > last_realisation) {
        report("%s: %d with %d noise columns: the largest is %d (each realisation takes %d of the %d "
               "noise windows)", batch_options.many_realisations ? "--realisations" : "--realisation",
               static_cast<int>(k), channels, static_cast<int>((last_realisation + 1) / channels - 1), channels,
               static_cast<int>(last_realisation + 1));
        return false;
    }
    return true;
}

// --realisations with OUTPUT: a file of its own for each realisation, named
// by {K}, and not --realisation too.
static bool realisations_agree(const bool* given, const char* output)
{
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

command_line_outcome read_command_line(int argc, char** argv)
{
    batch_options = batch_options_data{};
    batch_options.digits = 8;
    bool given[option_unknown] = {};
    const char* operands[2] = {nullptr, nullptr};
    int operand_count = 0;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
#ifdef _WIN32
        // The help of Windows's own commands.
        if (!options_ended && std::strcmp(argument, "/?") == 0) {
            return command_line_help;
        }
#endif
        const bool is_option = !options_ended && argument[0] == '-' && argument[1] != '\0';
        if (!is_option) {
            if (operand_count == 2) {
                report("%s: one operand too many (INPUT and OUTPUT only)", argument);
                point_to_help();
                return command_line_refused;
            }
            operands[operand_count++] = argument;
            continue;
        }
        if (std::strcmp(argument, "--") == 0) {
            options_ended = true;
            continue;
        }
        const char* equals = std::strchr(argument, '=');
        const std::size_t name_length = equals != nullptr ? static_cast<std::size_t>(equals - argument)
                                                          : std::strlen(argument);
        const option_entry* entry = find_option(argument, name_length);
        if (entry == nullptr) {
            char hint[160];
            nearest_options(argument, name_length, hint, sizeof hint);
            if (hint[0] != '\0') {
                report("%.*s: unknown option; did you mean %s?", static_cast<int>(name_length), argument, hint);
            } else {
                report("%.*s: unknown option", static_cast<int>(name_length), argument);
            }
            point_to_help();
            return command_line_refused;
        }
        const char* value = nullptr;
        if (entry->takes_value) {
            if (equals != nullptr) {
                value = equals + 1;
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                report("%s: a value is required", entry->name);
                point_to_help();
                return command_line_refused;
            }
        } else if (equals != nullptr) {
            report("%s: takes no value", entry->name);
            point_to_help();
            return command_line_refused;
        }
        if (entry->option == option_help) {
            return command_line_help;
        }
        if (entry->option == option_version) {
            return command_line_version;
        }
        if (given[entry->option]) {
            report("%s: given twice", entry->name);
            point_to_help();
            return command_line_refused;
        }
        given[entry->option] = true;
        bool good = true;
        std::uint64_t count = 0;
        switch (entry->option) {
        case option_sigma:
            good = read_number_value(entry->name, value, &batch_options.sigma);
            batch_options.sigma_text = value;
            break;
        case option_relative:
            good = read_number_value(entry->name, value, &batch_options.relative_factor);
            batch_options.sigma_text = value;
            break;
        case option_realisation:
            good = read_count_value(value, last_realisation, &count);
            if (!good) {
                report("%s: \"%s\" is not a whole number from 0 to %d", entry->name, value,
                       static_cast<int>(last_realisation));
            }
            batch_options.realisation = static_cast<std::int32_t>(count);
            batch_options.realisation_end = batch_options.realisation;
            break;
        case option_skip_lines:
            good = read_count_value(value, skip_lines_limit, &batch_options.skip_lines);
            if (!good) {
                report("%s: \"%s\" is not a whole number of lines", entry->name, value);
            }
            break;
        case option_pairs_across_lines:
            batch_options.pairs_across_lines = true;
            break;
        case option_allow_empty:
            batch_options.allow_empty = true;
            break;
        case option_realisations:
            batch_options.many_realisations = true;
            good = read_realisation_range(entry->name, value);
            break;
        case option_noise_columns:
            batch_options.layout = true;
            good = read_noise_columns(entry->name, value);
            break;
        case option_series:
            batch_options.layout = true;
            batch_options.series = true;
            break;
        case option_format:
            good = std::strcmp(value, "at2") == 0;
            if (!good) {
                report("%s: \"%s\" is not a format (at2)", entry->name, value);
            }
            batch_options.layout = true;
            batch_options.series = true;
            batch_options.at2 = true;
            break;
        case option_header:
            batch_options.header = true;
            break;
        case option_delimiter:
            good = read_delimiter(entry->name, value);
            break;
        case option_digits:
            good = read_count_value(value, 17, &count) && count >= 1;
            if (!good) {
                report("%s: \"%s\" is not a whole number from 1 to 17", entry->name, value);
            }
            batch_options.digits = static_cast<int>(count);
            break;
        default:
            break;
        }
        if (!good) {
            point_to_help();
            return command_line_refused;
        }
    }
    if (!batch_options.layout) {
        // The options of the layout mode mean nothing without it.
        const option_name layout_only[] = {option_header, option_delimiter, option_digits};
        for (const option_name option : layout_only) {
            if (given[option]) {
                for (const option_entry& entry : option_table) {
                    if (entry.option == option) {
                        report("%s: only with --noise-columns%s", entry.name,
                               option == option_header ? "" : ", --series or --format at2");
                        break;
                    }
                }
                point_to_help();
                return command_line_refused;
            }
        }
    } else {
        if (batch_options.series && !given[option_noise_columns]) {
            batch_options.noise_column_count = 1;  // the one series
        }
        if (!layout_options_agree(given)) {
            point_to_help();
            return command_line_refused;
        }
        if (batch_options.at2) {
            batch_options.skip_lines = at2_header_lines;  // copied as skipped lines are
        }
    }
    const bool sigma_given = given[option_sigma];
    const bool relative_given = given[option_relative];
    if (sigma_given && relative_given) {
        report("--sigma and --relative: give one of them, not both");
    } else if (!sigma_given && !relative_given) {
        report("--sigma or --relative is required");
    } else if (operand_count < 2) {
        report(operand_count == 0 ? "INPUT and OUTPUT are missing" : "OUTPUT is missing");
    } else {
        batch_options.relative = relative_given;
        batch_options.input_name = operands[0];
        batch_options.output_name = operands[1];
        if (realisations_agree(given, operands[1])) {
            return command_line_run;
        }
    }
    point_to_help();
    return command_line_refused;
}
