// SPDX-License-Identifier: MIT
// The message of an input mistake: its line and column (lines end at LF,
// CR LF and a lone CR), the text found (20 bytes at most, to its line's end,
// other bytes as \xHH) and the advice the bytes give.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "batch_input_mistakes.h"
#include "batch_messages.h"
#include "checked_reading.h"
#include "history_io.h"
#include "test_support.h"

namespace {

// The message brellum-batch reports for text read as "in.txt".
std::string message_for(const std::string& text, std::uint64_t skip_lines, bool across)
{
    // Only text the check rejects reaches the report; text it accepts yields the marker "(no
    // mistake)", which a case below expects as its whole message.
    input_check_data check {};
    if (check_input_text(text.data(), text.size(), skip_lines, across, &check)) {
        return "(no mistake)";
    }
    // report_input_mistake writes to batch_message_stream, so pointing that stream at a temporary
    // file for one call captures exactly the message it writes.
    std::FILE* const file = std::tmpfile();
    if (file == nullptr) {
        return "(no temporary file)";
    }
    std::FILE* const before = batch_message_stream;
    batch_message_stream = file;
    report_input_mistake("in.txt", text.data(), text.size(), check);
    // The earlier stream is put back before the file is read, so later messages in the run go
    // where they went before this call.
    batch_message_stream = before;
    // Flushed first so that buffered message bytes are in the file when file_bytes reads it back.
    std::fflush(file);
    const std::string message = file_bytes(file);
    std::fclose(file);
    return message;
}

// The closing words of every expected message: each advice opens a parenthesis that this text
// closes, and a case with no advice opens it just before this.
const std::string see = "see INPUT MISTAKES in brellum-batch(1))\n";

}  // namespace

TEST(report_input_mistake, places_the_mistake_shows_its_text_and_advises)
{
    const struct {
        std::string text;
        std::uint64_t skip_lines;
        bool across;
        std::string message;
    } cases[] = {
        {"time amplitude\n0 1\n", 0, false,
         "brellum-batch: in.txt: line 1, column 1: not a number: \"time amplitude\" "
         "(a header? give --skip-lines 1; " + see},
        {"t a\r(s) (g)\r0 1\r", 1, false,
         "brellum-batch: in.txt: line 2, column 1: not a number: \"(s) (g)\" "
         "(a header? give --skip-lines 2; " + see},
        {"1 2 3\n0 1\n", 0, false,
         "brellum-batch: in.txt: line 1, column 1: a line with 3 numbers, not time and amplitude pairs: \"1 2 3\" "
         "(a header? give --skip-lines 1; " + see},
        {"0 1 2\n3 4 5\n", 0, false,
         "brellum-batch: in.txt: line 1, column 1: a line with 3 numbers, not time and amplitude pairs: \"0 1 2\" "
         "(the file seems to have 3 columns; for pairs that run on across lines, give --pairs-across-lines; " + see},
        {"0 1\n0.5 2 1 3\n", 0, false,
         "brellum-batch: in.txt: line 2, column 1: a line with 4 numbers, not time and amplitude pairs: "
         "\"0.5 2 1 3\" (" + see},
        {"0 1\r\n1 2\r2 x\n", 0, false,
         "brellum-batch: in.txt: line 3, column 3: not a number: \"x\" (" + see},
        {"\xef\xbb\xbf" "0 1\n", 0, false, "(no mistake)"},
        {"\xef\xbb\xbf" "\xef\xbb\xbf" "0 1\n", 0, false,
         "brellum-batch: in.txt: line 1, column 4: not a number: \"\\xEF\\xBB\\xBF0 1\" (" + see},
        {"\xef\xbb\xbf" "time amplitude\n0 1\n", 0, false,
         "brellum-batch: in.txt: line 1, column 4: not a number: \"time amplitude\" "
         "(a header? give --skip-lines 1; " + see},
        {"\xef\xbb\xbf" "0 1 2\n0 1\n", 0, false,
         "brellum-batch: in.txt: line 1, column 4: a line with 3 numbers, not time and amplitude pairs: \"0 1 2\" "
         "(a header? give --skip-lines 1; " + see},
        {"\xef\xbb\xbf" "0 1\n1\n", 0, false,
         "brellum-batch: in.txt: line 2, column 1: a line with 1 number, not time and amplitude pairs: \"1\" (" + see},
        {std::string("\xff\xfe" "0\0 \0" "1\0", 8), 0, false,
         "brellum-batch: in.txt: line 1, column 1: not a number: \"\\xFF\\xFE0\\x00 \\x001\\x00\" "
         "(UTF-16 text? save it as UTF-8 or ASCII first; " + see},
        {"0 1,5\n", 0, false,
         "brellum-batch: in.txt: line 1, column 3: numbers run together (no white space between them): \"1,5\" ("
         + see},
        {"0 -" + run(350, '0') + "\n", 0, false,
         "brellum-batch: in.txt: line 1, column 3: a number longer than 349 characters: \"-" + run(19, '0') + "\" ("
         + see},
        {"0 1\n2 abcdefghijabcdefghijXYZ\n", 0, false,
         "brellum-batch: in.txt: line 2, column 3: not a number: \"abcdefghijabcdefghij\" (" + see},
        {"h\n0 1 2", 1, true,
         "brellum-batch: in.txt: line 2, column 5: an odd count of numbers: this time has no amplitude: \"2\" ("
         + see},
    };
    // The trace shows each case's text, so a failure names the input that produced it.
    for (const auto& c : cases) {
        SCOPED_TRACE(shown(c.text));
        EXPECT_EQ(message_for(c.text, c.skip_lines, c.across), c.message);
    }
}
