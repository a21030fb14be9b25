// SPDX-License-Identifier: MIT
// The Gaussian magnitudes on a grid of 0.01 and, for each, the probability
// that a standard normal variable lies within plus or minus it; the map
// from each draw to the magnitude it selects. On tables their caller owns:
// the tools keep one in their shared data (magnitude_table.h) and build it
// in every run; brellum-batch's layout mode and libbrellum share one built
// once (shared_noise_tables).
#ifndef BRELLUM_MAGNITUDE_GRID_H
#define BRELLUM_MAGNITUDE_GRID_H

#include <cmath>

#include "generator.h"

constexpr int table_capacity = 1000;      // size of each array
constexpr int table_entries = 600;        // entries 1 to 600 are written
constexpr double grid_step = 0.01;
constexpr int integration_steps = 1000;   // intervals of [-x, x]; 1001 terms
// Entry table_entries is written, and the bracket search reads
// cumulative[j + 1] for j up to table_entries - 1.
static_assert(table_entries < table_capacity, "entry table_entries lies in the arrays");

struct magnitude_table_data {
    double grid[table_capacity];        // grid[k] = k * grid_step, k = 1..600
    double cumulative[table_capacity];  // close to P(|Z| <= grid[k]); strictly increasing
};

// The start-up constants, in their order of operations: pi as atan2(0, -1),
// the double nearest pi; then 1 / sqrt(2 pi), the peak of the standard
// normal density, from that pi (the sum an exact doubling, the root and the
// quotient each rounded).
inline double pi_by_atan2()
{
    return std::atan2(0.0, -1.0);
}

inline double normal_density_of(double pi)
{
    return 1.0 / std::sqrt(pi + pi);
}

// Fills grid[1..600] and cumulative[1..600] of table, density_constant being
// normal_density_of(pi_by_atan2()). Depends on nothing else; two builds give
// bit-identical tables.
void fill_magnitude_table(magnitude_table_data* table, double density_constant);

// For each draw d from 0 to draw_max, the outcome of the bracket search of
// table on d / 32767.0: magnitude_of_draw[d] (draw_max + 1 entries) is the
// grid magnitude it selects, or 0.0 where none.
void map_draws_to_magnitudes(const magnitude_table_data& table, double* magnitude_of_draw);

// The table and the map from each draw to its magnitude, as the tools make
// them in each run.
struct noise_tables {
    magnitude_table_data table;
    double magnitude_of_draw[draw_max + 1];
};

// The tables built once, by the first call, for every caller after it: a
// call from another thread meanwhile waits until they are whole (a
// function-local static's initialisation), and nothing writes them after.
const noise_tables& shared_noise_tables();

#endif
