// SPDX-License-Identifier: MIT
// Fuzz target: brellum-batch's command line and its checked reading. The
// input is a command line, its arguments separated by zero bytes and ended
// by two, followed by the bytes of INPUT (no two zero bytes: all of it is
// INPUT, with the command line "--sigma 1 in out").
//
// The command line must be read without a fault whatever it holds. The
// check runs on INPUT with the options read, first from a stream in blocks
// (of a few hundred bytes in the fuzz build), filled as a regular file fills
// them and in pieces as a pipe gives them, then from memory, the whole input
// in hand: each reading must find the same (the mistake and where, or the
// span and the points, bit for bit), and the bytes kept for a message must
// be the input's. Where the check passes, the tool's reader must read
// exactly what it passed (stop at its end, one point per two numbers), and
// where text that is not a number stands for a time, the reader must stop
// at it. Every mistake's message is made (to /dev/null). An input the
// plain mode accepts is read the same by the layout mode with
// --noise-columns 2, which writes the plain mode's amplitude text in each
// line's second field; in the layout mode (--noise-columns, --series,
// --format at2), its reading and writing are checked on their own (its
// output is read back alike; with --keep-notation a value that does not fit
// gets its message, and a copy where all fit is the input with each value's
// text replaced in its field; with --decimal-comma the copy's commas
// are read back as points). An INPUT compressed by gzip is checked as its
// text, as brellum-batch reads it; where OUTPUT is named *.gz, INPUT
// deflated by the writer of such outputs inflates back to itself, and a cap
// one byte short refuses it. --snr's factor is finite, above 0, and never
// grows with DB.

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batch_input_mistakes.h"
#include "layout_mistake_words.h"
#include "layout_reading.h"
#include "layout_rewrite.h"
#include "output_block.h"
#include "batch_messages.h"
#include "batch_options.h"
#include "checked_reading.h"
#include "float_bits.h"
#include "gzip_stream.h"
#include "history_io.h"
#include "input_block.h"
#include "layout_fields.h"
#include "number_format.h"
#include "number_scan.h"
#include "shared_data.h"
#include "snr_factor.h"
#include "stub_platform.h"

static void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_batch: %s\n", what);
    std::abort();
}

// One checked reading: what it found and the points it read.
struct checked_reading {
    bool passed;
    input_check_data check;
    std::vector<double> points;
};

static checked_reading reading_of(bool passed, input_check_data check, const char* bytes, std::size_t length)
{
    checked_reading reading{passed, check, {}};
    place_line_mistake(bytes, length, &reading.check);
    for (std::int32_t i = 0; i < time_history.point_count; ++i) {
        reading.points.push_back(time_history.time[i]);
        reading.points.push_back(time_history.amplitude[i]);
    }
    return reading;
}

// INPUT read from a stream, as brellum-batch reads a file or a pipe, with
// the bytes it drops kept for a message; then the rest read after them.
static checked_reading read_from_stream(std::vector<char>& input, std::uint64_t skip, bool across, bool whole_blocks)
{
    stub_reads_whole_blocks = whole_blocks;
    static char no_bytes[1];
    std::FILE* file = fmemopen(input.empty() ? no_bytes : input.data(), input.size(), "rb");
    if (file == nullptr) {
        fail("fmemopen of the input failed");
    }
    static char block[input_block_size];
    static input_block_data reader{block};
    start_input_from_file(&reader, file, true);
    input_check_data check {};
    const bool passed = read_checked_pairs(&reader, skip, across, &check);
    const char* held = nullptr;
    std::size_t held_size = 0;
    held_input_bytes(&reader, &held, &held_size);
    const std::size_t kept_size = reader.kept_size;
    if (kept_size + held_size > input.size() ||
        (kept_size != 0 && std::memcmp(reader.kept, input.data(), kept_size) != 0) ||
        (held_size != 0 && std::memcmp(held, input.data() + kept_size, held_size) != 0)) {
        fail("the bytes kept for a message are not the input's");
    }
    if (passed && kept_size + held_size != input.size()) {
        fail("a reading that passed did not read the whole input");
    }
    const char* whole = nullptr;
    std::size_t whole_size = 0;
    if (!keep_rest_of_input(&reader, &whole, &whole_size) || whole_size != input.size() ||
        (whole_size != 0 && std::memcmp(whole, input.data(), whole_size) != 0)) {
        fail("the kept bytes and the rest read after them are not the whole input");
    }
    std::fclose(file);
    free_kept_input(&reader);
    return reading_of(passed, check, input.data(), input.size());
}

