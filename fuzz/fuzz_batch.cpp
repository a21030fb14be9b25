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
// at it. Every mistake's message is made (to /dev/null).

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "batch_input_mistakes.h"
#include "batch_messages.h"
#include "batch_options.h"
#include "checked_reading.h"
#include "float_bits.h"
#include "history_io.h"
#include "input_block.h"
#include "number_scan.h"
#include "shared_data.h"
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
            o.realisation > last_realisation || o.sigma != o.sigma || o.relative_factor != o.relative_factor) {
            fail("a command line was taken with a value out of its range");
        }
    }
    const std::uint64_t skip = outcome == command_line_run ? batch_options.skip_lines : 0;
    const bool across = outcome == command_line_run && batch_options.pairs_across_lines;

    // INPUT in a buffer of its own size, so that a read past it is caught.
    const std::size_t length = size - input_start;
    std::vector<char> input(text + input_start, text + size);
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
    if (check.read_from > check.read_to || check.read_to > length) {
        fail("the span to read lies outside the input");
    }
    const std::size_t span = check.read_to - check.read_from;
    const std::size_t stopped = read_time_history_from_bytes(bytes + check.read_from, span);
    if (passed) {
        // After the last of max_points points the reader leaves the white
        // space that follows; it reads everything else.
        for (std::size_t i = check.read_from + stopped; i < check.read_to; ++i) {
            if (!is_white_space(bytes[i])) {
                fail("the check passed text at which the reader stops");
            }
        }
        if (2 * static_cast<std::uint64_t>(time_history.point_count) != check.number_count) {
            fail("the reader read another count of numbers than the check");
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
