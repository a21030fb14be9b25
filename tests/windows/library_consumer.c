/* SPDX-License-Identifier: MIT */
/* A Windows program on libbrellum's DLL, built with mingw's gcc as the
 * zips' README says: the noisy record as brellum-batch.exe writes it, or
 * its message.
 *
 *     library_consumer pairs INPUT OUTPUT SIGMA REALISATION
 *     library_consumer columns INPUT OUTPUT RELATIVE REALISATION COLUMN...
 *
 * pairs goes the way of brellum(3)'s example (brellum_read_allocated,
 * brellum_add_noise, brellum_lines_text): brellum-batch.exe --sigma SIGMA
 * --realisation REALISATION. columns rewrites a CSV file with a header
 * through brellum_rewrite_allocated, each COLUMN a number or a name of the
 * header: brellum-batch.exe --header --delimiter , --relative RELATIVE
 * --realisation REALISATION --noise-columns COLUMN,... Both hand structs,
 * strings and memory across the DLL's border. A mistake's message goes to
 * standard error after "library_consumer: " with status 65, as
 * brellum-batch's after "brellum-batch: ". */
#include <brellum/brellum.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char* whole_file(const char* name, size_t* size)
{
    FILE* file = fopen(name, "rb");
    char* bytes = NULL;
    size_t used = 0;
    size_t capacity = 0;
    size_t got = 0;
    if (file == NULL) {
        return NULL;
    }
    do {
        if (used == capacity) {
            char* grown = realloc(bytes, capacity == 0 ? 65536 : 2 * capacity);
            if (grown == NULL) {
                free(bytes);
                fclose(file);
                return NULL;
            }
            bytes = grown;
            capacity = capacity == 0 ? 65536 : 2 * capacity;
        }
        got = fread(bytes + used, 1, capacity - used, file);
        used += got;
    } while (got > 0);
    fclose(file);
    *size = used;
    return bytes;
}

static int write_file(const char* name, const char* text, size_t length)
{
    FILE* output = fopen(name, "wb");
    if (output == NULL || fwrite(text, 1, length, output) != length || fclose(output) != 0) {
        fprintf(stderr, "library_consumer: %s cannot be written\n", name);
        return 74;
    }
    return 0;
}

static int pairs(const char* bytes, size_t size, const char* name, const char* output, double sigma,
                 int32_t realisation)
{
    brellum_mistake mistake;
    double* time = NULL;
    double* amplitude = NULL;
    int64_t n = 0;
    int32_t status = brellum_read_allocated(bytes, size, name, NULL, &time, &amplitude, &n, &mistake);
    if (status == BRELLUM_ERROR_INPUT) {
        fprintf(stderr, "library_consumer: %s\n", mistake.message);
        return 65;
    }
    if (status == BRELLUM_OK) {
        status = brellum_add_noise(amplitude, n, sigma, realisation, amplitude);
    }
    size_t capacity = brellum_lines_text_capacity(n, 8);
    char* text = status < 0 ? NULL : malloc(capacity);
    size_t length = 0;
    if (text != NULL) {
        status = brellum_lines_text(time, amplitude, n, 8, text, capacity, &length);
    }
    brellum_free(time);
    brellum_free(amplitude);
    if (text == NULL || status != BRELLUM_OK) {
        fprintf(stderr, "library_consumer: %s\n", brellum_status_text(status));
        free(text);
        return 70;
    }
    int written = write_file(output, text, length);
    free(text);
    return written;
}

static int columns(const char* bytes, size_t size, const char* name, const char* output, double relative,
                   int32_t realisation, int count, char** entries)
{
    brellum_record_options options;
    brellum_noise_options noise;
    brellum_record_options_default(&options);
    brellum_noise_options_default(&noise);
    options.mode = BRELLUM_MODE_COLUMNS;
    options.header = 1;
    options.delimiter = ',';
    options.column_count = count;
    for (int i = 0; i < count && i < BRELLUM_MOST_COLUMNS; ++i) {
        const char* entry = entries[i];
        int number = entry[0] != '\0' && strspn(entry, "0123456789") == strlen(entry);
        options.columns[i].number = number ? strtoull(entry, NULL, 10) : 0;
        options.columns[i].name = number ? NULL : entry;
    }
    noise.relative = 1;
    noise.sigma = relative;
    noise.realisation = realisation;
    brellum_report report;
    report.size = sizeof report;
    char* text = NULL;
    size_t length = 0;
    int32_t status = brellum_rewrite_allocated(bytes, size, name, &options, &noise, &text, &length, &report);
    if (status < 0) {
        fprintf(stderr, "library_consumer: %s\n", report.message[0] != '\0' ? report.message
                                                                             : brellum_status_text(status));
        return status == BRELLUM_ERROR_INPUT ? 65 : 70;
    }
    for (int i = 0; i < report.warning_count; ++i) {
        fprintf(stderr, "library_consumer: %s\n", report.warnings[i].message);
    }
    int written = write_file(output, text, length);
    brellum_free_text(text);
    return written;
}

int main(int argc, char** argv)
{
    int is_pairs = argc == 6 && strcmp(argv[1], "pairs") == 0;
    int is_columns = argc >= 7 && strcmp(argv[1], "columns") == 0;
    if (!is_pairs && !is_columns) {
        fprintf(stderr, "usage: library_consumer pairs INPUT OUTPUT SIGMA REALISATION\n"
                        "       library_consumer columns INPUT OUTPUT RELATIVE REALISATION COLUMN...\n");
        return 64;
    }
    size_t size = 0;
    char* bytes = whole_file(argv[2], &size);
    if (bytes == NULL) {
        fprintf(stderr, "library_consumer: %s cannot be read\n", argv[2]);
        return 66;
    }
    double value = strtod(argv[4], NULL);
    int32_t realisation = (int32_t)atoi(argv[5]);
    int status = is_pairs ? pairs(bytes, size, argv[2], argv[3], value, realisation)
                          : columns(bytes, size, argv[2], argv[3], value, realisation, argc - 6, argv + 6);
    free(bytes);
    return status;
}
