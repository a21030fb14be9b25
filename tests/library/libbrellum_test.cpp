// SPDX-License-Identifier: MIT
// libbrellum through its C interface alone: known answers of the noise (from
// the independent model of the end-to-end tests), the reading and its
// mistakes, the texts, every status, and many threads at once against one.
#include <brellum/brellum.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

// Copies the double's bytes into an integer, so comparisons tell -0.0 from 0.0 and match NaNs,
// which == on doubles would not.
std::uint64_t bits_of(double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Reads the whole file in binary mode, so CR LF endings reach the reader unchanged;
// BRELLUM_SOURCE_DIR must be defined when this file is compiled.
std::string file_text(const char* relative_path)
{
    std::ifstream in(std::string(BRELLUM_SOURCE_DIR) + "/" + relative_path, std::ios::binary);
    // The extra parentheses around the first iterator keep this a string built from two iterators
    // rather than a function declaration; a file that failed to open gives an empty string, which
    // the later point counts then catch.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sizes the output to n and checks only that the status is not below zero, so the zero-spread
// warning passes as well as OK, while an error fails the calling test.
std::vector<double> noise_of(std::int64_t n, double sigma, std::int32_t realisation)
{
    std::vector<double> noise(static_cast<std::size_t>(n));
    EXPECT_GE(brellum_noise(n, sigma, realisation, noise.data()), 0);
    return noise;
}

// The bits of a run of doubles, for comparing runs bit for bit.
std::vector<std::uint64_t> bits_of_all(const std::vector<double>& values)
{
    // Comparing two vectors of bit patterns in one EXPECT_EQ reports the whole run when any point
    // differs.
    std::vector<std::uint64_t> bits;
    for (double v : values) {
        bits.push_back(bits_of(v));
    }
    return bits;
}

}  // namespace

// ------------------------------------------------------------ the noise

// Six points at sigma 0.5, as the independent model makes them: realisation
// K starts after the first K * 10,000,000 draws.
TEST(libbrellum, noise_of_three_realisations_is_pinned_bit_for_bit)
{
    // One realisation and the six bit patterns its noise must have at sigma 0.5.
    struct pinned {
        std::int32_t realisation;
        std::uint64_t bits[6];
    };
    // Realisation 428 is the last one accepted: 429 is refused in the status test below.
    const pinned cases[] = {
        {0, {0xbfc80ace0e30c5d4, 0x3f5585322ced0000, 0xbfea702224312850, 0x3fc55a27c89325da, 0x3febc87546fff84e,
             0xbf96dd854fbbcfd4}},
        {1, {0x3fde1d2eb5ff7961, 0xbfa8d8f0962b3088, 0xbfbca0e8ad053d74, 0xbfd9caee9be1b3bb, 0x3fe92f5d983583ee,
             0xbfe636d186410c0d}},
        {428, {0xbfe0f2c77c379134, 0x3fe370d5c330ae17, 0xbfe4afdce6ad3c88, 0x3fd7ed55dc8aaee0, 0xbfd17263f0cfca2f,
               0x3fdde8ab53ad5a9a}},
    };
    // Each realisation is made on its own, so one realisation's known answers do not depend on
    // another having been made first.
    for (const pinned& c : cases) {
        const std::vector<double> noise = noise_of(6, 0.5, c.realisation);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(bits_of(noise[static_cast<std::size_t>(i)]), c.bits[i])
                << "realisation " << c.realisation << ", point " << i;
        }
    }
}

// The noisy amplitudes are the amplitudes plus the noise, bit for bit, made
// in place or not, on either side of the pieces the library works in.
TEST(libbrellum, add_noise_is_the_amplitudes_plus_the_noise_in_place_or_not)
{
    // One point gives the no-spread warning; 1023, 1024 and 1025 sit around 1024; 3000 spans
    // several times that.
    for (const std::int64_t n : {1, 2, 1023, 1024, 1025, 3000}) {
        std::vector<double> amplitude(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < amplitude.size(); ++i) {
            // A smooth, varying amplitude of up to 3 in size, the same on every run.
            amplitude[i] = std::sin(0.01 * static_cast<double>(i)) * 3.0;
        }
        // The expected noise comes from brellum_noise with the same sigma 0.2 and realisation 7,
        // so add_noise must make exactly that noise.
        const std::vector<double> noise = noise_of(n, 0.2, 7);
        std::vector<double> expected(amplitude.size());
        for (std::size_t i = 0; i < amplitude.size(); ++i) {
            expected[i] = amplitude[i] + noise[i];
        }
        std::vector<double> noisy(amplitude.size());
        // The output is a separate array here.
        const std::int32_t apart = brellum_add_noise(amplitude.data(), n, 0.2, 7, noisy.data());
        std::vector<double> in_place = amplitude;
        // The output is the input array itself, so the function must be able to read and write the
        // same memory.
        const std::int32_t together = brellum_add_noise(in_place.data(), n, 0.2, 7, in_place.data());
        // The status depends only on the count, and the in-place call must report the same one.
        EXPECT_EQ(apart, n == 1 ? BRELLUM_WARNING_NO_SPREAD : BRELLUM_OK) << n;
        EXPECT_EQ(together, apart) << n;
        EXPECT_EQ(bits_of_all(noisy), bits_of_all(expected)) << n;
        EXPECT_EQ(bits_of_all(in_place), bits_of_all(expected)) << n;
    }
}

