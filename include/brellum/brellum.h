/* SPDX-License-Identifier: MIT */
/* libbrellum: brellum's noise and reading for other programs.
 *
 * The noise is the one brellum-batch adds, to the last bit: realisation K of
 * the noise for n points at standard deviation sigma is the same array on
 * every machine, whatever program asks for it. The reading is
 * brellum-batch's checked reading of a record, from bytes in memory; the
 * record calls (brellum_rewrite, brellum_rewrite_allocated,
 * brellum_rewrite_realisations, brellum_read_columns) take a record
 * compressed by gzip too, told by its first two bytes as brellum-batch
 * tells it, and read the text it holds (at most 2 GiB of it); brellum_read
 * and brellum_read_allocated read text alone (their capacity is counted
 * from the text's size).
 *
 * Every function works on the caller's arrays, keeps nothing between calls
 * and may be called from several threads at once. Every function but
 * brellum_version, brellum_status_text, brellum_read_capacity,
 * brellum_lines_text_capacity and brellum_free returns a status:
 * BRELLUM_OK (0), a warning (positive: the work is done, and there is
 * something to tell), or an error (negative: nothing is written but what
 * the function says).
 * brellum_status_text gives each its words. Nothing is thrown across this
 * interface, and nothing is written to any stream.
 *
 * Copyright the brellum developers. MIT licence. */
#ifndef BRELLUM_BRELLUM_H
#define BRELLUM_BRELLUM_H

#include <stddef.h>
#include <stdint.h>

/* The functions a shared library exports; everything else in it is hidden. */
#if defined(_WIN32) && defined(BRELLUM_BUILDING_LIBRARY)
#  define BRELLUM_API __declspec(dllexport)
#elif defined(_WIN32) && defined(BRELLUM_SHARED_LIBRARY)
#  define BRELLUM_API __declspec(dllimport)
#elif defined(_WIN32)
#  define BRELLUM_API
#elif defined(__GNUC__)
#  define BRELLUM_API __attribute__((visibility("default")))
#else
#  define BRELLUM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The most points a record, a noise or a text of lines has, as in the tools. */
#define BRELLUM_MAX_POINTS 5000000
/* The realisations of the noise: 0 (the dialogue tool's noise) to 428. */
#define BRELLUM_LAST_REALISATION 428
/* Seeded noise (brellum-batch --seed S, the brellum_seeded_ functions and
 * brellum_noise_options' seeded): the same quantised Gaussian noise, its
 * draws from the counter-based generator Philox4x64-10 keyed by the seed S
 * and the realisation K, in place of the classic noise's 32-bit generator,
 * so that it never runs out: realisations 0 to 4294967295 for any seed
 * from 0 to 2^64 - 1, any count of noise columns, and up to
 * BRELLUM_SEEDED_MAX_POINTS points (memory is the limit in practice: the
 * layout modes take about 26 bytes a value). Point i of channel j (the
 * noise column from 0; 0 for pairs and series) takes word i % 4 of the
 * block of the counter (i / 4, j, 0, 0) under the key (S, K), each word
 * of the counter and the key 64 bits: the magnitude draw is bits 49 to 63
 * of that word, the sign draw bits 34 to 48; everything after the draws is
 * the classic noise's. brellum-batch(1), SEEDED NOISE, gives it in a dozen
 * lines of NumPy. */
#define BRELLUM_LAST_SEEDED_REALISATION 4294967295u
#define BRELLUM_SEEDED_MAX_POINTS 2147483647
/* The longest text of one value with the tools' 8 digits, without a
 * terminating zero. */
#define BRELLUM_VALUE_TEXT_LIMIT 15
/* The longest text of one value with any count of digits (17 at most). */
#define BRELLUM_DIGITS_TEXT_LIMIT 24
/* The longest line of brellum_lines_text with 8 digits: two values, two
 * blanks, CR LF. */
#define BRELLUM_LINE_TEXT_LIMIT (2 * BRELLUM_VALUE_TEXT_LIMIT + 4)
/* The room brellum_mistake gives its message, terminating zero included: a
 * record's name as long as the longest path (4096 bytes) and the words. */
#define BRELLUM_MESSAGE_CAPACITY 4608

