/* SPDX-License-Identifier: MIT */
/* A C program on the installed libbrellum: brellum-batch's record modes
 * through brellum_rewrite_allocated, as a C program would call it.
 *
 *     rewrite_consumer [OPTION...] INPUT OUTPUT
 *
 * takes brellum-batch's options for a record (--sigma S, --relative F,
 * --snr DB, --realisation K, --skip-lines N, --pairs-across-lines, --allow-empty,
 * --noise-columns LIST, --header, --delimiter D, --digits N, --series,
 * --format at2, --header-lines N, --decimal-comma, --keep-notation), each
 * value as the next word, reads INPUT into memory (a record compressed by
 * gzip too) and writes the copy to OUTPUT. Warnings and mistakes go to standard error
 * after "rewrite_consumer: ", as brellum-batch writes them; a mistake ends
 * with status 65, a refused option with 64. */
#include <brellum/brellum.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* program = "rewrite_consumer";

static char* whole_file(const char* name, size_t* size)
{
    FILE* file = fopen(name, "rb");
    char* bytes = NULL;
    size_t used = 0;
    size_t capacity = 0;
    if (file == NULL) {
        return NULL;
    }
    for (;;) {
        if (used == capacity) {
            char* larger;
            capacity = capacity == 0 ? 65536 : 2 * capacity;
            larger = realloc(bytes, capacity);
            if (larger == NULL) {
                free(bytes);
                fclose(file);
                return NULL;
            }
            bytes = larger;
        }
        size_t got = fread(bytes + used, 1, capacity - used, file);
        if (got == 0) {
            break;
        }
        used += got;
    }
    fclose(file);
    *size = used;
    return bytes;
}

static int refuse_usage(const char* what)
{
    fprintf(stderr, "%s: %s\n", program, what);
    return 64;
}

/* LIST's entries: a number where the entry is all digits, else a name.
 * The names point into list, which is cut at its commas. */
static int take_columns(char* list, brellum_record_options* options)
{
    char* entry = list;
    options->mode = BRELLUM_MODE_COLUMNS;
    options->column_count = 0;
    for (;;) {
        char* comma = strchr(entry, ',');
        size_t digits = strspn(entry, "0123456789");
        if (comma != NULL) {
            *comma = '\0';
        }
        if (options->column_count == BRELLUM_MOST_COLUMNS) {
            return 0;
        }
        brellum_column* column = &options->columns[options->column_count++];
        if (digits > 0 && entry[digits] == '\0') {
            column->number = strtoull(entry, NULL, 10);
            column->name = NULL;
        } else {
            column->number = 0;
            column->name = entry;
        }
        if (comma == NULL) {
            return 1;
        }
        entry = comma + 1;
    }
}

int main(int argc, char** argv)
{
    brellum_record_options options;
    brellum_noise_options noise;
    brellum_report report;
    int at = 1;
    brellum_record_options_default(&options);
    brellum_noise_options_default(&noise);
    for (; at + 2 < argc; ++at) {
        const char* option = argv[at];
        char* value = argv[at + 1];
        if (strcmp(option, "--pairs-across-lines") == 0) {
            options.pairs_across_lines = 1;
        } else if (strcmp(option, "--allow-empty") == 0) {
            options.allow_empty = 1;
        } else if (strcmp(option, "--header") == 0) {
            options.header = 1;
        } else if (strcmp(option, "--series") == 0) {
            options.mode = BRELLUM_MODE_SERIES;
        } else if (strcmp(option, "--decimal-comma") == 0) {
            options.decimal_comma = 1;
        } else if (strcmp(option, "--keep-notation") == 0) {
            options.keep_notation = 1;
        } else if (strcmp(option, "--header-lines") == 0) {
            options.header_lines = strtoull(value, NULL, 10);
            ++at;
        } else if (strcmp(option, "--sigma") == 0 || strcmp(option, "--relative") == 0 ||
                   strcmp(option, "--snr") == 0) {
            noise.relative = option[2] == 'r';
            noise.snr = option[3] == 'n';
            noise.sigma = strtod(value, NULL);
            noise.sigma_text = value;
            ++at;
        } else if (strcmp(option, "--realisation") == 0) {
            noise.realisation = atoi(value);
            ++at;
        } else if (strcmp(option, "--skip-lines") == 0) {
            options.skip_lines = strtoull(value, NULL, 10);
            ++at;
        } else if (strcmp(option, "--digits") == 0) {
            options.digits = atoi(value);
            ++at;
        } else if (strcmp(option, "--delimiter") == 0) {
            options.delimiter = strcmp(value, "tab") == 0 ? '\t' : value[0];
            ++at;
        } else if (strcmp(option, "--format") == 0 && strcmp(value, "at2") == 0) {
            options.mode = BRELLUM_MODE_AT2;
            ++at;
        } else if (strcmp(option, "--noise-columns") == 0) {
            if (!take_columns(value, &options)) {
                return refuse_usage("too many columns");
            }
            ++at;
        } else {
            return refuse_usage(option);
        }
    }
    if (at + 2 != argc) {
        return refuse_usage("usage: rewrite_consumer [OPTION...] INPUT OUTPUT");
    }
    const char* input = argv[at];
    const char* output = argv[at + 1];
    size_t size = 0;
    char* bytes = whole_file(input, &size);
    if (bytes == NULL) {
        fprintf(stderr, "%s: %s: cannot be read\n", program, input);
        return 66;
    }
    char* copy = NULL;
    size_t length = 0;
    memset(&report, 0, sizeof report);
    report.size = sizeof report;
    int32_t status = brellum_rewrite_allocated(bytes, size, input, &options, &noise, &copy, &length, &report);
    free(bytes);
    for (int32_t i = 0; i < report.warning_count; ++i) {
        fprintf(stderr, "%s: %s\n", program, report.warnings[i].message);
    }
    if (status < 0) {
        fprintf(stderr, "%s: %s\n", program, report.message);
        return status == BRELLUM_ERROR_OPTIONS ? 64 : 65;
    }
    FILE* file = fopen(output, "wb");
    int written = file != NULL && fwrite(copy, 1, length, file) == length;
    written = file != NULL && fclose(file) == 0 && written;
    brellum_free_text(copy);
    if (!written) {
        fprintf(stderr, "%s: %s: cannot be written\n", program, output);
        return 73;
    }
    return 0;
}
