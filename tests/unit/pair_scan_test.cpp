// SPDX-License-Identifier: MIT
// The pair scan: pairs read by the word and template routes from the text in
// hand, what they hand off, and the plain reading's loop around them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "input_block.h"
#include "pair_scan.h"
#include "shared_data.h"
#include "test_support.h"

namespace {

struct point {
    double time;
    double amplitude;
};

// The plain reading of a file holding bytes, from a state of the test's own.
// Entries the reader must leave alone hold 0.0, as at the start of a run.
void read_fixture(const std::string& bytes)
{
    for (std::int32_t i = 0; i < 16; ++i) {
        time_history.time[i] = 0.0;
        time_history.amplitude[i] = 0.0;
    }
    static char block[input_block_size];
    static input_block_data input{block};
    std::FILE* const file = fixture_file(bytes);
    ASSERT_NE(file, nullptr);
    start_input_from_file(&input, file, false);
    point_arrays points{time_history.time, time_history.amplitude, max_points, 0};
    read_pairs_to_their_stop(&input, &points);
    time_history.point_count = points.count;
    std::fclose(file);
}

}  // namespace

// Lines of one template are read by their digits once the first has been
// read: each line below differs from the template in one byte that matters
// (a marker, a sign, the white space), or ends the numbers after its
// amplitude, and must be read exactly as the careful way reads it. The
// lines after the changed one keep the reader well away from the end of the
// text.
TEST(read_pairs_to_their_stop, lines_of_one_template_read_like_any_other)
{
    const std::string template_lines =
        "1.25e+01 -2.5e-01\n1.50e+01 -7.5e-01\n2.75e+01 -1.5e-01\n";
    const std::vector<point> template_points = {{12.5, -0.25}, {15, -0.75}, {27.5, -0.15}};
    const std::string tail = "1.25e+01 -2.5e-01\n1.25e+01 -2.5e-01\n1.25e+01 -2.5e-01\n1.25e+01 -2.5e-01\n";
    const std::vector<point> tail_points(4, point{12.5, -0.25});
    struct changed_line {
        std::string bytes;
        std::vector<point> points;
        bool ends;  // the numbers end with it: the lines after it are not read
    };
    const std::vector<changed_line> cases = {
        // the changed line                  what it reads as            ends
        {"1.25e-01 -2.5e-01\n",              {{0.125, -0.25}},            false},
        {"1.25e+01 -2.5e+01\n",              {{12.5, -25}},               false},
        {"1.25E+01 -2.5e-01\n",              {{12.5, -0.25}},             false},
        {"1.25e+01 +2.5e-01\n",              {{12.5, 0.25}},              false},
        {"1.25e+01\t-2.5e-01\n",             {{12.5, -0.25}},             false},
        {"1.25e+01 -2.5e-01 \n",             {{12.5, -0.25}},             false},
        {"1.25e+01  2.5e-01\n",              {{12.5, 0.25}},              false},
        {"1.2.e+01 -2.5e-01\n",              {{1.2, 0.0}},                true},
        {"1.25e+01 -2.5e-01\x01\n",           {{12.5, -0.25}},             true},
        {"1.25e+01 -2.5e-01\n\x01",           {{12.5, -0.25}},             true},
    };
    for (const changed_line& c : cases) {
        SCOPED_TRACE(shown(c.bytes));
        std::vector<point> expected = template_points;
        expected.insert(expected.end(), c.points.begin(), c.points.end());
        if (!c.ends) {
            expected.insert(expected.end(), tail_points.begin(), tail_points.end());
        }
        read_fixture(template_lines + c.bytes + tail);
        ASSERT_EQ(time_history.point_count, static_cast<std::int32_t>(expected.size()));
        for (std::size_t k = 0; k < expected.size(); ++k) {
            const std::int32_t i = static_cast<std::int32_t>(k);
            EXPECT_EQ(bits_of(time_history.time[i]), bits_of(expected[k].time)) << "time " << i;
            EXPECT_EQ(bits_of(time_history.amplitude[i]), bits_of(expected[k].amplitude)) << "amplitude " << i;
        }
    }
}

// The routes hand off a pair they cannot read whole, and everything near the
// end of the text in hand: the pairs before it are read, the cursor is left
// at the end of the last amplitude read (where the careful way goes on),
// and nothing of the pair handed off is stored.
TEST(scan_pairs_by_words, hands_off_a_pair_with_the_cursor_where_the_last_one_ended)
{
    const std::string room = run(80, ' ');
    struct hand_off_case {
        std::string text;
        int count;        // pairs asked for
        int read;         // pairs read
        std::size_t cursor;
    };
    const std::vector<hand_off_case> cases = {
        // text                                          count read cursor
        {"1 2\n3 4\n" + room,                              8,  2,   7},
        {"1 2\n3 4\n" + room,                              1,  1,   3},
        {"1 2\n3 1.23456789012345678\n" + room,             8,  1,   3},
        {"1 2\n3 4,5\n" + room,                             8,  1,   3},
        {"1 2\n3 " + run(40, '0') + "4\n" + room,           8,  1,   3},
        {"x 2\n3 4\n" + room,                              8,  0,   0},
        {" 1 2\n3 4",                                    8,  0,   0},
    };
    for (const hand_off_case& c : cases) {
        SCOPED_TRACE(shown(c.text));
        input_block_data input{};
        start_input_from_memory(&input, c.text.data(), c.text.size());
        double time[9];
        double amplitude[9];
        for (int i = 0; i < 9; ++i) {
            time[i] = -1.0;
            amplitude[i] = -1.0;
        }
        EXPECT_EQ(scan_pairs_by_words(&input, time, amplitude, c.count), c.read);
        EXPECT_EQ(static_cast<std::size_t>(input.cursor - c.text.data()), c.cursor);
        for (int i = 0; i < c.read; ++i) {
            EXPECT_EQ(time[i], 1.0 + 2 * i) << i;
            EXPECT_EQ(amplitude[i], 2.0 + 2 * i) << i;
        }
        EXPECT_EQ(time[c.read], -1.0);
        EXPECT_EQ(amplitude[c.read], -1.0);
    }
}