/* The statuses. */
enum {
    BRELLUM_OK = 0,
    /* The raw noise has no spread (a single point, or two points of equal
     * raw noise in a few realisations): the noise is 0.0 at every point and
     * the amplitudes are given back as they are, as brellum-batch writes
     * them, with its warning. */
    BRELLUM_WARNING_NO_SPREAD = 1,
    /* A null pointer where an array or a result is needed. */
    BRELLUM_ERROR_NULL = -1,
    /* A count of points below 0 or above BRELLUM_MAX_POINTS
     * (BRELLUM_SEEDED_MAX_POINTS for the brellum_seeded_ functions). */
    BRELLUM_ERROR_POINT_COUNT = -2,
    /* A realisation below 0 or above BRELLUM_LAST_REALISATION. */
    BRELLUM_ERROR_REALISATION = -3,
    /* A standard deviation or a relative factor that is not finite. */
    BRELLUM_ERROR_NOT_FINITE = -4,
    /* No points: a relative standard deviation of no amplitudes. (A record
     * without any where they are due is BRELLUM_ERROR_INPUT, its mistake
     * BRELLUM_MISTAKE_NO_POINTS.) */
    BRELLUM_ERROR_NO_POINTS = -5,
    /* The root mean square of the amplitudes is 0 or not finite, or the
     * relative factor times it is not finite. */
    BRELLUM_ERROR_ROOT_MEAN_SQUARE = -6,
    /* The bytes are not a record: the mistake says where and why. */
    BRELLUM_ERROR_INPUT = -7,
    /* The caller's arrays or text are too small for what is to be written. */
    BRELLUM_ERROR_TOO_SMALL = -8,
    /* A count of significant digits that the text of a value does not take. */
    BRELLUM_ERROR_DIGITS = -9,
    /* The memory for the arrays cannot be had. */
    BRELLUM_ERROR_MEMORY = -10,
    /* At this standard deviation a noise value, or its sum with a finite
     * amplitude, would not be finite (overflow): brellum-batch refuses it
     * too. brellum_largest_sigma gives the largest that is taken. */
    BRELLUM_ERROR_NOISE_NOT_FINITE = -11,
    /* An amplitude is not a number (NaN): brellum-batch reads none, and its
     * noisy value could only be written as a text that reads back as
     * another number. */
    BRELLUM_ERROR_NOT_A_NUMBER = -12,
    /* Options that brellum-batch would refuse on its command line (a column
     * named twice, --header without columns, ...): the report's message
     * says which. */
    BRELLUM_ERROR_OPTIONS = -13,
    /* The work is done, and the report holds warnings: the ones brellum-batch
     * gives on standard error (no points, no spread, a standard deviation of
     * 0). */
    BRELLUM_WARNINGS = 2,
    /* The standard deviation of the amplitudes that a signal-to-noise ratio
     * scales is 0 (they do not vary) or not finite, or 10^(-DB/20) times it
     * is not finite. */
    BRELLUM_ERROR_STANDARD_DEVIATION = -14
};

/* The kinds of mistake in a record, as brellum-batch(1) names them. */
enum {
    BRELLUM_MISTAKE_NONE = 0,
    BRELLUM_MISTAKE_NOT_A_NUMBER = 1,          /* text where a number is due */
    BRELLUM_MISTAKE_NUMBERS_RUN_TOGETHER = 2,  /* a number followed by other than white space */
    BRELLUM_MISTAKE_NUMBER_TOO_LONG = 3,       /* a number longer than 349 characters */
    BRELLUM_MISTAKE_TOO_MANY_POINTS = 4,       /* more than BRELLUM_MAX_POINTS points */
    BRELLUM_MISTAKE_LINE_NOT_A_PAIR = 5,       /* a line of another count of numbers than two */
    BRELLUM_MISTAKE_ODD_COUNT = 6,             /* the last time has no amplitude */
    BRELLUM_MISTAKE_NO_POINTS = 7,             /* no points, and they were not allowed to be missing */
    /* The layout modes' mistakes (brellum_rewrite and brellum_read_columns). */
    BRELLUM_MISTAKE_EMPTY_FIELD = 8,           /* a noise column's field is empty */
    BRELLUM_MISTAKE_QUOTE_NOT_CLOSED = 9,      /* a quoted field runs on to its line's end */
    BRELLUM_MISTAKE_FIELD_COUNT = 10,          /* a line with another count of fields than the first */
    BRELLUM_MISTAKE_COLUMN_OUT_OF_RANGE = 11,  /* a column number past the fields of the first line */
    BRELLUM_MISTAKE_NAME_NOT_FOUND = 12,       /* a column name not in the header */
    BRELLUM_MISTAKE_NAME_AMBIGUOUS = 13,       /* a column name on more than one column of the header */
    BRELLUM_MISTAKE_COLUMN_TWICE = 14,         /* two entries for one column */
    BRELLUM_MISTAKE_NO_HEADER = 15,            /* a header asked for, and no line holds anything */
    BRELLUM_MISTAKE_NO_NPTS = 16,              /* an .AT2 header without NPTS */
    BRELLUM_MISTAKE_NPTS_WITHOUT_COUNT = 17,   /* NPTS without its count */
    BRELLUM_MISTAKE_NPTS_DIFFERS = 18,         /* another count of values than NPTS */
    /* Not in the record but in what is asked of it: the standard deviation
     * (BRELLUM_ERROR_NOISE_NOT_FINITE, BRELLUM_ERROR_ROOT_MEAN_SQUARE,
     * BRELLUM_ERROR_STANDARD_DEVIATION) or the options
     * (BRELLUM_ERROR_OPTIONS); the report's message says what. */
    BRELLUM_MISTAKE_REQUEST = 19,
    /* A notation kept (keep_notation, or the AT2 mode without digits): a
     * noisy value's text, in the notation of the number it replaces, does
     * not fit that number's field (the number and the blanks before it, one
     * of them kept) and may not grow past it; line, field and column place
     * the number, the message gives the text and the width. */
    BRELLUM_MISTAKE_FIELD_TOO_NARROW = 20,
    /* A record compressed by gzip (the record calls): its line and column
     * are the place in the text it holds where the stream fails. */
    BRELLUM_MISTAKE_GZIP_CUT_SHORT = 21,       /* the stream ends before its end */
    BRELLUM_MISTAKE_GZIP_DAMAGED = 22,         /* its data or its check is wrong */
    BRELLUM_MISTAKE_GZIP_TOO_LARGE = 23,       /* it inflates to more than 2 GiB (no place) */
    /* header_lines N: a line taken for a units row under the names holds a
     * number in every noise column, as the record's first line of values
     * does (a record without a units row, read with one header line too
     * many); line places it, the message advises N - 1. */
    BRELLUM_MISTAKE_UNITS_ROW_OF_NUMBERS = 24
};

