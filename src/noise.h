// SPDX-License-Identifier: MIT
// One noise value per point: a grid magnitude picked by one uniform draw and
// a sign picked by a second, then the mean removed and the values scaled to
// the requested standard deviation over all points.
#ifndef BRELLUM_NOISE_H
#define BRELLUM_NOISE_H

#include <cstdint>

#include "noise_steps.h"

extern noise_statistics_data noise_statistics;

// Gives each point 0..point_count-1 its raw value in noise_buffer, taking
// exactly two draws per point, magnitude before sign. Needs the built table.
void draw_raw_noise();

// Rewrites noise_buffer in place with the final noise: mean 0 and population
// standard deviation |requested_sigma|. Raw noise without spread cannot be
// scaled, and its noise is 0.0: that of a single point, and that of two
// points whose raw values are equal (some realisations of brellum-batch).
void scale_noise();

#endif
