#include "history_io.h"

#include <cstdint>
#include <cstring>

#include "number_format.h"
#include "number_scan.h"
#include "platform.h"
#include "shared_data.h"

// ------------------------------------------------------------- reading files

// The input is read in large blocks. Before each number the reader makes sure
// the whole number and the byte after it are in the block (or the file has
// ended), so scanning the block is the same as scanning the stream.
constexpr std::size_t input_block_size = std::size_t{1} << 20;
constexpr std::ptrdiff_t number_window = 1 + number_text_limit + 1;

static char input_block[input_block_size];
static const char* input_cursor = input_block;
static const char* input_end = input_block;
static bool input_ended = false;

static void refill_input_block()
{
    const std::size_t kept = static_cast<std::size_t>(input_end - input_cursor);
    std::memmove(input_block, input_cursor, kept);
    const std::size_t wanted = input_block_size - kept;
    const std::size_t got = std::fread(input_block + kept, 1, wanted, input_file);
    // A short read is the end of the file or a failed read; both end reading.
    if (got < wanted) {
        input_ended = true;
    }
    input_cursor = input_block;
    input_end = input_block + kept + got;
}

static void prepare_next_number()
{
    for (;;) {
        while (input_cursor < input_end && is_white_space(*input_cursor)) {
            ++input_cursor;
        }
        if (input_ended || input_end - input_cursor >= number_window) {
            return;
        }
        refill_input_block();
    }
}

static scan_outcome scan_input_number(double* value)
{
    // The word route reads a number only where it and the byte after it lie
    // in the block, and changes nothing where it hands off: most numbers
    // need no preparation.
    if (scan_number_by_words(&input_cursor, input_end, value)) {
        return number_read;
    }
    prepare_next_number();
    return scan_number(&input_cursor, input_end, value);
}

int read_pair()
{
    const std::int32_t k = time_history.point_count;
    double value = 0.0;
    if (scan_input_number(&value) == no_number) {
        return 0;
    }
    time_history.time[k] = value;
    if (scan_input_number(&value) == no_number) {
        return 1;
    }
    time_history.amplitude[k] = value;
    return 2;
}

void read_time_history()
{
    input_cursor = input_block;
    input_end = input_block;
    input_ended = false;
    time_history.point_count = 0;
    refill_input_block();
    // An input that fills the first block holds tens of thousands of points:
    // then the per-point arrays are asked for huge pages before their first
    // touch. A small input keeps ordinary pages, so that it touches only the
    // few pages it uses.
    if (!input_ended) {
        advise_huge_pages(&time_history, sizeof time_history);
        advise_huge_pages(noise_buffer, sizeof noise_buffer);
    }
    while (read_pair() != 0) {
        ++time_history.point_count;
        if (time_history.point_count == max_points) {
            break;
        }
    }
}

// ----------------------------------------------------------- writing files

constexpr std::size_t output_block_size = std::size_t{1} << 20;
constexpr std::size_t longest_line = 2 * number_field_limit + 4;

static char output_block[output_block_size];

void write_result()
{
    std::size_t used = 0;
    const std::int32_t n = time_history.point_count;
    for (std::int32_t i = 0; i < n; ++i) {
        if (output_block_size - used < longest_line) {
            // The outcome is looked at once, after the last line: a failed
            // write leaves the stream's error mark set.
            std::fwrite(output_block, 1, used, output_file);
            used = 0;
        }
        // Infinite amplitude plus noise of the other sign is an invalid
        // operation. The line end is written as its two bytes on every
        // platform.
        char* const line = output_block + used;
        const char* const line_end =
            format_line(time_history.time[i], with_x86_nan(time_history.amplitude[i] + noise_buffer[i]), line);
        used += static_cast<std::size_t>(line_end - line);
    }
    if (used > 0) {
        std::fwrite(output_block, 1, used, output_file);
    }
}