/* How a record is read: brellum-batch's --skip-lines, --pairs-across-lines
 * and --allow-empty. All zero is brellum-batch's reading without options. */
typedef struct brellum_read_options {
    uint64_t skip_lines;         /* lines skipped before reading (a header) */
    int32_t pairs_across_lines;  /* nonzero: a line may hold any count of numbers */
    int32_t allow_empty;         /* nonzero: a record without points is no mistake */
} brellum_read_options;

/* What is wrong with a record that is refused with BRELLUM_ERROR_INPUT. */
typedef struct brellum_mistake {
    int32_t kind;     /* BRELLUM_MISTAKE_... */
    uint64_t line;    /* from 1, lines ending at LF, CR LF or a lone CR; 0 for no points */
    uint64_t column;  /* in bytes, from 1; 0 for no points */
    /* brellum-batch's message, without its "brellum-batch: ", naming the
     * record as the caller named it; zero-terminated, and cut short only
     * where a name of thousands of bytes does not leave room for it. */
    char message[BRELLUM_MESSAGE_CAPACITY];
} brellum_mistake;

/* ------------------------------------------------------------ pairs */

/* The library's version, "1.3": the version of the tools it comes with. */
BRELLUM_API const char* brellum_version(void);

/* The words for a status ("no points", ...); "unknown status" for a value
 * that is none of them. Never null; the text lives as long as the program. */
BRELLUM_API const char* brellum_status_text(int32_t status);

/* The noise brellum-batch adds to n points (0 to BRELLUM_MAX_POINTS) at
 * standard deviation sigma (finite; negative gives the noise negated) in
 * realisation 0 to BRELLUM_LAST_REALISATION, written to noise[0 .. n - 1].
 * Its mean is 0 and its population standard deviation |sigma|, to the last
 * bits. Returns BRELLUM_OK, BRELLUM_WARNING_NO_SPREAD (noise all 0.0),
 * BRELLUM_ERROR_NOISE_NOT_FINITE (a sigma so large that the noise would
 * overflow; noise all 0.0), or BRELLUM_ERROR_POINT_COUNT, _REALISATION,
 * _NOT_FINITE or _NULL (noise null while n > 0), when nothing is
 * written. */
BRELLUM_API int32_t brellum_noise(int64_t n, double sigma, int32_t realisation, double* noise);

/* The noisy amplitudes: noisy[i] = amplitude[i] + the noise of point i,
 * exactly the amplitudes brellum-batch writes (an infinite amplitude stays
 * infinite). noisy may be amplitude itself, for
 * the noise added in place; no other overlap. Takes and refuses what
 * brellum_noise does (BRELLUM_ERROR_NOISE_NOT_FINITE also where a noisy
 * value from a finite amplitude would not be finite), BRELLUM_ERROR_NULL
 * for a null array while n > 0, and BRELLUM_ERROR_NOT_A_NUMBER for an
 * amplitude that is a NaN; on an error noisy is not written. */
BRELLUM_API int32_t brellum_add_noise(const double* amplitude, int64_t n, double sigma, int32_t realisation,
                                      double* noisy);

/* The standard deviation of the sign of sign (finite; negative gives the
 * noise negated) and of the largest magnitude at which the noise of n
 * points in realisation 0 to BRELLUM_LAST_REALISATION, and its sums with
 * the finite amplitude[0 .. n - 1] (amplitude null: the noise alone), are
 * all finite: brellum_noise and brellum_add_noise take it, and refuse
 * every one of that sign and a larger magnitude with
 * BRELLUM_ERROR_NOISE_NOT_FINITE. Written to *sigma; plus or minus the
 * largest finite double where none overflows (no spread, or one point).
 * Refuses what brellum_noise does, a NaN amplitude
 * (BRELLUM_ERROR_NOT_A_NUMBER), and BRELLUM_ERROR_MEMORY (it needs n
 * doubles of its own). */