// An infinite amplitude stays infinite whatever noise is added to it, up to
// the largest standard deviation taken.
TEST(libbrellum, an_infinite_amplitude_stays_infinite)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<double> amplitude = {infinity, -infinity, 1.0, -infinity, infinity, 2.0};
    double largest = 0.0;
    // Asks for the largest sigma realisation 0 can take with these amplitudes; with 1.0 as the
    // third argument the answer is positive.
    ASSERT_EQ(brellum_largest_sigma(amplitude.data(), 6, 1.0, 0, &largest), BRELLUM_OK);
    std::vector<double> noisy(6);
    // Noise at that largest sigma is accepted even though the amplitudes include infinities.
    ASSERT_EQ(brellum_add_noise(amplitude.data(), 6, largest, 0, noisy.data()), BRELLUM_OK);
    const std::vector<double> noise = noise_of(6, largest, 0);
    for (std::size_t i = 0; i < 6; ++i) {
        // An infinity plus finite noise is the same infinity, so the noisy values must equal the
        // plain sums bit for bit.
        EXPECT_EQ(bits_of(noisy[i]), bits_of(amplitude[i] + noise[i])) << i;
        EXPECT_EQ(std::isinf(noisy[i]), std::isinf(amplitude[i])) << i;
    }
}

// With two points at realisation 0, the first gets minus sigma and the second plus sigma; with one
// point there is no spread to scale.
TEST(libbrellum, two_points_get_minus_and_plus_sigma_and_one_point_none)
{
    const std::vector<double> two = noise_of(2, 0.05, 0);
    EXPECT_NEAR(two[0], -0.05, 1e-15);
    EXPECT_NEAR(two[1], 0.05, 1e-15);
    // Preset to 7.0 so the check below sees it overwritten with 0.0.
    double one = 7.0;
    EXPECT_EQ(brellum_noise(1, 0.05, 0, &one), BRELLUM_WARNING_NO_SPREAD);
    // Bits are compared, so the zero must be +0.0, not -0.0.
    EXPECT_EQ(bits_of(one), bits_of(0.0));
    // Two points whose raw noise is equal: realisation 209 of brellum-batch.
    double pair[2] = {7.0, 7.0};
    EXPECT_EQ(brellum_noise(2, 0.05, 209, pair), BRELLUM_WARNING_NO_SPREAD);
    EXPECT_EQ(bits_of(pair[0]), bits_of(0.0));
    EXPECT_EQ(bits_of(pair[1]), bits_of(0.0));
}

// The sum of squares runs in point order: 1e16 + 1 is 1e16 again, so the
// three ones are lost after the first square and the root is 5e7 exactly;
// summed the other way round they would count.
TEST(libbrellum, relative_sigma_sums_the_squares_in_point_order)
{
    const double amplitude[4] = {1e8, 1.0, 1.0, 1.0};
    double sigma = 0.0;
    // 1e8 squared is 1e16, and the spacing of doubles there is 2, so 1e16 + 1 is a tie that rounds
    // back to 1e16; the root mean square is sqrt(1e16 / 4) = 5e7, and 0.5 times that is exactly
    // 2.5e7.
    ASSERT_EQ(brellum_relative_sigma(amplitude, 4, 0.5, &sigma), BRELLUM_OK);
    EXPECT_EQ(bits_of(sigma), bits_of(2.5e7));
    const double reversed[4] = {1.0, 1.0, 1.0, 1e8};
    // Here the three ones add up to 3 before the large square comes, and 3 is enough to move 1e16
    // to a neighbouring double.
    ASSERT_EQ(brellum_relative_sigma(reversed, 4, 0.5, &sigma), BRELLUM_OK);
    // The expected value repeats the sum in the same order, so it matches to the bit.
    EXPECT_EQ(bits_of(sigma), bits_of(0.5 * std::sqrt((3.0 + 1e16) / 4.0)));
    EXPECT_NE(bits_of(sigma), bits_of(2.5e7));
}

// ------------------------------------------------------------ reading