static bool same_reading(const checked_reading& a, const checked_reading& b)
{
    if (a.passed != b.passed || a.check.mistake != b.check.mistake ||
        a.check.mistake_offset != b.check.mistake_offset || a.check.line_numbers != b.check.line_numbers ||
        a.check.number_count != b.check.number_count || a.check.read_from != b.check.read_from ||
        a.check.read_to != b.check.read_to || a.points.size() != b.points.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.points.size(); ++i) {
        if (bits_of(a.points[i]) != bits_of(b.points[i])) {
            return false;
        }
    }
    return true;
}

// ------------------------------------------------------------ the layout mode

// The reading of the layout mode, by the options read from the command
// line (or those of the identity below).
static layout_reading reading;
static const record_options* options = &batch_options.record;

// Some noise for every channel, the same for the same value count: the
// noise steps are not what is tested here.
static std::vector<double> channel_noise[most_noise_columns];
static const double* noise_of_channel[most_noise_columns];

static void give_channels_noise()
{
    for (int j = 0; j < layout_channel_count(&reading); ++j) {
        channel_noise[j].resize(static_cast<std::size_t>(layout_value_count(&reading)));
        for (std::int32_t i = 0; i < layout_value_count(&reading); ++i) {
            channel_noise[j][static_cast<std::size_t>(i)] = static_cast<double>((i * 7 + j) % 13 - 6) * 0.03125;
        }
        noise_of_channel[j] = channel_noise[j].data();
    }
}

static bool keep_output(void* to, const char* bytes, std::size_t count)
{
    static_cast<std::vector<char>*>(to)->insert(static_cast<std::vector<char>*>(to)->end(), bytes, bytes + count);
    return true;
}

// What write_layout_output writes, in memory, through a block small enough
// that its flushes fall inside short inputs.
static std::vector<char> layout_output()
{
    std::vector<char> written;
    char block[64];
    output_block out{block, sizeof block, 0, keep_output, &written, false};
    write_layout_output(&reading, noise_of_channel, &out);
    return written;
}

// The layout mode with the options read: a mistake lies in the input and
// gets its message; an input it accepts, written with its noisy values (all
// finite), is accepted again by the same options with as many values, and
// with 17 digits those values are value plus noise exactly.
// The same input as a regular file, read in blocks of block_size bytes:
// the same mistake in the same place, or the same values and output.
static void hold_file_reading(const std::vector<char>& input, std::size_t block_size,
                              const layout_check_data& whole, const std::vector<double>& values,
                              const std::vector<char>& output)
{
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
        fail("tmpfile failed");
    }
    std::fwrite(input.data(), 1, input.size(), file);
    std::fflush(file);
    layout_check_data check {};
    if (read_layout_file(&reading, options, file, block_size, &check) != 0) {
        fail("a temporary file could not be read");
    }
    if (check.mistake != whole.mistake || check.offset != whole.offset || check.line != whole.line ||
        check.field != whole.field) {
        fail("a file read in blocks finds another mistake than its bytes read whole");
    }
    if (whole.mistake == layout_no_mistake) {
        std::vector<double> got;
        for (int j = 0; j < layout_channel_count(&reading); ++j) {
            for (std::int32_t i = 0; i < layout_value_count(&reading); ++i) {
                got.push_back(layout_channel_values(&reading, j)[i]);
            }
        }
        if (got.size() != values.size() ||
            (!got.empty() && std::memcmp(got.data(), values.data(), got.size() * sizeof(double)) != 0)) {
            fail("a file read in blocks gives other values than its bytes read whole");
        }
        give_channels_noise();
        if (layout_output() != output) {
            fail("a file read in blocks and again is rewritten otherwise than its bytes read whole");
        }
    }
    std::fclose(file);
}