BRELLUM_API int32_t brellum_largest_sigma(const double* amplitude, int64_t n, double sign, int32_t realisation,
                                          double* sigma);

/* Seeded noise: as brellum_noise, brellum_add_noise and
 * brellum_largest_sigma, the noise being that of channel (0 to 2^32 - 1)
 * in realisation 0 to BRELLUM_LAST_SEEDED_REALISATION of seed (0 to
 * 2^64 - 1): the noise brellum-batch --seed S --realisation K adds to
 * pairs or a series with channel 0, to the noise column LIST names j-th
 * (from 0) with channel j. n is 0 to BRELLUM_SEEDED_MAX_POINTS. The same
 * statuses, without BRELLUM_ERROR_REALISATION (every realisation is one).
 * A long noise is drawn on two threads where two processors may run it,
 * with the same values. */
BRELLUM_API int32_t brellum_seeded_noise(int64_t n, double sigma, uint64_t seed, uint32_t realisation,
                                         uint32_t channel, double* noise);
BRELLUM_API int32_t brellum_seeded_add_noise(const double* amplitude, int64_t n, double sigma, uint64_t seed,
                                             uint32_t realisation, uint32_t channel, double* noisy);
BRELLUM_API int32_t brellum_seeded_largest_sigma(const double* amplitude, int64_t n, double sign, uint64_t seed,
                                                 uint32_t realisation, uint32_t channel, double* sigma);

/* The standard deviation of brellum-batch's --relative F: factor times the
 * root mean square of amplitude[0 .. n - 1], in its order of operations,
 * written to *sigma. Refuses n = 0 (BRELLUM_ERROR_NO_POINTS), a factor that
 * is not finite (BRELLUM_ERROR_NOT_FINITE), a root mean square that is 0 or
 * not finite, or a product that is not finite
 * (BRELLUM_ERROR_ROOT_MEAN_SQUARE), besides _POINT_COUNT and _NULL; then
 * *sigma is not written. A product that underflows to 0 is no error. */
BRELLUM_API int32_t brellum_relative_sigma(const double* amplitude, int64_t n, double factor, double* sigma);

/* Why brellum_relative_sigma_reason found no standard deviation. */
enum {
    BRELLUM_RELATIVE_FOUND = 0,               /* it did: *sigma is set */
    BRELLUM_RELATIVE_ZEROS = 1,               /* every amplitude is 0 */
    BRELLUM_RELATIVE_SQUARES_UNDERFLOW = 2,   /* the square of every amplitude underflows to 0 */
    BRELLUM_RELATIVE_MEAN_UNDERFLOWS = 3,     /* the mean of the squares underflows to 0 */
    BRELLUM_RELATIVE_NOT_A_NUMBER = 4,        /* an amplitude is a NaN */
    BRELLUM_RELATIVE_INFINITE = 5,            /* an amplitude is infinite */
    BRELLUM_RELATIVE_SQUARES_OVERFLOW = 6,    /* the sum of the squares overflows */
    BRELLUM_RELATIVE_PRODUCT_OVERFLOWS = 7    /* the factor times the root mean square is not finite */
};

/* As brellum_relative_sigma, and where it gives
 * BRELLUM_ERROR_ROOT_MEAN_SQUARE, *reason (reason may be null) says why
 * (BRELLUM_RELATIVE_...), so that a program can tell its user what to do:
 * scale the record, or give a standard deviation. BRELLUM_RELATIVE_FOUND
 * with every other status. */
BRELLUM_API int32_t brellum_relative_sigma_reason(const double* amplitude, int64_t n, double factor, double* sigma,
                                                  int32_t* reason);

/* The factor of brellum-batch's --snr DB: the double nearest to the real
 * 10^(-db/20), ties to even, the same on every machine (the platform's pow
 * is not used), written to *factor. Refuses a db that is not finite, or
 * whose factor is not a finite double above 0 (db beyond about -6165 to
 * 6472), with BRELLUM_ERROR_NOT_FINITE, and a null factor. */
BRELLUM_API int32_t brellum_snr_factor(double db, double* factor);

/* Why brellum_snr_sigma found no standard deviation. */
enum {
    BRELLUM_SNR_FOUND = 0,               /* it did: *sigma is set */
    BRELLUM_SNR_EQUAL_VALUES = 1,        /* every amplitude is the same (a single one too): no variation */
    BRELLUM_SNR_SQUARES_UNDERFLOW = 2,   /* the standard deviation is below half the smallest denormal: 0 */
    BRELLUM_SNR_NOT_A_NUMBER = 3,        /* an amplitude is a NaN */
    BRELLUM_SNR_INFINITE = 4,            /* an amplitude is infinite */
    /* No longer given: since 1.4 the sums are exact, and the standard
     * deviation of finite amplitudes is finite. Kept for the programs
     * that name it. */
    BRELLUM_SNR_SUMS_OVERFLOW = 5,
    BRELLUM_SNR_PRODUCT_OVERFLOWS = 6    /* the factor times the standard deviation is not finite */
};