TEST(libbrellum, reads_a_record_with_its_options)
{
    // One record's bytes, the options to read it with, and the times and amplitudes it must give.
    struct read_case {
        const char* text;
        brellum_read_options options;
        std::vector<double> time;
        std::vector<double> amplitude;
    };
    // The cases show: plain pairs with no options, a skipped header with CR LF endings, one pair
    // spread across two lines, a skipped header that leaves no points but is allowed, empty bytes
    // allowed, and a trailing 0x1a byte that is not read as a point.
    const read_case cases[] = {
        {"0 1.5\n0.01 -2e-3\n", {0, 0, 0}, {0.0, 0.01}, {1.5, -2e-3}},
        {"time acc\n0 1.5\r\n0.01 2\r\n", {1, 0, 0}, {0.0, 0.01}, {1.5, 2.0}},
        {"0 1.5 0.01\n2\n", {0, 1, 0}, {0.0, 0.01}, {1.5, 2.0}},
        {"header only\n", {1, 0, 1}, {}, {}},
        {"", {0, 0, 1}, {}, {}},
        {"0 1\n\x1a", {0, 0, 0}, {0.0}, {1.0}},
    };
    for (const read_case& c : cases) {
        const std::size_t size = std::strlen(c.text);
        // The capacity is asked for from the byte count alone, before any reading.
        std::vector<double> time(static_cast<std::size_t>(brellum_read_capacity(size)));
        std::vector<double> amplitude(time.size());
        // Preset to -1 so a count the call never writes cannot pass as zero points.
        std::int64_t n = -1;
        brellum_mistake mistake;
        ASSERT_EQ(brellum_read(c.text, size, "r", &c.options, time.data(), amplitude.data(),
                               static_cast<std::int64_t>(time.size()), &n, &mistake),
                  BRELLUM_OK)
            << c.text << mistake.message;
        // Only the first n entries are points; the rest of each array is spare room.
        time.resize(static_cast<std::size_t>(n));
        amplitude.resize(static_cast<std::size_t>(n));
        EXPECT_EQ(time, c.time) << c.text;
        EXPECT_EQ(amplitude, c.amplitude) << c.text;
        // A successful read must still set the mistake's kind, to none.
        EXPECT_EQ(mistake.kind, BRELLUM_MISTAKE_NONE);
    }
}

// Each mistake with its kind, line, column and brellum-batch's message,
// naming the record as the caller names it (or "<bytes>").
TEST(libbrellum, a_mistake_has_its_kind_place_and_brellum_batch_message)
{
    // A record, the name given for it, and the kind, one-based line and column, and exact message
    // it must give.
    struct mistake_case {
        const char* text;
        const char* name;
        std::int32_t kind;
        std::uint64_t line;
        std::uint64_t column;
        const char* message;
    };
    const mistake_case cases[] = {
        {"time acc\n0 1\n0.01 2\n", "in.txt", BRELLUM_MISTAKE_NOT_A_NUMBER, 1, 1,
         "in.txt: line 1, column 1: not a number: \"time acc\" (a header? give --skip-lines 1; see INPUT "
         "MISTAKES in brellum-batch(1))"},
        {"0 1\n0.01 2x\n", nullptr, BRELLUM_MISTAKE_NUMBERS_RUN_TOGETHER, 2, 6,
         "<bytes>: line 2, column 6: numbers run together (no white space between them): \"2x\" (see INPUT "
         "MISTAKES in brellum-batch(1))"},
        {"0 1 2\n0.01 2 3\n", "r", BRELLUM_MISTAKE_LINE_NOT_A_PAIR, 1, 1,
         "r: line 1, column 1: a line with 3 numbers, not time and amplitude pairs: \"0 1 2\" (the file seems to "
         "have 3 columns; for pairs that run on across lines, give --pairs-across-lines; see INPUT MISTAKES in "
         "brellum-batch(1))"},
        {"0 1\r0.01\r", "r", BRELLUM_MISTAKE_LINE_NOT_A_PAIR, 2, 1,
         "r: line 2, column 1: a line with 1 number, not time and amplitude pairs: \"0.01\" (see INPUT MISTAKES "
         "in brellum-batch(1))"},
        {"", "r", BRELLUM_MISTAKE_NO_POINTS, 0, 0,
         "r: no points (give --allow-empty to accept an input without any; see INPUT MISTAKES in "
         "brellum-batch(1))"},
    };
    for (const mistake_case& c : cases) {
        double time[8];
        double amplitude[8];
        std::int64_t n = -1;
        brellum_mistake mistake;
        // No options is read here like all options off: the header is not skipped, and empty bytes
        // are refused.
        EXPECT_EQ(brellum_read(c.text, std::strlen(c.text), c.name, nullptr, time, amplitude, 8, &n, &mistake),
                  BRELLUM_ERROR_INPUT)
            << c.text;
        EXPECT_EQ(mistake.kind, c.kind) << c.text;
        EXPECT_EQ(mistake.line, c.line) << c.text;
        EXPECT_EQ(mistake.column, c.column) << c.text;
        EXPECT_STREQ(mistake.message, c.message);
    }
    // An odd count across lines, and a number too long.
    brellum_read_options across{0, 1, 0};
    double time[4];
    double amplitude[4];
    std::int64_t n = 0;
    brellum_mistake mistake;
    EXPECT_EQ(brellum_read("0 1 2", 5, "r", &across, time, amplitude, 4, &n, &mistake), BRELLUM_ERROR_INPUT);
    EXPECT_EQ(mistake.kind, BRELLUM_MISTAKE_ODD_COUNT);
    // A number of 362 characters, "1." followed by 360 ones, is refused as too long rather than
    // read.
    const std::string long_number = "0 1." + std::string(360, '1') + "\n";
    EXPECT_EQ(brellum_read(long_number.data(), long_number.size(), "r", nullptr, time, amplitude, 4, &n, &mistake),
              BRELLUM_ERROR_INPUT);
    EXPECT_EQ(mistake.kind, BRELLUM_MISTAKE_NUMBER_TOO_LONG);
}

