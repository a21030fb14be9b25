/* SPDX-License-Identifier: MIT */
/* A C program on the installed libbrellum, built through pkg-config: the
 * noisy record as brellum-batch writes it, or its message.
 *
 *     consumer_c INPUT OUTPUT sigma|relative VALUE REALISATION SKIP_LINES
 *
 * Reads INPUT into memory, reads the record from it, adds the noise of
 * realisation REALISATION at standard deviation VALUE (or VALUE times the
 * root mean square of the amplitudes) and writes the lines to OUTPUT. A
 * mistake's message goes to standard error after "consumer_c: ", and the
 * status is 65, as brellum-batch's; a warning is written as a line and
 * the status stays 0. */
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
    if (file == NULL) {
        return NULL;
    }
    for (;;) {
        if (used == capacity) {
            capacity = capacity == 0 ? 65536 : 2 * capacity;
            bytes = realloc(bytes, capacity);
            if (bytes == NULL) {
                fclose(file);
                return NULL;
            }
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

int main(int argc, char** argv)
{
    if (argc != 7) {
        fprintf(stderr, "usage: consumer_c INPUT OUTPUT sigma|relative VALUE REALISATION SKIP_LINES\n");
        return 64;
    }
    size_t size = 0;
    char* bytes = whole_file(argv[1], &size);
    if (bytes == NULL) {
        fprintf(stderr, "consumer_c: %s cannot be read\n", argv[1]);
        return 66;
    }
    brellum_read_options options = {strtoull(argv[6], NULL, 10), 0, 0};
    brellum_mistake mistake;
    double* time = NULL;
    double* amplitude = NULL;
    int64_t n = 0;
    int32_t status = brellum_read_allocated(bytes, size, argv[1], &options, &time, &amplitude, &n, &mistake);
    free(bytes);
    if (status == BRELLUM_ERROR_INPUT) {
        fprintf(stderr, "consumer_c: %s\n", mistake.message);
        return 65;
    }
    if (status != BRELLUM_OK) {
        fprintf(stderr, "consumer_c: %s\n", brellum_status_text(status));
        return 70;
    }
    double sigma = strtod(argv[4], NULL);
    if (strcmp(argv[3], "relative") == 0) {
        status = brellum_relative_sigma(amplitude, n, sigma, &sigma);
        if (status != BRELLUM_OK) {
            fprintf(stderr, "consumer_c: %s\n", brellum_status_text(status));
            return 65;
        }
    }
    status = brellum_add_noise(amplitude, n, sigma, atoi(argv[5]), amplitude);
    if (status < 0) {
        fprintf(stderr, "consumer_c: %s\n", brellum_status_text(status));
        return 70;
    }
    if (status > 0) {
        fprintf(stderr, "consumer_c: warning: %s\n", brellum_status_text(status));
    }
    size_t capacity = brellum_lines_text_capacity(n, 8);
    char* text = malloc(capacity + 1);
    size_t length = 0;
    status = text == NULL ? BRELLUM_ERROR_MEMORY : brellum_lines_text(time, amplitude, n, 8, text, capacity, &length);
    brellum_free(time);
    brellum_free(amplitude);
    FILE* output = fopen(argv[2], "wb");
    if (status != BRELLUM_OK || output == NULL || fwrite(text, 1, length, output) != length || fclose(output) != 0) {
        fprintf(stderr, "consumer_c: %s cannot be written\n", argv[2]);
        return 74;
    }
    free(text);
    return 0;
}