/* The standard deviation of brellum-batch's --snr DB: brellum_snr_factor(db)
 * times the standard deviation of amplitude[0 .. n - 1], the product
 * rounded once, written to *sigma. The standard deviation is the
 * population's, about the amplitudes' exact mean, and the double nearest
 * to its exact value, ties to even: the sums are made without rounding,
 * so an offset (gravity on an accelerometer) takes nothing from the
 * variation about it, and it is the same double on every machine. Refuses
 * n = 0 (BRELLUM_ERROR_NO_POINTS), a db whose factor brellum_snr_factor
 * refuses (BRELLUM_ERROR_NOT_FINITE), amplitudes without variation or
 * whose standard deviation is 0 or not finite, or whose product is not
 * finite (BRELLUM_ERROR_STANDARD_DEVIATION, with *reason saying why; reason
 * may be null), besides _POINT_COUNT and _NULL; then *sigma is not
 * written. A product that underflows to 0 is no error. */
BRELLUM_API int32_t brellum_snr_sigma(const double* amplitude, int64_t n, double db, double* sigma,
                                      int32_t* reason);

/* Enough room for the points of any record of size bytes: no record has
 * more (every number takes a byte, and a blank parts it from the next), and
 * never more than BRELLUM_MAX_POINTS. */
BRELLUM_API int64_t brellum_read_capacity(size_t size);

/* Reads the record [bytes, bytes + size) as brellum-batch reads its input
 * with options (null: none), into time[0 .. *count - 1] and
 * amplitude[0 .. *count - 1], arrays of capacity points each;
 * brellum_read_capacity(size) is always enough. name (null: "<bytes>") is
 * the record's name in the mistake's message. bytes may be null where size
 * is 0; mistake may be null. Returns BRELLUM_OK, or:
 * BRELLUM_ERROR_INPUT: *mistake says what and where (a record without
 *   points, unless options allow it, is BRELLUM_MISTAKE_NO_POINTS);
 *   the arrays hold the points read before it, *count of them (at most
 *   capacity);
 * BRELLUM_ERROR_TOO_SMALL: the record has more than capacity points: the
 *   point after the capacity-th is whole, so that arrays of
 *   brellum_read_capacity(size) read it on (where a mistake takes that
 *   point's place, the mistake is the outcome; a mistake further on is
 *   met by the reading with room enough);
 * BRELLUM_ERROR_NULL: time, amplitude or count null, or bytes null while
 *   size > 0.
 * A mistake's kind is BRELLUM_MISTAKE_NONE whenever the status is not
 * BRELLUM_ERROR_INPUT. */
BRELLUM_API int32_t brellum_read(const char* bytes, size_t size, const char* name,
                                 const brellum_read_options* options, double* time, double* amplitude,
                                 int64_t capacity, int64_t* count, brellum_mistake* mistake);

/* As brellum_read, into arrays the library allocates to the record's size:
 * *time and *amplitude are given back to brellum_free when no longer needed
 * (both null where the status is not BRELLUM_OK). Also returns
 * BRELLUM_ERROR_MEMORY. */
BRELLUM_API int32_t brellum_read_allocated(const char* bytes, size_t size, const char* name,
                                           const brellum_read_options* options, double** time,
                                           double** amplitude, int64_t* count, brellum_mistake* mistake);

/* Frees an array that brellum_read_allocated gave; null is ignored. */
BRELLUM_API void brellum_free(double* array);

/* The text of value as the tools write it, with digits significant digits
 * (1 to 17; 8 is the tools' count, brellum-batch --digits N the others) and
 * a three-digit exponent ("-1.2345678e-003" with 8): the first digit, a
 * point and the rest (no point for one digit), 'e', the exponent's sign and
 * three digits. The digits are the value's 17-digit form rounded half up at
 * digit digits + 1, so that 17 reads back as value exactly; zero is written
 * without a sign, infinities and NaNs as the tools write them whatever
 * digits. At most BRELLUM_VALUE_TEXT_LIMIT bytes for 8 digits or fewer,
 * digits + 7 for more (BRELLUM_DIGITS_TEXT_LIMIT for 17), then a
 * terminating zero: capacity must hold both, else BRELLUM_ERROR_TOO_SMALL.
 * The length, without the zero, is written to *length (length may be null).
 * Other digits give BRELLUM_ERROR_DIGITS. */
BRELLUM_API int32_t brellum_value_text(double value, int32_t digits, char* text, size_t capacity,
                                       size_t* length);