// The arrays given are never written past their capacity: a record of more
// points is refused as too large for them, and read whole by the arrays
// brellum_read_capacity asks for, or by the library's own.
TEST(libbrellum, reads_within_the_capacity_given)
{
    const std::string text = "0 1\n1 2\n2 3\n";
    std::vector<double> time(3, -1.0);
    std::vector<double> amplitude(3, -1.0);
    std::int64_t n = 0;
    // Three points into a capacity of two is refused, and a null mistake pointer is accepted.
    EXPECT_EQ(brellum_read(text.data(), text.size(), "r", nullptr, time.data(), amplitude.data(), 2, &n, nullptr),
              BRELLUM_ERROR_TOO_SMALL);
    // The slots past the capacity keep their -1.0 sentinels, so the reader wrote no third point.
    EXPECT_EQ(time[2], -1.0);
    EXPECT_EQ(amplitude[2], -1.0);
    EXPECT_GE(brellum_read_capacity(text.size()), 3);
    // The tightest record: one-byte numbers and one-byte blanks.
    const std::string tight = "1 2 3 4 5 6 7 8";
    brellum_read_options across{0, 1, 0};
    const std::int64_t room = brellum_read_capacity(tight.size());
    std::vector<double> t(static_cast<std::size_t>(room));
    std::vector<double> a(t.size());
    EXPECT_EQ(brellum_read(tight.data(), tight.size(), "r", &across, t.data(), a.data(), room, &n, nullptr),
              BRELLUM_OK);
    EXPECT_EQ(n, 4);
    // For a huge byte count the capacity is capped at the library's largest point count.
    EXPECT_EQ(brellum_read_capacity(std::size_t{1} << 40), BRELLUM_MAX_POINTS);
    const std::string record = file_text("examples/elcentro_1940_ns_chopra.txt");
    double* times = nullptr;
    double* amplitudes = nullptr;
    // The library allocates both arrays itself, sized to the record.
    ASSERT_EQ(brellum_read_allocated(record.data(), record.size(), "r", nullptr, &times, &amplitudes, &n, nullptr),
              BRELLUM_OK);
    EXPECT_EQ(n, 1559);
    EXPECT_EQ(times[1], 0.02);
    // Arrays from brellum_read_allocated are given back with brellum_free.
    brellum_free(times);
    brellum_free(amplitudes);
    // times and amplitudes still hold the freed addresses here, so the nulls checked next show
    // that the failing call writes them.
    EXPECT_EQ(brellum_read_allocated("x", 1, "r", nullptr, &times, &amplitudes, &n, nullptr), BRELLUM_ERROR_INPUT);
    EXPECT_EQ(times, nullptr);
    EXPECT_EQ(amplitudes, nullptr);
}


