// SPDX-License-Identifier: MIT
#include "magnitude_table.h"

// Both are dynamic initialisations of this one file, so they run in the
// order written, before main.
const double pi_constant = pi_by_atan2();
const double normal_density_constant = normal_density_of(pi_constant);

magnitude_table_data magnitude_table;

void build_magnitude_table()
{
    fill_magnitude_table(&magnitude_table, normal_density_constant);
}
