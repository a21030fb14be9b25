// SPDX-License-Identifier: MIT
// brellum-batch's messages: one line each, after the program's name, and the
// same words for the system errors scripts meet most on every platform.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "batch_messages.h"
#include "test_support.h"

namespace {

// What the messages made by say write, read back from a file.
template <typename Say>
std::string messages_of(Say say)
{
    std::FILE* const file = std::tmpfile();
    if (file == nullptr) {
        return "(no temporary file)";
    }
    std::FILE* const before = batch_message_stream;
    batch_message_stream = file;
    say();
    batch_message_stream = before;
    std::fflush(file);
    const std::string text = file_bytes(file);
    std::fclose(file);
    return text;
}

}  // namespace

TEST(report, writes_one_line_after_the_programs_name)
{
    EXPECT_EQ(messages_of([] { report("%s: %d points", "in.txt", 5); }), "brellum-batch: in.txt: 5 points\n");
    EXPECT_EQ(messages_of([] {
                  report("--sigma: \"%s\" is not a number", "x");
                  point_to_help();
              }),
              "brellum-batch: --sigma: \"x\" is not a number\n"
              "Try 'brellum-batch --help' for more information.\n");
}

TEST(show_progress, rewrites_one_line_in_place_and_a_message_or_the_end_blanks_it)
{
    // Each line after a carriage return, blanks over what is left of a
    // longer one before it; a message begins on the blanked line.
    EXPECT_EQ(messages_of([] {
                  show_progress("9 of 10 outputs written");
                  show_progress("10 of 10 outputs written");
                  show_progress("1 of 2");
                  report("out.txt: Is a directory");
              }),
              "\rbrellum-batch: 9 of 10 outputs written"
              "\rbrellum-batch: 10 of 10 outputs written"
              "\rbrellum-batch: 1 of 2" + std::string(39 - 21, ' ') +
              "\r" + std::string(39, ' ') + "\r"
              "brellum-batch: out.txt: Is a directory\n");
    // Cleared: nothing more to blank, and nothing where none was shown.
    EXPECT_EQ(messages_of([] {
                  show_progress("1 of 2");
                  clear_progress();
                  clear_progress();
                  report("done");
              }),
              "\rbrellum-batch: 1 of 2\r" + std::string(21, ' ') + "\rbrellum-batch: done\n");
}

TEST(describe_system_error, gives_the_same_words_on_every_platform_for_the_common_failures)
{
    const struct {
        int error_number;
        const char* words;
    } cases[] = {
        {ENOENT, "No such file or directory"},
        {EACCES, "Permission denied"},
        {EPERM,  "Permission denied"},
        {EISDIR, "Is a directory"},
        {ENOSPC, "No space left on device"},
        {EPIPE,  "Broken pipe"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(describe_system_error(c.error_number), c.words) << c.error_number;
    }
    // Any other: the C library's words.
    EXPECT_STREQ(describe_system_error(ENOMEM), std::strerror(ENOMEM));
}