// Too small only where the record has more points than the capacity: where
// a mistake takes the place of the point after the capacity-th, the mistake
// is the outcome, placed and worded as brellum-batch places and words it;
// a mistake further on is met by arrays with room enough.
TEST(libbrellum, a_mistake_at_the_capacity_is_the_mistake)
{
    // The outcome each record must give with a capacity of at most two points: a status, and the
    // kind and place of any mistake.
    const struct {
        std::string text;
        std::int64_t capacity;
        std::int32_t status;
        std::int32_t kind;
        std::uint64_t line;
        std::uint64_t column;
    } cases[] = {
        {"0 1\n1 2\n2", 2, BRELLUM_ERROR_INPUT, BRELLUM_MISTAKE_LINE_NOT_A_PAIR, 3, 1},
        {"0\n1\n", 0, BRELLUM_ERROR_INPUT, BRELLUM_MISTAKE_LINE_NOT_A_PAIR, 1, 1},
        {"0 1\n  1 2 3\n", 1, BRELLUM_ERROR_INPUT, BRELLUM_MISTAKE_LINE_NOT_A_PAIR, 2, 3},
        {"0 1\n1 2x\n", 1, BRELLUM_ERROR_INPUT, BRELLUM_MISTAKE_NUMBERS_RUN_TOGETHER, 2, 3},
        {"0 1\n1 2\n2 3\n", 2, BRELLUM_ERROR_TOO_SMALL, BRELLUM_MISTAKE_NONE, 0, 0},
        {"0 1\n1 2\n2 3\n3", 2, BRELLUM_ERROR_TOO_SMALL, BRELLUM_MISTAKE_NONE, 0, 0},
        {"0 1\n1 2 # c\n2 3 4\n", 1, BRELLUM_ERROR_TOO_SMALL, BRELLUM_MISTAKE_NONE, 0, 0},
        {"0 1\n", 0, BRELLUM_ERROR_TOO_SMALL, BRELLUM_MISTAKE_NONE, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Two slots are enough, since no case has a capacity above two.
        double time[2];
        double amplitude[2];
        std::int64_t n = -1;
        brellum_mistake mistake;
        EXPECT_EQ(brellum_read(c.text.data(), c.text.size(), "r", nullptr, time, amplitude, c.capacity, &n, &mistake),
                  c.status);
        EXPECT_EQ(mistake.kind, c.kind);
        EXPECT_EQ(mistake.line, c.line);
        EXPECT_EQ(mistake.column, c.column);
        // Whatever the outcome, the count never exceeds the capacity.
        EXPECT_LE(n, c.capacity);
        if (c.status == BRELLUM_ERROR_INPUT) {
            // With room for every point, the same mistake and message.
            std::vector<double> t(static_cast<std::size_t>(brellum_read_capacity(c.text.size())));
            std::vector<double> a(t.size());
            brellum_mistake roomy;
            EXPECT_EQ(brellum_read(c.text.data(), c.text.size(), "r", nullptr, t.data(), a.data(),
                                   static_cast<std::int64_t>(t.size()), &n, &roomy), BRELLUM_ERROR_INPUT);
            // The message from the tight read must match the roomy one word for word.
            EXPECT_STREQ(mistake.message, roomy.message);
        }
    }
}

// A standard deviation so large that the noise, or a noisy value from a
// finite amplitude, would overflow is refused, with nothing written; the
// largest standard deviation taken is given, and taken; NaN amplitudes are
// refused; infinite amplitudes stay as the tools write them.
TEST(libbrellum, refuses_noise_that_would_not_be_finite)
{
    // Amplitudes near the edge of the double range, in both signs, take up most of the room for
    // noise.
    const double amplitude[3] = {0.0, 1e308, -1e308};
    const double ones[3] = {1.0, 1.0, 1.0};
    for (const double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign);
        double largest_alone = 0.0;
        double largest_added = 0.0;
        // A null amplitude array asks for the largest sigma of the noise alone; the sign of the
        // third argument gives the sign of the answer.
        ASSERT_EQ(brellum_largest_sigma(nullptr, 3, sign, 0, &largest_alone), BRELLUM_OK);
        ASSERT_EQ(brellum_largest_sigma(amplitude, 3, sign, 0, &largest_added), BRELLUM_OK);
        // brellum-batch --sigma on three points says so too.
        EXPECT_EQ(largest_alone, sign * 8.0756249449751932e+307);
        // Room used by the amplitudes can only make the largest sigma smaller in size.
        EXPECT_LE(std::fabs(largest_added), std::fabs(largest_alone));
        double noise[3] = {5.0, 5.0, 5.0};
        EXPECT_EQ(brellum_noise(3, largest_alone, 0, noise), BRELLUM_OK);
        EXPECT_TRUE(std::isfinite(noise[0]) && std::isfinite(noise[1]) && std::isfinite(noise[2]));
        // The next double farther from zero, in the same sign as the largest.
        const double above = std::nextafter(largest_alone, sign * std::numeric_limits<double>::infinity());
        EXPECT_EQ(brellum_noise(3, above, 0, noise), BRELLUM_ERROR_NOISE_NOT_FINITE);
        EXPECT_EQ(noise[0], 0.0);
        double noisy[3] = {7.0, 7.0, 7.0};
        // Refused before the output is touched, so noisy[1] keeps its 7.0.
        EXPECT_EQ(brellum_add_noise(ones, 3, above, 0, noisy), BRELLUM_ERROR_NOISE_NOT_FINITE);
        EXPECT_EQ(noisy[1], 7.0);
        // The largest sigma given with these amplitudes is taken, and the noisy values are finite.
        EXPECT_EQ(brellum_add_noise(amplitude, 3, largest_added, 0, noisy), BRELLUM_OK);
        EXPECT_TRUE(std::isfinite(noisy[0]) && std::isfinite(noisy[1]) && std::isfinite(noisy[2]));
        const double past = std::nextafter(largest_added, sign * std::numeric_limits<double>::infinity());
        EXPECT_EQ(brellum_add_noise(amplitude, 3, past, 0, noisy), BRELLUM_ERROR_NOISE_NOT_FINITE);
    }
    const double with_nan[3] = {0.0, std::numeric_limits<double>::quiet_NaN(), 1.0};
    double noisy[3];
    // A NaN amplitude is refused by both add_noise and largest_sigma.
    EXPECT_EQ(brellum_add_noise(with_nan, 3, 0.1, 0, noisy), BRELLUM_ERROR_NOT_A_NUMBER);
    double largest = 0.0;
    EXPECT_EQ(brellum_largest_sigma(with_nan, 3, 1.0, 0, &largest), BRELLUM_ERROR_NOT_A_NUMBER);
    const double infinite[3] = {0.0, std::numeric_limits<double>::infinity(), 1.0};
    // Sigma 1e300 is accepted because the only large amplitude is infinite, and the output stays
    // infinite.
    EXPECT_EQ(brellum_add_noise(infinite, 3, 1e300, 0, noisy), BRELLUM_OK);
    EXPECT_EQ(noisy[1], std::numeric_limits<double>::infinity());
}

// ------------------------------------------------------------ texts

