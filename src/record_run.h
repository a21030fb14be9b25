// SPDX-License-Identifier: MIT
// A record's noisy copies from one reading, in any mode: the steps that
// brellum-batch's run and libbrellum's rewriting share, so that both write
// the same bytes and say the same words. The record is read into a
// record_run (the plain mode's points, into arrays the caller gives or the
// run's own, or the layout mode's reading); then each channel's standard
// deviation is settled, and for each realisation every channel's noise is
// made and the copy written to an output block. Every step that refuses
// gives the message brellum-batch reports (without its "brellum-batch: "),
// and the warnings of a realisation are kept for the caller to give.
//
// Everything the steps know is in the record_run, which its caller owns:
// several records may be copied at once, each with its own.
#ifndef BRELLUM_RECORD_RUN_H
#define BRELLUM_RECORD_RUN_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "input_mistake_words.h"
#include "layout_state.h"
#include "noise_steps.h"
#include "output_block.h"
#include "record_options.h"

// The noise asked for: brellum-batch's --sigma S, --relative F or --snr DB,
// and the first of its realisations, whose warnings alone are the ones that
// are the same for every realisation.
struct noise_request {
    bool relative;                   // sigma is F: each channel's is F times its root mean square
    double sigma;                    // S, or F (of --snr DB: snr_factor(DB))
    const char* sigma_text;          // S, F or DB as the caller gave it, for messages; nullptr: in 17 digits
    std::int64_t first_realisation;  // 0 to last_realisation, or to last_seeded_realisation when seeded
    bool snr;                        // sigma is F of --snr: each channel's is F times its standard deviation
    // Seeded noise (--seed S): channel j of realisation K draws from the
    // counter-based source of seed S (seeded_stream), whatever the count of
    // channels; otherwise from the classic noise's window K * C + j. --snr's
    // and --relative's scaling applies to it as to the classic noise.
    bool seeded;
    std::uint64_t seed;
};

enum record_warning_kind {
    warning_no_points,           // no points, where they may be missing
    warning_single_point,        // a single point has no spread
    warning_no_spread,           // the raw noise of a realisation has no spread over the points
    warning_sigma_zero,          // a standard deviation of 0 adds no noise
    warning_sigma_underflows,    // F times the root mean square underflows to 0
    warning_times_collide,       // two distinct times the plain mode writes as one text
    warning_values_unchanged,    // --keep-notation: half a channel's values or more come back as they were
};

struct record_warning {
    record_warning_kind kind;
    int channel;                 // from 0, or -1 for the record
    std::string message;         // as brellum-batch gives it, without "brellum-batch: "
};

// Where a mistake lies in a record read from bytes, for a caller that tells
// it otherwise than in words: its line, field (0 where none) and column,
// from 1 (0 where it has none).
struct record_mistake {
    bool found;
    bool layout;                       // a layout mistake (else the plain mode's)
    int kind;                          // input_mistake_kind or layout_mistake_kind, by layout
    std::uint64_t line;
    std::uint64_t field;
    std::uint64_t column;
    std::string message;
};

struct record_run {
    const record_options* options;      // the caller's, for as long as the run is used
    const noise_request* noise;         // likewise
    const advice_wording* wording;      // how advice names the options
    std::string name;                   // the record's name in messages
    // The plain mode's points, in arrays the caller gave or in the run's own
    // (on the heap, heap_array.h).
    double* time;
    double* amplitude;
    double* plain_noise;
    std::int32_t points;
    double* own_time = nullptr;
    double* own_amplitude = nullptr;
    double* own_noise = nullptr;
    // The layout mode's reading.
    layout_reading reading;
    // Per channel (the plain mode has one): its amplitudes, its noise, its
    // standard deviation, its largest finite amplitude, its name in messages.
    int channels;
    std::int32_t values;                // per channel
    const double* amplitudes[most_noise_columns];
    double* channel_noise[most_noise_columns];
    double* own_channel_noise[most_noise_columns] = {};  // the layout mode's, on the heap
    double sigma[most_noise_columns];
    double largest_amplitude[most_noise_columns];
    std::string channel_name[most_noise_columns];
    std::vector<record_warning> warnings;   // of the steps since the last was taken
};

// A run for the record called name, read and written by options, its noise
// by noise, its advice worded by wording; all must outlive the run.
void start_record_run(record_run* run, const record_options* options, const noise_request* noise,
                      const advice_wording* wording, const char* name);

// Frees what the run keeps on the heap: its own arrays, the layout
// reading's.
void end_record_run(record_run* run);

// The plain mode's points, read by the caller into time, amplitude (count
// of them), with noise its array for their noise.
void take_plain_points(record_run* run, double* time, double* amplitude, double* noise, std::int32_t count);

// The layout mode's channels, once run->reading has read the record, with
// an array for each one's noise. False where the memory for those cannot
// be had.
bool take_layout_channels(record_run* run);

enum record_read_outcome {
    record_read,
    record_mistaken,     // not a record the options read: *mistake says why
    record_no_memory,    // the memory for its points, values or noise cannot be had
};

// Reads the record [bytes, bytes + size) by the run's options into the
// run's own arrays or reading (the bytes must outlive the run), and takes
// its points or channels.
record_read_outcome read_record_bytes(record_run* run, const char* bytes, std::size_t size, record_mistake* mistake);

// A record without points: refused where points are due (false, with the
// message), else noted as a warning. In the plain mode, two distinct times
// whose lines would hold one text (absolute time stamps at eight digits)
// are noted as a warning, the first two alone. True for a record with
// points.
bool accept_points(record_run* run, std::string* message);

// Each channel's standard deviation, the same for every realisation: the
// noise request's, or F times the channel's root mean square (--relative)
// or its standard deviation (--snr); and its largest finite amplitude.
// False with the message where --relative or --snr gives none.
bool settle_record_sigmas(record_run* run, std::string* message);

// Before the first of the realisations first to last is written: where a
// standard deviation is so large that some realisation's noise might not
// be finite, every one is made and checked first. False with the message
// of the first that is not.
bool every_realisation_stays_finite(record_run* run, std::int64_t first, std::int64_t last, std::string* message);

// Every channel's noise of realisation k, with its warnings. False with the
// message where one would not be finite.
bool make_record_noise(record_run* run, std::int64_t k, std::string* message);

// With --keep-notation, after make_record_noise of realisation k: whether
// each noisy value fits its field in its notation; false with *misfit at
// the first that does not (misfit_mistake gives its message). True without
// the option. In the first realisation, a channel with noise of which half
// the values or more come back as they were (the noise lies below the
// last digit their notation keeps) is noted as a warning.
bool record_notation_fits(record_run* run, std::int64_t k, layout_misfit* misfit);

// The mistake of misfit in realisation k, placed in the record's bytes
// [bytes, bytes + size), as the run read them.
record_mistake misfit_mistake(const record_run* run, const layout_misfit& misfit, std::int64_t k, const char* bytes,
                              std::size_t size);

// Writes the noisy copy of the realisation whose noise was made last to
// out, and flushes out. False where the layout mode's file read again was
// not the file read first (errno 0, or that of a failed read).
bool write_record_copy(record_run* run, output_block* out);

// The most bytes the copy of a record of size bytes can take by options.
std::size_t record_copy_capacity(std::size_t size, const record_options& options);

#endif