/* The bytes the tools write for the points time[i], value[i], i = 0 .. n - 1
 * (for brellum-batch's output, value is what brellum_add_noise gives): one
 * line per point, time, a blank, value, a blank, CR LF, with no terminating
 * zero. The time is written with the tools' 8 digits, the value with digits
 * (1 to 17), both as brellum_value_text writes them: with 8 the tools' own
 * lines, with N what brellum-batch --noise-columns 2 --digits N writes for a
 * file of such lines. The text takes at most
 * brellum_lines_text_capacity(n, digits) bytes (n * BRELLUM_LINE_TEXT_LIMIT
 * for 8 digits); its length is written to *length (length may be null).
 * Refuses digits outside 1 to 17 (BRELLUM_ERROR_DIGITS), n outside 0 to
 * BRELLUM_MAX_POINTS, null arrays while n > 0, and a capacity below the
 * most the lines can take (BRELLUM_ERROR_TOO_SMALL). */
BRELLUM_API int32_t brellum_lines_text(const double* time, const double* value, int64_t n, int32_t digits,
                                       char* text, size_t capacity, size_t* length);

/* The room brellum_lines_text needs for n points (0 for n outside 0 to
 * BRELLUM_MAX_POINTS or digits it does not take). */
BRELLUM_API size_t brellum_lines_text_capacity(int64_t n, int32_t digits);

/* Where the times written with time_digits significant digits (1 to 17)
 * first lose a difference: the smallest i with time[i] != time[i + 1] whose
 * texts are the same (absolute time stamps of ten digits written with 8),
 * to *first; -1 where none. brellum-batch's plain mode writes its times
 * with 8 and warns so. Refuses what brellum_lines_text refuses. */
BRELLUM_API int32_t brellum_time_collision(const double* time, int64_t n, int32_t time_digits, int64_t* first);

/* As brellum_lines_text, the times written with time_digits significant
 * digits (1 to 17) too: with 8 and 8, the tools' own lines. */
BRELLUM_API int32_t brellum_lines_text_digits(const double* time, const double* value, int64_t n, int32_t time_digits,
                                              int32_t digits, char* text, size_t capacity, size_t* length);

/* The room brellum_lines_text_digits needs for n points (0 for n outside 0
 * to BRELLUM_MAX_POINTS or digits it does not take). */
BRELLUM_API size_t brellum_lines_text_digits_capacity(int64_t n, int32_t time_digits, int32_t digits);

/* ------------------------------------------------------------ any mode */

/* brellum-batch's modes: pairs of time and amplitude (its plain mode),
 * noise columns (--noise-columns), one series (--series), a PEER .AT2
 * record (--format at2). */
enum {
    BRELLUM_MODE_PAIRS = 0,
    BRELLUM_MODE_COLUMNS = 1,
    BRELLUM_MODE_SERIES = 2,
    BRELLUM_MODE_AT2 = 3
};

/* The most noise columns a record takes, and the most warnings a call gives
 * (one for each column, and one for the record). */
#define BRELLUM_MOST_COLUMNS 16
#define BRELLUM_WARNING_LIMIT (BRELLUM_MOST_COLUMNS + 1)

/* How a message's advice names what to give: brellum-batch's options
 * (--skip-lines 1) or the Python package's keywords (skip_lines=1). */
enum {
    BRELLUM_ADVICE_BATCH = 0,
    BRELLUM_ADVICE_PYTHON = 1
};

/* An entry of --noise-columns: a column's number from 1, or (number 0) its
 * name in the header line. */
typedef struct brellum_column {
    uint64_t number;
    const char* name;  /* zero-terminated; null for a number */
} brellum_column;

/* How a record is read and written: brellum-batch's options for it.
 * brellum_record_options_default fills in its defaults (the pairs mode,
 * digits not given) and its size, which tells the library how much of the struct
 * the caller's header knows: later versions may add fields at its end. */
typedef struct brellum_record_options {
    size_t size;                   /* sizeof(brellum_record_options) */
    int32_t mode;                  /* BRELLUM_MODE_... */
    uint64_t skip_lines;           /* --skip-lines N */
    int32_t pairs_across_lines;    /* --pairs-across-lines (the pairs mode) */
    int32_t allow_empty;           /* --allow-empty */
    int32_t column_count;          /* --noise-columns: 1 to BRELLUM_MOST_COLUMNS entries (columns mode) */
    brellum_column columns[BRELLUM_MOST_COLUMNS];
    int32_t header;                /* --header (columns mode) */
    char delimiter;                /* --delimiter D: ',', ';' or '\t'; 0 for runs of white space */
    int32_t digits;                /* --digits N, 1 to 17 (layout modes); 0 for none given: 8, and in the
                                    * AT2 mode each value in its own notation, as keep_notation writes it */
    int32_t advice;                /* BRELLUM_ADVICE_... */
    int32_t decimal_comma;         /* --decimal-comma: ',' is the noise fields' decimal point, as read and
                                    * as written (layout modes; not with the delimiter ',') */
    uint64_t header_lines;         /* --header-lines N (columns mode): the names, then N - 1 lines that hold
                                    * anything, copied (units); 0 for none, or header's one line */
    int32_t keep_notation;         /* --keep-notation: each noisy value in the notation of the number it
                                    * replaces, in its width where it may not grow (brellum-batch(1),
                                    * LAYOUTS) (layout modes; digits stays 0, or 8) */
} brellum_record_options;

