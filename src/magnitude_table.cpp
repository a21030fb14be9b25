// SPDX-License-Identifier: MIT
#include "magnitude_table.h"

#include <cmath>

#include "noise_steps.h"

// Both are dynamic initialisations of this one file, so they run in the
// order written, before main.
const double pi_constant = std::atan2(0.0, -1.0);
const double normal_density_constant = 1.0 / std::sqrt(pi_constant + pi_constant);

magnitude_table_data magnitude_table;

void build_magnitude_table()
{
    fill_magnitude_table(&magnitude_table, normal_density_constant);
}