// --keep-notation: a noisy value that does not fit its field is placed in
// the input, on a line and at a field it has, and gets its message (false);
// where all fit (true), the copy is the input with each value's text
// replaced by its noisy text: padded with blanks to the old text's width,
// or taking the blanks just before it while one stays, and growing past
// them only where its field may grow; every other byte, blanks and tabs
// not taken among them, as it was.
static bool hold_notation(const std::vector<char>& input)
{
    if (!options->keep_notation) {
        return true;
    }
    layout_misfit misfit;
    std::int32_t unchanged[most_noise_columns];
    if (!find_notation_misfit(&reading, noise_of_channel, &misfit, unchanged)) {
        layout_check_data place{};
        misfit_message("in", input.data(), input.size(), &reading, misfit, 0, &place);
        const number_notation& notation =
            reading.channels[misfit.channel].notation[static_cast<std::size_t>(misfit.value)].notation;
        if (place.line == 0 || place.field == 0 || place.offset + notation.text_length > input.size()) {
            fail("a value that does not fit its field is placed outside the input");
        }
        return false;
    }
    // The fields in the input's order, each with its noisy text.
    struct replaced_field {
        std::size_t start;
        std::size_t end;
        std::string text;
        bool may_grow;
    };
    std::vector<replaced_field> fields;
    const char point = options->decimal_comma ? ',' : '.';
    for (int j = 0; j < layout_channel_count(&reading); ++j) {
        const layout_channel& channel = reading.channels[j];
        for (std::size_t i = 0; i < channel.count; ++i) {
            const kept_notation& kept = channel.notation[i];
            const std::size_t start = channel.field_start[i];
            const std::size_t end = start + channel.field_length[i];
            const std::size_t text_start = end - kept.notation.text_length;
            char text[notation_text_limit];
            const int length = write_in_notation(with_x86_nan(channel.values[i] + channel_noise[j][i]),
                                                 kept.notation, point, text);
            std::string noisy(input.begin() + static_cast<std::ptrdiff_t>(start),
                              input.begin() + static_cast<std::ptrdiff_t>(text_start));
            const std::size_t old_length = kept.notation.text_length;
            const std::size_t new_length = static_cast<std::size_t>(length);
            if (new_length <= old_length) {
                noisy.append(old_length - new_length, ' ');
            } else {
                // The blanks it needs, one kept.
                std::size_t need = new_length - old_length;
                while (need > 0 && noisy.size() > 1) {
                    noisy.pop_back();
                    --need;
                }
            }
            noisy.append(text, new_length);
            fields.push_back({start, end, noisy, kept.may_grow});
        }
    }
    std::sort(fields.begin(), fields.end(),
              [](const replaced_field& a, const replaced_field& b) { return a.start < b.start; });
    std::vector<char> wanted;
    std::size_t at = 0;
    for (const replaced_field& field : fields) {
        if (field.text.size() > field.end - field.start && !field.may_grow) {
            fail("--keep-notation lets a value grow past its field where it may not");
        }
        wanted.insert(wanted.end(), input.begin() + static_cast<std::ptrdiff_t>(at),
                      input.begin() + static_cast<std::ptrdiff_t>(field.start));
        wanted.insert(wanted.end(), field.text.begin(), field.text.end());
        at = field.end;
    }
    wanted.insert(wanted.end(), input.begin() + static_cast<std::ptrdiff_t>(at), input.end());
    if (layout_output() != wanted) {
        fail("--keep-notation's copy is not the input with each value's text replaced in its field");
    }
    return true;
}

