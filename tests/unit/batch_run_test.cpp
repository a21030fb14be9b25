// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>

#include "batch_run.h"
#include "shared_data.h"
#include "test_support.h"

// --relative's root mean square is s = s + a * a in point order, then
// sqrt(s / n). For these 28 amplitudes (from the independent model) that
// order gives ...bd7; sqrt(s) / sqrt(n), a sum made exactly (fsum) and a sum
// in reverse order all give ...bd6. The output's eight digits would hide the
// difference, so the bits are compared.
TEST(batch_run, root_mean_square_keeps_its_order_of_operations)
{
    time_history.point_count = 28;
    for (std::int32_t i = 0; i < 28; ++i) {
        time_history.amplitude[i] = static_cast<double>((i * 7919) % 2001 - 1000) * 1e-3 + 1.0 / 3.0;
    }
    EXPECT_EQ(bits_of(root_mean_square_of_amplitudes()), 0x3fe7d30012886bd7u);
    time_history.point_count = 0;
}