TEST(libbrellum, a_value_text_is_the_tools_field)
{
    // Eight digits: one before the point and seven after, with a three-digit exponent.
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.0000000e+000"},
        {-0.0, "0.0000000e+000"},
        {-1.5, "-1.5000000e+000"},
        {0.1234567850000001, "1.2345679e-001"},
        {5e-324, "4.9406565e-324"},
        {infinity, "1.#INF000e+000"},
        {-infinity, "-1.#INF000e+000"},
    };
    for (const auto& c : cases) {
        // One byte more than the limit leaves room for the terminating nul; the length returned
        // does not count it.
        char text[BRELLUM_VALUE_TEXT_LIMIT + 1];
        std::size_t length = 0;
        ASSERT_EQ(brellum_value_text(c.value, 8, text, sizeof text, &length), BRELLUM_OK);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(length, std::strlen(c.text));
    }
}

// Any count of digits is brellum-batch --digits N's text: 17 read back
// exactly, a carry out of the first digit, one digit without a point, and
// infinities as the tools write them whatever the count.
TEST(libbrellum, a_value_text_takes_1_to_17_digits)
{
    // A value, a count of digits, and the text it must give.
    const struct {
        double value;
        std::int32_t digits;
        const char* text;
    } cases[] = {
        {1765584000.02, 16, "1.765584000020000e+009"},
        {0.1, 17, "1.0000000000000001e-001"},
        {-9.96, 2, "-1.0e+001"},
        {0.5, 1, "5e-001"},
        {0.0, 3, "0.00e+000"},
        {-std::numeric_limits<double>::infinity(), 1, "-1.#INF000e+000"},
    };
    for (const auto& c : cases) {
        char text[BRELLUM_DIGITS_TEXT_LIMIT + 1];
        std::size_t length = 0;
        ASSERT_EQ(brellum_value_text(c.value, c.digits, text, sizeof text, &length), BRELLUM_OK) << c.text;
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(length, std::strlen(c.text));
    }
    char text[BRELLUM_DIGITS_TEXT_LIMIT + 1];
    // A buffer exactly DIGITS_TEXT_LIMIT long is refused for 17 digits, so the room asked for
    // includes the nul.
    EXPECT_EQ(brellum_value_text(0.1, 17, text, BRELLUM_DIGITS_TEXT_LIMIT, nullptr), BRELLUM_ERROR_TOO_SMALL);
    // The eight-digit limit is too small for nine digits but enough for one.
    EXPECT_EQ(brellum_value_text(0.1, 9, text, BRELLUM_VALUE_TEXT_LIMIT + 1, nullptr), BRELLUM_ERROR_TOO_SMALL);
    EXPECT_EQ(brellum_value_text(0.1, 1, text, BRELLUM_VALUE_TEXT_LIMIT + 1, nullptr), BRELLUM_OK);
}

// With N digits the values are brellum-batch --digits N's texts and the
// times the tools' own, so that the lines are what the layout mode writes
// for a file of the tools' lines; the room asked for is the most they take.
TEST(libbrellum, lines_take_the_values_digits)
{
    const double time[2] = {0.0, 1765584000.02};
    const double value[2] = {0.1, -9.96};
    const struct {
        std::int32_t digits;
        const char* text;
    } cases[] = {
        {17, "0.0000000e+000 1.0000000000000001e-001 \r\n1.7655840e+009 -9.9600000000000009e+000 \r\n"},
        {2, "0.0000000e+000 1.0e-001 \r\n1.7655840e+009 -1.0e+001 \r\n"},
        {1, "0.0000000e+000 1e-001 \r\n1.7655840e+009 -1e+001 \r\n"},
    };
    for (const auto& c : cases) {
        const std::size_t capacity = brellum_lines_text_capacity(2, c.digits);
        // Per line: the time field, a blank, the value field, then a blank and CR LF. A field of d
        // digits above 8 takes d + 7 bytes: a sign, d digits, a point and five for the exponent,
        // as in 24 for 17 digits.
        EXPECT_EQ(capacity, 2 * (BRELLUM_VALUE_TEXT_LIMIT + 1 +
                                 (c.digits > 8 ? std::size_t(c.digits) + 7 : BRELLUM_VALUE_TEXT_LIMIT) + 3));
        std::vector<char> text(capacity);
        std::size_t length = 0;
        ASSERT_EQ(brellum_lines_text(time, value, 2, c.digits, text.data(), capacity, &length), BRELLUM_OK);
        EXPECT_EQ(std::string(text.data(), length), c.text);
        // One byte short is refused even at one digit, whose lines are far shorter than the
        // capacity, so the room is checked against the most the lines could take.
        EXPECT_EQ(brellum_lines_text(time, value, 2, c.digits, text.data(), capacity - 1, &length),
                  BRELLUM_ERROR_TOO_SMALL);
    }
}

TEST(libbrellum, lines_are_the_tools_lines)
{
    // Eight digits, the tools' own: each line ends with a blank before CR LF.
    const double time[2] = {0.0, 0.01};
    const double value[2] = {1.5, -2e-3};
    std::string text(brellum_lines_text_capacity(2, 8), '\0');
    std::size_t length = 0;
    ASSERT_EQ(brellum_lines_text(time, value, 2, 8, &text[0], text.size(), &length), BRELLUM_OK);
    text.resize(length);
    EXPECT_EQ(text, "0.0000000e+000 1.5000000e+000 \r\n1.0000000e-002 -2.0000000e-003 \r\n");
}

// ------------------------------------------------------------ statuses