static void check_layout_mode(const char* text, std::size_t length)
{
    const std::vector<char> input(text, text + length);
    layout_check_data check {};
    read_layout_bytes(&reading, options, input.data(), input.size(), &check);
    // Blocks of 1 to 40 bytes, so that their ends fall everywhere.
    const std::size_t block_size = 1 + length % 40;
    if (check.mistake != layout_no_mistake) {
        hold_file_reading(input, block_size, check, {}, {});
        read_layout_bytes(&reading, options, input.data(), input.size(), &check);
        if (check.offset > input.size()) {
            fail("a layout mistake lies past the end of the input");
        }
        layout_mistake_message("in", input.data(), input.size(), check, &reading, batch_advice);
        return;
    }
    const std::int32_t count = layout_value_count(&reading);
    const int channels = layout_channel_count(&reading);
    std::vector<double> noisy;
    give_channels_noise();
    if (!hold_notation(input)) {
        return;
    }
    bool all_finite = true;
    for (int j = 0; j < channels; ++j) {
        for (std::int32_t i = 0; i < count; ++i) {
            noisy.push_back(with_x86_nan(layout_channel_values(&reading, j)[i] +
                                         channel_noise[j][static_cast<std::size_t>(i)]));
            all_finite = all_finite && std::isfinite(noisy.back());
        }
    }
    const std::vector<char> output = layout_output();
    std::vector<double> values;
    for (int j = 0; j < channels; ++j) {
        values.insert(values.end(), layout_channel_values(&reading, j), layout_channel_values(&reading, j) + count);
    }
    hold_file_reading(input, block_size, check, values, output);
    if (!all_finite) {
        return;  // the texts of infinities and NaNs are no numbers to read
    }
    read_layout_bytes(&reading, options, output.data(), output.size(), &check);
    if (check.mistake != layout_no_mistake || layout_value_count(&reading) != count) {
        fail("the layout mode's output is not read back as it was written");
    }
    if (options->digits == most_digits) {
        for (int j = 0; j < channels; ++j) {
            for (std::int32_t i = 0; i < count; ++i) {
                const double want = noisy[static_cast<std::size_t>(j) * static_cast<std::size_t>(count) +
                                          static_cast<std::size_t>(i)];
                const double got = layout_channel_values(&reading, j)[i];
                if (bits_of(got) != bits_of(want) && !(got == 0.0 && want == 0.0)) {
                    fail("a noisy value of 17 digits does not read back as the value plus its noise");
                }
            }
        }
    }
}

// The identity: an input the plain mode accepts, with its line of pairs,
// gives in the layout mode with --noise-columns 2 the same values, and
// written with the same noise, the plain mode's amplitude text in each
// line's second field and every other byte as it was.
static void hold_layout_identity(const char* bytes, std::size_t length, std::uint64_t skip,
                                 const std::vector<double>& amplitudes)
{
    const std::int32_t points = static_cast<std::int32_t>(amplitudes.size());
    record_options identity{};
    identity.layout = true;
    identity.noise_column_count = 1;
    identity.noise_columns[0] = noise_column_entry{2, nullptr, 0};
    identity.digits = tool_digits;
    identity.skip_lines = skip;
    const record_options* const saved = options;
    options = &identity;
    const std::vector<char> input(bytes, bytes + length);
    layout_check_data check {};
    read_layout_bytes(&reading, options, input.data(), input.size(), &check);
    if (check.mistake != layout_no_mistake || layout_value_count(&reading) != points) {
        fail("an input of pairs the plain mode accepts is not read so with --noise-columns 2");
    }
    for (std::int32_t i = 0; i < points; ++i) {
        if (bits_of(layout_channel_values(&reading, 0)[i]) != bits_of(amplitudes[static_cast<std::size_t>(i)])) {
            fail("--noise-columns 2 reads another value than the plain mode");
        }
    }
    give_channels_noise();
    const std::vector<char> output = layout_output();
    // The expected bytes: the input with each line's second field replaced
    // by the amplitude field the plain mode writes for it.
    std::vector<char> expected;
    const std::size_t limit = size_before_ctrl_z(input.data(), input.size());
    std::size_t copied = 0;
    // A byte-order mark at the start is no part of the first line's fields.
    std::size_t position = after_byte_order_mark(input.data(), limit, 0);
    for (std::uint64_t s = 0; s < skip && position < limit; ++s) {
        position = after_line_end(input.data(), limit, line_end_from(input.data(), limit, position));
    }
    std::int32_t i = 0;
    while (position < limit) {
        field_cursor cursor;
        start_fields(&cursor, input.data(), limit, position, 0);
        std::size_t start = 0;
        std::size_t end = 0;
        if (next_field(&cursor, &start, &end) == field_found && next_field(&cursor, &start, &end) == field_found) {
            char field[number_field_limit];
            const int field_length = format_number(with_x86_nan(amplitudes[static_cast<std::size_t>(i)] +
                                                                channel_noise[0][static_cast<std::size_t>(i)]),
                                                   field);
            expected.insert(expected.end(), input.data() + copied, input.data() + start);
            expected.insert(expected.end(), field, field + field_length);
            copied = end;
            ++i;
        }
        while (next_field(&cursor, &start, &end) == field_found) {
        }
        position = after_line_end(input.data(), limit, line_end_from(input.data(), limit, fields_end(&cursor)));
    }
    expected.insert(expected.end(), input.data() + copied, input.data() + input.size());
    if (expected != output) {
        fail("--noise-columns 2 does not write the plain mode's amplitude text in place");
    }
    options = saved;
}

