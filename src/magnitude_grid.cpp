// SPDX-License-Identifier: MIT
#include "magnitude_grid.h"

#include <cstdint>

void fill_magnitude_table(magnitude_table_data* table, double density_constant)
{
    for (int k = 1; k <= table_entries; ++k) {
        // The product, not the double nearest k/100: 74 entries differ in
        // the last bit, and the bracket bounds depend on the product.
        const double x = static_cast<double>(k) * grid_step;
        table->grid[k] = x;
        const double dx = (x - (-x)) * 0.001;
        // Every one of the 1001 points carries the full weight dx, the two
        // end points included. This is not the trapezoid rule, and the table's
        // values (about one part in a thousand above the exact probabilities)
        // decide which magnitude a draw selects.
        double s = 0.0;
        for (int m = 0; m <= integration_steps; ++m) {
            const double t = static_cast<double>(m) * dx + (-x);
            const double term = std::exp(-(t * t) * 0.5);
            s = term + s;
        }
        table->cumulative[k] = (density_constant * dx) * s;
    }
}

// The lowest j in first..599 with cumulative[j] <= u <= cumulative[j + 1];
// 0 when none qualifies. j stops at 599 because j + 1 must be an entry of the
// table, so grid[600] is never chosen.
static int search_bracket(const double* cumulative, double u, int first)
{
    for (int j = first; j < table_entries; ++j) {
        if (cumulative[j] <= u && u <= cumulative[j + 1]) {
            return j;
        }
    }
    return 0;
}

void map_draws_to_magnitudes(const magnitude_table_data& table, double* magnitude_of_draw)
{
    // In a strictly increasing table, a bracket j that fails for u fails for
    // every larger u too (u lies past cumulative[j + 1]), so the search for
    // the next draw may start at the bracket found for the last one. Should
    // the table not be strictly increasing, every search starts at 1.
    bool increasing = true;
    for (int j = 1; j < table_entries; ++j) {
        increasing = increasing && table.cumulative[j] < table.cumulative[j + 1];
    }
    int last = 1;
    for (std::int32_t d = 0; d <= draw_max; ++d) {
        const double u = static_cast<double>(d) / 32767.0;
        const int j = search_bracket(table.cumulative, u, increasing ? last : 1);
        magnitude_of_draw[d] = j == 0 ? 0.0 : table.grid[j];
        if (j != 0) {
            last = j;
        }
    }
}

// Written once, by the initialisation in shared_noise_tables, and only read
// after it.
static noise_tables tables_built_once;

static bool build_shared_noise_tables()
{
    fill_magnitude_table(&tables_built_once.table, normal_density_of(pi_by_atan2()));
    map_draws_to_magnitudes(tables_built_once.table, tables_built_once.magnitude_of_draw);
    return true;
}

const noise_tables& shared_noise_tables()
{
    static const bool built = build_shared_noise_tables();
    (void)built;
    return tables_built_once;
}
