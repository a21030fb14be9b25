// SPDX-License-Identifier: MIT
// The tools' magnitude table and the two start-up constants it is built
// from, in the shared data: built afresh in every run, as the dialogue tool
// always has (the table itself and its build are magnitude_grid's).
#ifndef BRELLUM_MAGNITUDE_TABLE_H
#define BRELLUM_MAGNITUDE_TABLE_H

#include "magnitude_grid.h"

// pi, then 1 / sqrt(2 pi); computed once at start-up, in this order.
extern const double pi_constant;
extern const double normal_density_constant;

extern magnitude_table_data magnitude_table;

// Fills grid[1..600] and cumulative[1..600]. Depends on no input; a second
// call writes the same values again.
void build_magnitude_table();

#endif