/* The noise asked for: --sigma S, --relative F or --snr DB, --realisation
 * K and --seed S. brellum_noise_options_default fills in its defaults and
 * its size. A struct of 1.2's size (its fields up to realisation, and the
 * padding after it) asks for neither snr nor seeded noise: those fields are
 * read only from a struct larger than that. */
typedef struct brellum_noise_options {
    size_t size;                   /* sizeof(brellum_noise_options) */
    int32_t relative;              /* nonzero: sigma is F, each channel's standard deviation F times its root mean square */
    double sigma;                  /* S, F or DB; finite */
    const char* sigma_text;        /* S, F or DB as the user wrote it, for messages; null: written in 17 digits */
    int32_t realisation;           /* K, 0 to BRELLUM_LAST_REALISATION; 0 with seeded noise */
    /* nonzero (not with relative): sigma is DB, a signal-to-noise ratio in
     * decibels; each channel's standard deviation is brellum_snr_factor(DB)
     * times the standard deviation of its amplitudes (brellum_snr_sigma) */
    int32_t snr;
    /* Seeded noise (--seed S): nonzero seeded takes the noise of seed in
     * place of the classic noise, in realisation seeded_realisation (0 to
     * BRELLUM_LAST_SEEDED_REALISATION; realisation must then be 0), with
     * any count of noise columns and up to BRELLUM_SEEDED_MAX_POINTS values
     * a column in the layout modes (the pairs mode keeps
     * BRELLUM_MAX_POINTS). relative's and snr's scaling applies to it. */
    int32_t seeded;
    uint64_t seed;
    uint32_t seeded_realisation;
} brellum_noise_options;

/* The warnings brellum-batch gives. */
enum {
    BRELLUM_NOTE_NO_POINTS = 1,          /* no points, where they may be missing */
    BRELLUM_NOTE_SINGLE_POINT = 2,       /* a single point has no spread */
    BRELLUM_NOTE_NO_SPREAD = 3,          /* the raw noise of the realisation has no spread */
    BRELLUM_NOTE_SIGMA_ZERO = 4,         /* a standard deviation of 0 adds no noise */
    BRELLUM_NOTE_SIGMA_UNDERFLOWS = 5,   /* F times the root mean square (or standard deviation) underflows to 0 */
    BRELLUM_NOTE_TIMES_COLLIDE = 6,      /* the pairs mode writes two distinct times as one text */
    /* kept notation (keep_notation, or the AT2 mode without digits): half a
     * channel's values or more come back as they were, the noise below the
     * last digit their notation keeps; given for the first realisation,
     * with the count and the advice of digits */
    BRELLUM_NOTE_VALUES_UNCHANGED = 7
};

typedef struct brellum_warning {
    int32_t kind;                  /* BRELLUM_NOTE_... */
    int32_t channel;               /* the noise column from 0, or -1 for the record */
    char message[BRELLUM_MESSAGE_CAPACITY];  /* brellum-batch's, without "brellum-batch: " */
} brellum_warning;

/* What a call found: a mistake, or what it refused, and the warnings.
 * Its size is set by the caller: sizeof(brellum_report). */
typedef struct brellum_report {
    size_t size;
    int32_t kind;                  /* BRELLUM_MISTAKE_...; BRELLUM_MISTAKE_NONE without one */
    uint64_t line;                 /* from 1; 0 where the mistake has no place */
    uint64_t field;                /* from 1 in the layout modes; 0 where none */
    uint64_t column;               /* in bytes from 1; 0 where none */
    /* brellum-batch's message, without "brellum-batch: ", naming the record
     * as the caller named it, its advice worded by the options' advice. */
    char message[BRELLUM_MESSAGE_CAPACITY];
    int32_t warning_count;
    brellum_warning warnings[BRELLUM_WARNING_LIMIT];
} brellum_report;

BRELLUM_API void brellum_record_options_default(brellum_record_options* options);
BRELLUM_API void brellum_noise_options_default(brellum_noise_options* options);

/* The most bytes brellum_rewrite writes for a record of size bytes read by
 * options (null: the defaults). */
BRELLUM_API size_t brellum_rewrite_capacity(size_t size, const brellum_record_options* options);

