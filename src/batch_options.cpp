// SPDX-License-Identifier: MIT
#include "batch_options.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "number_scan.h"

batch_options_data batch_options;
std::FILE* batch_message_stream = stderr;

void report(const char* format, ...)
{
    std::fputs("brellum-batch: ", batch_message_stream);
    std::va_list arguments;
    va_start(arguments, format);
    std::vfprintf(batch_message_stream, format, arguments);
    va_end(arguments);
    std::fputc('\n', batch_message_stream);
}

void point_to_help()
{
    std::fputs("Try 'brellum-batch --help' for more information.\n", batch_message_stream);
}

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

enum option_name { option_sigma, option_relative, option_realisation, option_skip_lines,
                   option_pairs_across_lines, option_help, option_version, option_unknown };

struct option_entry {
    const char* name;
    option_name option;
    bool takes_value;
};

static const option_entry option_table[] = {
    {"--sigma", option_sigma, true},
    {"--relative", option_relative, true},
    {"--realisation", option_realisation, true},
    {"--realization", option_realisation, true},
    {"--skip-lines", option_skip_lines, true},
    {"--pairs-across-lines", option_pairs_across_lines, false},
    {"--help", option_help, false},
    {"--version", option_version, false},
};

static const option_entry* find_option(const char* argument, std::size_t name_length)
{
    for (const option_entry& entry : option_table) {
        if (std::strlen(entry.name) == name_length && std::strncmp(entry.name, argument, name_length) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

command_line_outcome read_command_line(int argc, char** argv)
{
    batch_options = batch_options_data{false, 0.0, 0.0, 0, 0, false, nullptr, nullptr};
    bool given[option_unknown] = {};
    const char* operands[2] = {nullptr, nullptr};
    int operand_count = 0;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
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
        const option_entry* entry = argument[1] == '-' ? find_option(argument, name_length) : nullptr;
        if (entry == nullptr) {
            report("%.*s: unknown option", static_cast<int>(name_length), argument);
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
            break;
        case option_relative:
            good = read_number_value(entry->name, value, &batch_options.relative_factor);
            break;
        case option_realisation:
            good = read_count_value(value, last_realisation, &count);
            if (!good) {
                report("%s: \"%s\" is not a whole number from 0 to %d", entry->name, value,
                       static_cast<int>(last_realisation));
            }
            batch_options.realisation = static_cast<std::int32_t>(count);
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
        default:
            break;
        }
        if (!good) {
            point_to_help();
            return command_line_refused;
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
        return command_line_run;
    }
    point_to_help();
    return command_line_refused;
}
