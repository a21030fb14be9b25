// SPDX-License-Identifier: MIT
// The noise steps on arrays of their caller's: the tools' steps over the
// shared data are pinned in noise_test.cpp; here, what a caller that works
// in pieces and in realisations relies on.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "magnitude_table.h"
#include "noise_steps.h"
#include "test_support.h"
#include "uniform_source.h"

namespace {

const std::vector<double>& magnitudes()
{
    static const std::vector<double> map = [] {
        magnitude_table_data table{};
        fill_magnitude_table(&table, normal_density_constant);
        std::vector<double> m(draw_max + 1);
        map_draws_to_magnitudes(table, m.data());
        return m;
    }();
    return map;
}

}  // namespace

// Drawn in pieces of any size, the raw noise, its sums and the generator's
// end state are those of one call over all the points.
TEST(noise_steps, raw_noise_drawn_in_pieces_is_that_of_one_call)
{
    constexpr std::int32_t n = 3001;
    std::vector<double> whole(n);
    std::uint32_t state = 1;
    double sum = 0.0;
    double square_sum = 0.0;
    draw_raw_noise_values(magnitudes().data(), &state, whole.data(), n, &sum, &square_sum);
    for (const std::int32_t piece : {1, 3, 511, 512, 513, 1024}) {
        std::vector<double> pieces(n);
        std::uint32_t piece_state = 1;
        double piece_sum = 0.0;
        double piece_square_sum = 0.0;
        for (std::int32_t first = 0; first < n; first += piece) {
            const std::int32_t count = n - first < piece ? n - first : piece;
            draw_raw_noise_values(magnitudes().data(), &piece_state, pieces.data() + first, count, &piece_sum,
                                  &piece_square_sum);
        }
        for (std::int32_t i = 0; i < n; ++i) {
            ASSERT_EQ(bits_of(pieces[static_cast<std::size_t>(i)]), bits_of(whole[static_cast<std::size_t>(i)]))
                << "piece " << piece << ", point " << i;
        }
        EXPECT_EQ(bits_of(piece_sum), bits_of(sum)) << piece;
        EXPECT_EQ(bits_of(piece_square_sum), bits_of(square_sum)) << piece;
        EXPECT_EQ(piece_state, state) << piece;
    }
}

// Realisation k starts k * 10,000,000 draws after the start state 1: 0 at
// the dialogue tool's start, and each next one where twice max_points draws
// of the one before end.
TEST(noise_steps, realisation_k_starts_k_times_ten_million_draws_on)
{
    EXPECT_EQ(realisation_start_state(0), 1u);
    std::uint32_t state = 1;
    std::vector<std::int32_t> draws(1000000);
    for (int k = 1; k <= 2; ++k) {
        for (int step = 0; step < 10; ++step) {
            take_draws(&state, draws.data(), 1000000);
        }
        EXPECT_EQ(state, realisation_start_state(k)) << k;
    }
    EXPECT_EQ(realisation_start_state(last_realisation),
              jump_state(1u, jump_of_many_steps(std::uint64_t{428} * 10000000u)));
}