/* The bytes brellum-batch writes for the record [bytes, bytes + size),
 * named name (null: "<bytes>") in messages, read by options and given the
 * noise of noise (either null: the defaults), written to out (capacity
 * bytes; brellum_rewrite_capacity is always enough, for a record in text;
 * a compressed record's copy is its text's), their length to *length.
 * report may be null. Returns BRELLUM_OK or BRELLUM_WARNINGS (the report
 * holds them), or:
 * BRELLUM_ERROR_INPUT: the report says what and where;
 * BRELLUM_ERROR_OPTIONS, BRELLUM_ERROR_ROOT_MEAN_SQUARE,
 *   BRELLUM_ERROR_STANDARD_DEVIATION, BRELLUM_ERROR_NOISE_NOT_FINITE: the
 *   report's message says why, as brellum-batch says it;
 * BRELLUM_ERROR_NOT_FINITE, BRELLUM_ERROR_REALISATION, BRELLUM_ERROR_DIGITS:
 *   a value out of its range;
 * BRELLUM_ERROR_TOO_SMALL: capacity is less than the copy takes;
 * BRELLUM_ERROR_NULL, BRELLUM_ERROR_MEMORY.
 * Nothing is kept between calls; calls from several threads run at once. */
BRELLUM_API int32_t brellum_rewrite(const char* bytes, size_t size, const char* name,
                                    const brellum_record_options* options, const brellum_noise_options* noise,
                                    char* out, size_t capacity, size_t* length, brellum_report* report);

/* As brellum_rewrite, into memory the library allocates to the copy's
 * length: *out is given back to brellum_free_text (null where the status is
 * an error). */
BRELLUM_API int32_t brellum_rewrite_allocated(const char* bytes, size_t size, const char* name,
                                              const brellum_record_options* options,
                                              const brellum_noise_options* noise, char** out, size_t* length,
                                              brellum_report* report);

/* Frees a text that brellum_rewrite_allocated or brellum_read_columns gave;
 * null is ignored. */
BRELLUM_API void brellum_free_text(char* text);

/* Takes a piece of the copy of realisation K: the pieces of one
 * realisation come in order, then a call with length 0 ends it. A nonzero
 * result stops the rewriting, which then returns it. */
typedef int32_t (*brellum_copy_sink)(void* context, int32_t realisation, const char* bytes, size_t length);

/* brellum-batch's --realisations A-B from one reading: the copies of
 * realisations noise->realisation (A) to last (B), each given to sink in
 * pieces as it is written, in order. A standard deviation whose noise
 * would not be finite in any of them is refused before the first; with
 * keep_notation, a realisation with a noisy value that does not fit its
 * field (BRELLUM_MISTAKE_FIELD_TOO_NARROW) is refused before any of its
 * pieces, after those of the realisations before it. The
 * report holds the warnings of all of them, as brellum-batch gives them.
 * Returns as brellum_rewrite, or the sink's nonzero result. */
BRELLUM_API int32_t brellum_rewrite_realisations(const char* bytes, size_t size, const char* name,
                                                 const brellum_record_options* options,
                                                 const brellum_noise_options* noise, int32_t last,
                                                 brellum_copy_sink sink, void* context, brellum_report* report);

/* Takes a piece of the copy of a realisation, as brellum_copy_sink does,
 * the realisation's number as a 64-bit integer (seeded noise's reach
 * 4294967295). */
typedef int32_t (*brellum_wide_copy_sink)(void* context, int64_t realisation, const char* bytes, size_t length);

/* As brellum_rewrite_realisations, for either family: the copies of the
 * realisations from noise's first (realisation, or seeded_realisation for
 * seeded noise) to last (at most BRELLUM_LAST_REALISATION, or
 * BRELLUM_LAST_SEEDED_REALISATION), each given to sink. */
BRELLUM_API int32_t brellum_rewrite_realisation_range(const char* bytes, size_t size, const char* name,
                                                      const brellum_record_options* options,
                                                      const brellum_noise_options* noise, int64_t last,
                                                      brellum_wide_copy_sink sink, void* context,
                                                      brellum_report* report);

/* The values of the record's noise columns without noise, read as
 * brellum_rewrite reads them: *values (allocated, given back to
 * brellum_free) holds *channels columns of *count values each, one after
 * the other, in the order the options name them (the pairs mode: the
 * amplitudes; a series or an .AT2 record: its values); *labels (allocated,
 * given back to brellum_free_text) their words, each ended by a zero byte:
 * "column 3 (acc y)", the column as a number and the header's name where
 * there is one; "" in the pairs, series and AT2 modes. time (may be null)
 * receives, in the pairs mode alone, the times (allocated, given back to
 * brellum_free; null in the other modes). Returns as brellum_rewrite,
 * without the noise's statuses and without warnings: those of a copy (no
 * points to change, times written as one) concern what is written. */
BRELLUM_API int32_t brellum_read_columns(const char* bytes, size_t size, const char* name,
                                         const brellum_record_options* options, double** time, double** values,
                                         int64_t* count, int32_t* channels, char** labels, brellum_report* report);

#ifdef __cplusplus
}
#endif

#endif