// ------------------------------------------------------------ gzip and --snr

// The input deflated through a block small enough that its flushes fall
// inside it, inflated back: the same bytes, refused by a cap one short.
static void hold_gzip_round_trip(const char* bytes, std::size_t length)
{
    std::FILE* file = std::tmpfile();
    gzip_output gz{};
    if (file == nullptr || !start_gzip_output(&gz, file)) {
        fail("no temporary file or no memory for a gzip stream");
    }
    char block[64];
    output_block out = output_block_to_gzip(block, sizeof block, &gz);
    emit(&out, bytes, length);
    flush_output_block(&out);
    if (out.failed || !finish_gzip_output(&gz)) {
        fail("a gzip stream could not be written");
    }
    std::vector<char> stream(static_cast<std::size_t>(std::ftell(file)));
    std::rewind(file);
    if (std::fread(stream.data(), 1, stream.size(), file) != stream.size()) {
        fail("a temporary file could not be read");
    }
    std::fclose(file);
    inflated_text text;
    if (inflate_gzip(stream.data(), stream.size(), length, &text) != inflate_whole || text.size != length ||
        (length != 0 && std::memcmp(text.bytes, bytes, length) != 0)) {
        fail("a gzip stream written does not inflate back to its text");
    }
    if (length != 0 && inflate_gzip(stream.data(), stream.size(), length - 1, &text) != inflate_too_large) {
        fail("a gzip stream past the cap is not refused");
    }
    free_inflated_text(&text);
}

// A compressed INPUT: inflated (capped far below the tool's 2 GiB), its
// message made where it does not inflate whole; the text it holds is then
// the INPUT of every other check. False where there is none.
static bool inflate_input(std::vector<char>* input)
{
    inflated_text text;
    const inflate_outcome outcome = inflate_gzip(input->data(), input->size(), std::uint64_t{1} << 20, &text);
    if (outcome == inflate_no_memory) {
        fail("no memory to inflate a small input");
    }
    if (outcome != inflate_whole) {
        inflate_mistake_message("in", outcome, text);
        free_inflated_text(&text);
        return false;
    }
    input->assign(text.bytes, text.bytes + text.size);
    free_inflated_text(&text);
    return true;
}

