// SPDX-License-Identifier: MIT
#include "brellum.h"

#include <cassert>
#include <cstdio>

#include "history_io.h"
#include "number_scan.h"
#include "magnitude_table.h"
#include "noise.h"
#include "platform.h"
#include "shared_data.h"

// ------------------------------------------------------------------ answers
//
// Answers are white-space separated tokens on standard input. Bytes read
// past the end of an answer are kept here and serve the next answer first.
// The most ever kept is a number answer's: the byte that stopped it and the
// number_text_limit + 1 bytes it took, given back unused. A give-back never
// adds to bytes kept from before, as the bytes given back were taken from
// them first; the byte-order mark's three come before any answer.

static char answer_pushback[number_text_limit + 2];
static int answer_pushback_count = 0;
// False until the first answer is looked for.
static bool answers_begun = false;

std::FILE* answer_stream = stdin;

void forget_answer_bytes()
{
    answer_pushback_count = 0;
    answers_begun = false;
}

static int next_answer_byte()
{
    if (answer_pushback_count > 0) {
        return static_cast<unsigned char>(answer_pushback[--answer_pushback_count]);
    }
    return read_answer_byte(answer_stream);
}

static void give_back_answer_bytes(const char* bytes, int count)
{
    assert(count >= 0 && answer_pushback_count + count <= static_cast<int>(sizeof answer_pushback));
    for (int i = count - 1; i >= 0; --i) {
        answer_pushback[answer_pushback_count++] = bytes[i];
    }
}

// An editor may begin a saved answers file with a UTF-8 byte-order mark; at
// the very start of the answers it is no part of the first name. Its bytes
// are looked at one by one, each only after the one before it matched: a
// byte that could begin the mark begins a token too, whose read would take
// the next byte anyway, so nothing is waited for that an answer does not need.
static void skip_byte_order_mark()
{
    static const char mark[] = "\xef\xbb\xbf";
    char read[3];
    int count = 0;
    while (count < 3) {
        const int byte = next_answer_byte();
        if (byte == EOF) {
            break;
        }
        read[count++] = static_cast<char>(byte);
        if (read[count - 1] != mark[count - 1]) {
            break;
        }
    }
    if (count < 3 || read[2] != mark[2]) {
        give_back_answer_bytes(read, count);
    }
}

// Skips white space; returns the first other byte, or EOF.
static int skip_answer_white_space()
{
    if (!answers_begun) {
        answers_begun = true;
        skip_byte_order_mark();
    }
    int byte = next_answer_byte();
    while (byte != EOF && is_white_space(static_cast<char>(byte))) {
        byte = next_answer_byte();
    }
    return byte;
}

enum name_answer { name_read, name_too_long, name_unusable, answers_ended };

// Reads one token into name (file_name_capacity bytes) as the name it gives
// (file_name_from_answer). A name longer than file_name_limit is read to its
// end and refused, and the buffer keeps its previous name. A token holding a
// zero byte cannot name a file: it is stored up to that byte, for the
// message, and reported unusable.
static name_answer read_name_answer(char* name)
{
    int byte = skip_answer_white_space();
    if (byte == EOF) {
        return answers_ended;
    }
    char token[name_answer_byte_limit];
    int length = 0;
    bool has_zero_byte = false;
    while (byte != EOF && !is_white_space(static_cast<char>(byte))) {
        if (length < name_answer_byte_limit) {
            token[length] = static_cast<char>(byte);
        }
        has_zero_byte = has_zero_byte || byte == 0;
        ++length;
        byte = next_answer_byte();
    }
    if (byte != EOF) {
        const char separator = static_cast<char>(byte);
        give_back_answer_bytes(&separator, 1);
    }
    if (length > name_answer_byte_limit ||
        !file_name_from_answer(token, static_cast<std::size_t>(length), name)) {
        return name_too_long;
    }
    return has_zero_byte ? name_unusable : name_read;
}

static bool is_number_byte(int byte)
{
    return (byte >= '0' && byte <= '9') || byte == '+' || byte == '-' || byte == '.' ||
           byte == 'e' || byte == 'E';
}

// Reads one number by the rules of the input file's numbers. Only bytes that
// can belong to a number are taken ahead, so a typed line is never waited
// past; what the number does not use is given back. Keeps *value when no
// number is there.
static void read_number_answer(double* value)
{
    int byte = skip_answer_white_space();
    char text[number_text_limit + 2];
    int length = 0;
    while (byte != EOF && is_number_byte(byte) && length < number_text_limit + 1) {
        text[length++] = static_cast<char>(byte);
        byte = next_answer_byte();
    }
    if (byte != EOF) {
        const char stop = static_cast<char>(byte);
        give_back_answer_bytes(&stop, 1);
    }
    const char* cursor = text;
    double number = 0.0;
    if (scan_number(&cursor, text + length, &number) == number_read) {
        *value = number;
    }
    give_back_answer_bytes(cursor, static_cast<int>(text + length - cursor));
}

