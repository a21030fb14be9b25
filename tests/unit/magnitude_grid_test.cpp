// SPDX-License-Identifier: MIT
// The tables built once for brellum-batch's channels and libbrellum are the
// tools' own, bit for bit: the table the dialogue tool builds in each run
// and the map from each draw to its magnitude.
#include <gtest/gtest.h>

#include <cstdint>

#include "magnitude_grid.h"
#include "magnitude_table.h"
#include "test_support.h"

TEST(magnitude_grid, the_shared_tables_are_the_tools)
{
    build_magnitude_table();
    const noise_tables& shared = shared_noise_tables();
    for (int k = 1; k <= table_entries; ++k) {
        ASSERT_EQ(bits_of(shared.table.grid[k]), bits_of(magnitude_table.grid[k])) << k;
        ASSERT_EQ(bits_of(shared.table.cumulative[k]), bits_of(magnitude_table.cumulative[k])) << k;
    }
    double magnitude_of_draw[draw_max + 1];
    map_draws_to_magnitudes(magnitude_table, magnitude_of_draw);
    for (std::int32_t d = 0; d <= draw_max; ++d) {
        ASSERT_EQ(bits_of(shared.magnitude_of_draw[d]), bits_of(magnitude_of_draw[d])) << d;
    }
    EXPECT_EQ(&shared, &shared_noise_tables());
}
