// SPDX-License-Identifier: MIT
// The tools' source of randomness: the generator (generator.h) with its
// state in the shared data. It starts from state 1 in every run and the
// dialogue tool never reseeds it, so every run sees the same sequence of
// draws.
#ifndef BRELLUM_UNIFORM_SOURCE_H
#define BRELLUM_UNIFORM_SOURCE_H

#include <cstdint>

#include "generator.h"

// The tools' generator state: 1 when the program starts. next_draw advances
// it by one step and draw_raw_noise (noise.h) by two per point; brellum-batch
// sets it, before the draws of each channel, to its window's first state
// (realisation_start_state). A test can put it back at its start (state 1)
// and pin the draws that follow, whatever ran before it in the same process.
extern std::uint32_t uniform_source;

// Advances the state by one step and returns the draw of the new state.
// Cannot fail.
std::int32_t next_draw();

#endif