TEST(libbrellum, every_status_has_its_words)
{
    // Every call in the table below runs while the table is built, in order, before any check;
    // earlier calls write into values, which later calls reuse.
    double values[4] = {1.0, 2.0, 3.0, 4.0};
    double sigma = 0.0;
    char text[BRELLUM_VALUE_TEXT_LIMIT + 1];
    std::size_t length = 0;
    std::int64_t n = 0;
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double zeros[2] = {0.0, 0.0};
    const double huge[2] = {1e300, 1e300};
    const double amplitudes[4] = {1.0, 2.0, 3.0, 4.0};
    const struct {
        const char* call;
        std::int32_t got;
        std::int32_t expected;
    } cases[] = {
        {"noise of 4", brellum_noise(4, 1.0, 0, values), BRELLUM_OK},
        {"noise of 0 into null", brellum_noise(0, 1.0, 0, nullptr), BRELLUM_OK},
        {"noise of 1", brellum_noise(1, 1.0, 0, values), BRELLUM_WARNING_NO_SPREAD},
        {"noise into null", brellum_noise(4, 1.0, 0, nullptr), BRELLUM_ERROR_NULL},
        {"noise of -1", brellum_noise(-1, 1.0, 0, values), BRELLUM_ERROR_POINT_COUNT},
        {"noise of 5,000,001", brellum_noise(BRELLUM_MAX_POINTS + 1, 1.0, 0, values), BRELLUM_ERROR_POINT_COUNT},
        {"realisation -1", brellum_noise(4, 1.0, -1, values), BRELLUM_ERROR_REALISATION},
        {"realisation 429", brellum_noise(4, 1.0, 429, values), BRELLUM_ERROR_REALISATION},
        {"add to null", brellum_add_noise(nullptr, 4, 1.0, 0, values), BRELLUM_ERROR_NULL},
        {"add of 5,000,001", brellum_add_noise(values, BRELLUM_MAX_POINTS + 1, 1.0, 0, values),
         BRELLUM_ERROR_POINT_COUNT},
        {"realisation 429 added", brellum_add_noise(values, 4, 1.0, 429, values), BRELLUM_ERROR_REALISATION},
        {"infinite sigma", brellum_noise(4, infinity, 0, values), BRELLUM_ERROR_NOT_FINITE},
        {"NaN sigma", brellum_add_noise(values, 4, nan, 0, values), BRELLUM_ERROR_NOT_FINITE},
        {"relative of none", brellum_relative_sigma(values, 0, 1.0, &sigma), BRELLUM_ERROR_NO_POINTS},
        {"relative NaN", brellum_relative_sigma(values, 4, nan, &sigma), BRELLUM_ERROR_NOT_FINITE},
        {"relative of zeros", brellum_relative_sigma(zeros, 2, 1.0, &sigma), BRELLUM_ERROR_ROOT_MEAN_SQUARE},
        {"relative overflows", brellum_relative_sigma(huge, 2, 1.0, &sigma), BRELLUM_ERROR_ROOT_MEAN_SQUARE},
        {"relative times F overflows", brellum_relative_sigma(amplitudes, 4, 1e308, &sigma),
         BRELLUM_ERROR_ROOT_MEAN_SQUARE},
        {"relative into null", brellum_relative_sigma(values, 4, 1.0, nullptr), BRELLUM_ERROR_NULL},
        {"relative of 5,000,001", brellum_relative_sigma(values, BRELLUM_MAX_POINTS + 1, 1.0, &sigma),
         BRELLUM_ERROR_POINT_COUNT},
        {"read of a mistake", brellum_read("x", 1, "r", nullptr, values, values, 2, &n, nullptr),
         BRELLUM_ERROR_INPUT},
        {"read into null", brellum_read("0 1", 3, "r", nullptr, nullptr, values, 2, &n, nullptr),
         BRELLUM_ERROR_NULL},
        {"read of null bytes", brellum_read(nullptr, 3, "r", nullptr, values, values, 2, &n, nullptr),
         BRELLUM_ERROR_NULL},
        {"read of no bytes at null", brellum_read(nullptr, 0, "r", nullptr, values, values, 2, &n, nullptr),
         BRELLUM_ERROR_INPUT},
        {"read too small", brellum_read("0 1\n2 3", 7, "r", nullptr, values, values + 1, 1, &n, nullptr),
         BRELLUM_ERROR_TOO_SMALL},
        {"no digits", brellum_value_text(1.0, 0, text, sizeof text, &length), BRELLUM_ERROR_DIGITS},
        {"eighteen digits", brellum_value_text(1.0, 18, text, sizeof text, &length), BRELLUM_ERROR_DIGITS},
        {"text too small", brellum_value_text(1.0, 8, text, BRELLUM_VALUE_TEXT_LIMIT, &length),
         BRELLUM_ERROR_TOO_SMALL},
        {"text into null", brellum_value_text(1.0, 8, nullptr, 16, &length), BRELLUM_ERROR_NULL},
        {"lines too small", brellum_lines_text(values, values, 1, 8, text, sizeof text, &length),
         BRELLUM_ERROR_TOO_SMALL},
        {"lines of -1", brellum_lines_text(values, values, -1, 8, text, sizeof text, &length),
         BRELLUM_ERROR_POINT_COUNT},
        {"lines of eighteen digits", brellum_lines_text(values, values, 1, 18, text, sizeof text, &length),
         BRELLUM_ERROR_DIGITS},
        {"lines without a length", brellum_lines_text(values, values, 0, 8, text, sizeof text, nullptr),
         BRELLUM_OK},
        {"lines of none at null", brellum_lines_text(nullptr, nullptr, 0, 8, nullptr, 0, nullptr), BRELLUM_OK},
        {"largest sigma into null", brellum_largest_sigma(values, 4, 1.0, 0, nullptr), BRELLUM_ERROR_NULL},
    };
    for (const auto& c : cases) {
        // On failure the status's own words are printed too.
        EXPECT_EQ(c.got, c.expected) << c.call << ": " << brellum_status_text(c.got);
    }
    // The memory status, which no test can bring about here, has its words too.
    for (std::int32_t status = BRELLUM_ERROR_OPTIONS; status <= BRELLUM_WARNINGS; ++status) {
        EXPECT_STRNE(brellum_status_text(status), "unknown status") << status;
    }
    // The standard-deviation error is checked on its own, outside that run.
    EXPECT_STRNE(brellum_status_text(BRELLUM_ERROR_STANDARD_DEVIATION), "unknown status");
    // Numbers that are no status get the words "unknown status".
    EXPECT_STREQ(brellum_status_text(3), "unknown status");
    EXPECT_STREQ(brellum_status_text(-15), "unknown status");
    EXPECT_STREQ(brellum_version(), "1.4");
}