// ------------------------------------------------------------------ stages

static void print_banner()
{
    std::fputs("\n ", stdout);
    std::fputs("\n brellum   ver 1.3   April 18, 2007\n", stdout);
    std::fputs("\n by the brellum developers", stdout);
    std::fputs("\n Email: brellum@example.org ", stdout);
    std::fputs("\n ", stdout);
    std::fputs("\n This program adds white noise to a time history. \n", stdout);
}

// Prints a message that names a file: before, the name as typed, after.
static void print_with_name(const char* before, const char* name, const char* after)
{
    std::fputs(before, stdout);
    write_file_name(name);
    std::fputs(after, stdout);
}

static void report_ended_answers()
{
    std::fputs("\n No more input: the run ends. \n", stdout);
}

static void refuse_long_name(const char* retry_prompt)
{
    static_assert(file_name_limit == 259, "the text quotes file_name_limit");
    std::fputs("\n File name longer than 259 characters. \n", stdout);
    std::fputs(retry_prompt, stdout);
}

// Asks until an input file opens. False when standard input has ended.
static bool open_input()
{
    static const char retry_prompt[] = "\n Please enter the input filename: \n";
    std::fputs("\n Enter the input filename: \n", stdout);
    for (;;) {
        const name_answer answer = read_name_answer(input_file_name);
        if (answer == answers_ended) {
            return false;
        }
        if (answer == name_too_long) {
            refuse_long_name(retry_prompt);
            continue;
        }
        if (answer == name_read) {
            input_file = open_named_input(input_file_name);
            if (input_file != nullptr) {
                print_with_name(" File: ", input_file_name, " opened. \n");
                return true;
            }
        }
        print_with_name("\n Failed to open file: ", input_file_name, " \n");
        std::fputs(retry_prompt, stdout);
    }
}

// Asks until an output file is created or emptied. The input file is never
// taken for it: naming the input (by any spelling or link) is refused before
// anything is emptied. False when standard input has ended.
static bool open_output()
{
    static const char retry_prompt[] = "\n Please enter the output filename: \n";
    std::fputs("\n Enter the output filename: \n", stdout);
    for (;;) {
        const name_answer answer = read_name_answer(output_file_name);
        if (answer == answers_ended) {
            return false;
        }
        if (answer == name_too_long) {
            refuse_long_name(retry_prompt);
            continue;
        }
        if (answer == name_read) {
            if (is_same_named_file(input_file, output_file_name)) {
                print_with_name(" The output file is the input file: ", output_file_name, " \n");
                std::fputs(retry_prompt, stdout);
                continue;
            }
            output_file = open_named_output(output_file_name);
            if (output_file != nullptr) {
                print_with_name(" File: ", output_file_name, " opened. \n");
                return true;
            }
        }
        print_with_name(" Failed to open file: ", output_file_name, " \n");
        std::fputs(retry_prompt, stdout);
    }
}

static void read_input()
{
    read_time_history();
    std::fclose(input_file);
    input_file = nullptr;
    std::printf("\n last=%ld \n", static_cast<long>(time_history.point_count));
}

static void ask_standard_deviation()
{
    std::fputs("\n Enter standard deviation: \n", stdout);
    read_number_answer(&requested_sigma);
}

static void make_noise()
{
    build_magnitude_table();
    draw_raw_noise();
    scale_noise();
}

static void report_write_failure()
{
    print_with_name("\n Failed to write file: ", output_file_name, " \n");
}

// Writes the result and closes the file. The file is flushed and checked
// before the closing texts, so that a failed write is reported in their place
// and never as a success.
static void write_output()
{
    write_result();
    const bool written = std::fflush(output_file) == 0 && std::ferror(output_file) == 0;
    if (written) {
        print_with_name("\n\n The output file is: ", output_file_name, " \n");
        std::fputs("\n The output file has two columns:  time(sec) and amplitude.", stdout);
        std::fputs("\n Please call this file into your own plotting program.\n\n", stdout);
    } else {
        report_write_failure();
    }
    const bool closed = std::fclose(output_file) == 0;
    output_file = nullptr;
    if (written && !closed) {
        report_write_failure();
    }
}

static std::int32_t pause_for_key()
{
    std::fputs("\n Press any key to exit.", stdout);
    std::fflush(stdout);
    return wait_for_key();
}

std::int32_t run_dialogue()
{
    print_banner();
    if (!open_input()) {
        report_ended_answers();
        return -1;
    }
    if (!open_output()) {
        report_ended_answers();
        std::fclose(input_file);
        input_file = nullptr;
        return -1;
    }
    read_input();
    ask_standard_deviation();
    make_noise();
    write_output();
    return pause_for_key();
}