// --snr DB: the command line took a factor that is finite and above 0, and
// the factors of the doubles on either side of DB lie on its either side.
static void hold_snr_factor(const char* db_text, double factor)
{
    const char* cursor = db_text;
    double db = 0.0;
    scan_number(&cursor, db_text + std::strlen(db_text), &db);
    if (!std::isfinite(factor) || !(factor > 0.0) || snr_factor(db) != factor) {
        fail("--snr was taken with a factor that is not finite and above 0");
    }
    if (snr_factor(std::nextafter(db, HUGE_VAL)) > factor || snr_factor(std::nextafter(db, -HUGE_VAL)) < factor) {
        fail("--snr's factor grows with DB");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::FILE* sink = std::fopen("/dev/null", "w");
    batch_message_stream = sink;

    const char* text = reinterpret_cast<const char*>(data);
    std::vector<std::vector<char>> arguments;
    arguments.push_back({'b', '\0'});
    std::size_t input_start = 0;
    for (std::size_t i = 0; i + 1 < size; ++i) {
        if (text[i] == '\0' && text[i + 1] == '\0') {
            input_start = i + 2;
            break;
        }
    }
    if (input_start == 0) {
        for (const char* word : {"--sigma", "1", "in", "out"}) {
            arguments.emplace_back(word, word + std::strlen(word) + 1);
        }
    } else {
        std::size_t begin = 0;
        for (std::size_t i = 0; i + 2 <= input_start; ++i) {
            if (text[i] == '\0') {
                arguments.emplace_back(text + begin, text + i + 1);
                begin = i + 1;
            }
        }
    }
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const command_line_outcome outcome = read_command_line(static_cast<int>(argv.size() - 1), argv.data());
    if (outcome == command_line_run) {
        const batch_options_data& o = batch_options;
        if (o.input_name == nullptr || o.output_name == nullptr || o.realisation < 0 ||
            o.realisation > o.realisation_end || o.realisation_end > (o.seeded ? last_seeded_realisation : last_realisation) || o.sigma != o.sigma ||
            o.relative_factor != o.relative_factor) {
            fail("a command line was taken with a value out of its range");
        }
        if (o.snr) {
            hold_snr_factor(o.sigma_text, o.snr_factor);
        }
    }
    if (outcome == command_line_run && names_gzip_file(batch_options.output_name)) {
        hold_gzip_round_trip(text + input_start, size - input_start);
    }
    std::vector<char> input(text + input_start, text + size);
    if (begins_as_gzip(input.data(), input.size()) && !inflate_input(&input)) {
        return 0;
    }
    if (outcome == command_line_run && batch_options.record.layout) {
        check_layout_mode(input.data(), input.size());
        return 0;
    }
    const std::uint64_t skip = outcome == command_line_run ? batch_options.record.skip_lines : 0;
    const bool across = outcome == command_line_run && batch_options.record.pairs_across_lines;

    // INPUT in a buffer of its own size, so that a read past it is caught.
    const std::size_t length = input.size();
    const char* bytes = input.data();

    // Wherever the blocks and the reads end, the reading finds what the
    // whole input in hand shows.
    const checked_reading as_file = read_from_stream(input, skip, across, true);
    const checked_reading as_pipe = read_from_stream(input, skip, across, false);
    input_check_data whole_check {};
    const bool whole_passed = read_checked_time_history_from_bytes(bytes, length, skip, across, &whole_check);
    const checked_reading in_memory = reading_of(whole_passed, whole_check, bytes, length);
    if (!same_reading(as_file, in_memory)) {
        fail("reading in whole blocks finds another outcome than the whole input in hand");
    }
    if (!same_reading(as_pipe, in_memory)) {
        fail("reading in pieces finds another outcome than the whole input in hand");
    }

    input_check_data check {};
    const bool passed = check_input_text(bytes, length, skip, across, &check);
    const std::vector<double> amplitudes(time_history.amplitude, time_history.amplitude + time_history.point_count);
    if (check.read_from > check.read_to || check.read_to > length) {
        fail("the span to read lies outside the input");
    }
    const std::size_t span = check.read_to - check.read_from;
    const std::size_t stopped = read_time_history_from_bytes(bytes + check.read_from, span);
    if (passed) {
        // After the last of max_points points the reader leaves the white
        // space that follows; it reads everything else up to the first
        // comment, whose '#' stops it (every '#' of a passed input is in a
        // comment).
        const void* hash = span != 0 ? std::memchr(bytes + check.read_from, '#', span) : nullptr;
        const std::size_t comment = hash != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hash) - bytes)
                                                    : check.read_to;
        for (std::size_t i = check.read_from + stopped; i < comment; ++i) {
            if (!is_white_space(bytes[i])) {
                fail("the check passed text at which the reader stops");
            }
        }
        if (hash == nullptr && 2 * static_cast<std::uint64_t>(time_history.point_count) != check.number_count) {
            fail("the reader read another count of numbers than the check");
        }
        if (!across) {
            hold_layout_identity(bytes, length, skip, amplitudes);
        }
        return 0;
    }
    if (check.mistake_offset > length) {
        fail("a mistake lies past the end of the input");
    }
    // Where a time is due, text that is not a number ends reading (where an
    // amplitude is due, the reader takes the time alone and reads on).
    if (check.mistake == mistake_not_a_number && check.number_count % 2 == 0 &&
        time_history.point_count < max_points && check.read_from + stopped > check.mistake_offset + 2) {
        fail("the reader read past text that is not a number");
    }
    report_input_mistake("in", bytes, length, check);
    return 0;
}
