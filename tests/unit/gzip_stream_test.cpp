// SPDX-License-Identifier: MIT
// gzip's streams: a text written through the deflating block and read back
// by inflate_gzip, members one after the other, the cap taken to the byte,
// and where a stream cut short or damaged fails in its text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gzip_stream.h"
#include "test_support.h"

namespace {

// text deflated through an output block, in pieces of the given size.
std::string deflated(const std::string& text, std::size_t block_size = 4096)
{
    std::FILE* const file = std::tmpfile();
    gzip_output gz{};
    EXPECT_TRUE(file != nullptr && start_gzip_output(&gz, file));
    std::string block(block_size, '\0');
    output_block out = output_block_to_gzip(&block[0], block.size(), &gz);
    emit(&out, text.data(), text.size());
    flush_output_block(&out);
    EXPECT_FALSE(out.failed);
    EXPECT_TRUE(finish_gzip_output(&gz));
    std::fflush(file);
    const std::string bytes = file_bytes(file);
    std::fclose(file);
    return bytes;
}

// A text of lines, long enough to take several deflate blocks.
std::string lines_of(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += std::to_string(i) + " " + std::to_string(i * 7919 % 1013) + ".25\r\n";
    }
    return text;
}

struct inflation {
    inflate_outcome outcome;
    std::string text;
};

inflation inflated(const std::string& stream, std::uint64_t limit = most_inflated_bytes)
{
    inflated_text text;
    const inflate_outcome outcome = inflate_gzip(stream.data(), stream.size(), limit, &text);
    inflation result{outcome, text.bytes != nullptr ? std::string(text.bytes, text.size) : std::string()};
    free_inflated_text(&text);
    return result;
}

}  // namespace

// The header says nothing of when or where: two writings of one text are
// the same bytes, whatever the pieces the block gives the stream.
TEST(gzip_stream, writes_a_header_without_time_or_name_and_reads_its_text_back)
{
    const std::string text = lines_of(20000);
    const std::string stream = deflated(text);
    ASSERT_GE(stream.size(), 18u);
    EXPECT_EQ(stream.substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10));
    EXPECT_TRUE(begins_as_gzip(stream.data(), stream.size()));
    EXPECT_LT(stream.size(), text.size() / 3);
    EXPECT_EQ(deflated(text, 1000), stream);
    const inflation back = inflated(stream);
    EXPECT_EQ(back.outcome, inflate_whole);
    EXPECT_TRUE(back.text == text);
    EXPECT_EQ(inflated(deflated("")).outcome, inflate_whole);
}

TEST(gzip_stream, members_one_after_the_other_give_their_texts_in_turn)
{
    const inflation both = inflated(deflated("0 1\n1 ") + deflated("2\n"));
    EXPECT_EQ(both.outcome, inflate_whole);
    EXPECT_EQ(both.text, "0 1\n1 2\n");
}

// limit bytes of text are taken, one more is refused, and nothing of it
// is kept.
TEST(gzip_stream, takes_the_cap_to_the_byte)
{
    const std::string text = lines_of(3000);
    const std::string stream = deflated(text);
    EXPECT_EQ(inflated(stream, text.size()).outcome, inflate_whole);
    const inflation past = inflated(stream, text.size() - 1);
    EXPECT_EQ(past.outcome, inflate_too_large);
    EXPECT_EQ(past.text, "");
    EXPECT_EQ(inflate_mistake_message("r.gz", inflate_too_large, inflated_text{}),
              "r.gz: the gzip stream inflates to more than 2,147,483,648 bytes (2 GiB), the most a compressed "
              "record may hold (decompress it first; see INPUT MISTAKES in brellum-batch(1))");
}

// A stream cut short, damaged or followed by other bytes keeps the text
// that came before the place, which the message names by line and column.
TEST(gzip_stream, places_a_stream_that_fails_in_its_text)
{
    const std::string text = "0 1\r\n1 2\r\n2 3\r\n";
    const std::string stream = deflated(text);
    std::string bad_check = stream;
    bad_check[bad_check.size() - 8] = static_cast<char>(bad_check[bad_check.size() - 8] ^ 1);
    const struct {
        std::string stream;
        inflate_outcome outcome;
        std::string text;
    } cases[] = {
        {stream.substr(0, stream.size() - 3), inflate_cut_short, text},
        {stream.substr(0, 2), inflate_cut_short, ""},
        {bad_check, inflate_damaged, text},
        {stream + "0 1\n", inflate_damaged, text},
        {stream.substr(0, 10) + run(8, '\xff'), inflate_damaged, ""},
    };
    for (const auto& c : cases) {
        const inflation got = inflated(c.stream);
        EXPECT_EQ(got.outcome, c.outcome) << shown(c.stream);
        EXPECT_EQ(got.text, c.text) << shown(c.stream);
    }
    inflated_text cut;
    const std::string lines = lines_of(500);
    const std::string long_stream = deflated(lines);
    ASSERT_EQ(inflate_gzip(long_stream.data(), 400, most_inflated_bytes, &cut), inflate_cut_short);
    const std::string before(cut.bytes, cut.size);
    ASSERT_TRUE(lines.compare(0, before.size(), before) == 0);
    const std::size_t line_start = before.rfind('\n') + 1;
    EXPECT_EQ(inflate_mistake_message("r.gz", inflate_cut_short, cut),
              "r.gz: line " + std::to_string(std::count(before.begin(), before.end(), '\n') + 1) + ", column " +
                  std::to_string(before.size() - line_start + 1) +
                  ": the gzip stream is cut short here: its text stops before its end (compress or copy the file "
                  "again; see INPUT MISTAKES in brellum-batch(1))");
    free_inflated_text(&cut);
}

TEST(gzip_stream, names_a_gzip_file_by_its_ending_in_any_case)
{
    EXPECT_TRUE(names_gzip_file("noisy.txt.gz"));
    EXPECT_TRUE(names_gzip_file("NOISY.GZ"));
    EXPECT_TRUE(names_gzip_file("a/b.Gz"));
    EXPECT_TRUE(names_gzip_file(".gz"));
    EXPECT_FALSE(names_gzip_file("gz"));
    EXPECT_FALSE(names_gzip_file("noisy.tgz"));
    EXPECT_FALSE(names_gzip_file("noisy.gz.txt"));
    EXPECT_FALSE(names_gzip_file(""));
}