// ------------------------------------------------------------ threads

// Eight threads call every function at once, from the first call of the
// process on (so that they meet the tables' one build too), each on its own
// arrays; each result is then made again alone and compared bit for bit.
TEST(libbrellum, many_threads_at_once_give_what_one_gives)
{
    // 200,000 points is long enough that the threads overlap while they work.
    constexpr int thread_count = 8;
    constexpr std::int64_t points = 200000;
    const std::string record = file_text("examples/elcentro_1940_ns_chopra.txt");
    struct result {
        std::vector<double> noise;
        std::vector<double> long_noisy;
        std::vector<double> noisy;
        std::vector<double> amplitude;
        double sigma;
        std::string text;
    };
    // Thread t makes realisation t of everything.
    auto make = [&record](int t, result* r) {
        r->noise.assign(points, 0.0);
        brellum_noise(points, 0.01 * (t + 1), t, r->noise.data());
        r->long_noisy.assign(points, 0.0);
        for (std::size_t i = 0; i < r->long_noisy.size(); ++i) {
            // Amplitudes 0 to 99 repeating, then noise added in place.
            r->long_noisy[i] = static_cast<double>(i % 100);
        }
        brellum_add_noise(r->long_noisy.data(), points, 0.5, t, r->long_noisy.data());
        double* time = nullptr;
        double* amplitude = nullptr;
        std::int64_t n = 0;
        brellum_read_allocated(record.data(), record.size(), "r", nullptr, &time, &amplitude, &n, nullptr);
        // Relative sigma of 0.1 on the record, then noise at that sigma added in place to a copy
        // of its amplitudes.
        brellum_relative_sigma(amplitude, n, 0.1, &r->sigma);
        r->noisy.assign(amplitude, amplitude + n);
        brellum_add_noise(r->noisy.data(), n, r->sigma, t, r->noisy.data());
        r->amplitude.assign(amplitude, amplitude + n);
        // The lines text is sized to the worst case, then cut to the length written.
        r->text.assign(brellum_lines_text_capacity(n, 8), '\0');
        std::size_t length = 0;
        brellum_lines_text(time, r->noisy.data(), n, 8, &r->text[0], r->text.size(), &length);
        r->text.resize(length);
        brellum_free(time);
        brellum_free(amplitude);
    };
    std::vector<result> together(thread_count);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        // t is taken by value, so each thread keeps its own index while the rest is shared by
        // reference.
        threads.emplace_back([&, t] {
            // Each thread spins until all eight have started, so their first library calls come as
            // close together as can be.
            ++ready;
            while (ready.load() < thread_count) {
            }
            make(t, &together[static_cast<std::size_t>(t)]);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Made again one at a time after every thread has joined, with nothing else running.
    for (int t = 0; t < thread_count; ++t) {
        result alone;
        make(t, &alone);
        const result& r = together[static_cast<std::size_t>(t)];
        EXPECT_EQ(bits_of_all(r.noise), bits_of_all(alone.noise)) << "thread " << t;
        EXPECT_EQ(bits_of_all(r.long_noisy), bits_of_all(alone.long_noisy)) << "thread " << t;
        EXPECT_EQ(bits_of_all(r.noisy), bits_of_all(alone.noisy)) << "thread " << t;
        EXPECT_EQ(bits_of(r.sigma), bits_of(alone.sigma)) << "thread " << t;
        EXPECT_EQ(r.text, alone.text) << "thread " << t;
        // The record read in each thread must have its 1559 points.
        EXPECT_EQ(r.amplitude.size(), 1559u) << "thread " << t;
    }
}
