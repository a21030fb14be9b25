// SPDX-License-Identifier: MIT
// The generator's arithmetic: a 32-bit linear congruential generator whose
// draws are bits 16 to 30 of each new state, its jumps of many steps at
// once, and the realisations: each a window of the one period, so that
// every realisation, and every channel of one, has draws of its own. The
// states here belong to their callers: the tools keep theirs in
// uniform_source (uniform_source.h); brellum-batch and libbrellum start one
// at a window's first state.
#ifndef BRELLUM_GENERATOR_H
#define BRELLUM_GENERATOR_H

#include <cstdint>

// The largest value a draw can take (2^15 - 1).
constexpr std::int32_t draw_max = 32767;

// k steps of the generator at once: state * multiplier + increment, modulo
// 2^32, is the state k single steps after state.
struct generator_jump {
    std::uint32_t multiplier;
    std::uint32_t increment;
};

// One step: the classic multiplier and increment of the C library generator
// of the platform the tool was made for; unsigned arithmetic wraps modulo 2^32.
constexpr generator_jump one_step = {214013u, 2531011u};

inline constexpr std::uint32_t jump_state(std::uint32_t state, generator_jump jump)
{
    return state * jump.multiplier + jump.increment;
}

// The jump made of first, then second.
constexpr generator_jump compose_jumps(generator_jump first, generator_jump second)
{
    return {first.multiplier * second.multiplier, jump_state(first.increment, second)};
}

// The jump of k steps (k >= 0), composed one step at a time.
constexpr generator_jump jump_of_steps(int k)
{
    generator_jump jump = {1u, 0u};
    for (int i = 0; i < k; ++i) {
        jump = compose_jumps(jump, one_step);
    }
    return jump;
}

// The jump of any count of steps, by squaring: the jumps of 1, 2, 4, 8 ...
// steps are each the previous one twice, and those of k's set bits are
// composed, so it costs at most 64 squarings and 64 compositions. The period
// is 2^32, so k and k + 2^32 land on the same state. brellum-batch moves to
// the start of a realisation by it; the dialogue tool never jumps.
constexpr generator_jump jump_of_many_steps(std::uint64_t k)
{
    generator_jump jump = {1u, 0u};
    generator_jump power = one_step;
    while (k != 0) {
        if ((k & 1u) != 0) {
            jump = compose_jumps(jump, power);
        }
        power = compose_jumps(power, power);
        k >>= 1;
    }
    return jump;
}

// The draw a state gives: bits 16 to 30, a whole number from 0 to draw_max.
// Bit 31 never reaches a draw, so a draw is never negative.
inline constexpr std::int32_t draw_of_state(std::uint32_t state)
{
    return static_cast<std::int32_t>((state >> 16) & 0x7fffu);
}

// Takes the next count draws from *state into draws[0 .. count - 1]: the
// same values, in the same order, and the same *state after them, as count
// single steps.
void take_draws(std::uint32_t* state, std::int32_t* draws, std::int32_t count);

// ------------------------------------------------------------ realisations

// The last realisation: realisation K takes the draws after the first
// K * realisation_draws, and (K + 1) * realisation_draws must not pass the
// generator's period of 2^32 draws. A window holds two draws for each of
// the tools' 5,000,000 points.
constexpr std::int32_t last_realisation = 428;
constexpr std::uint64_t realisation_draws = 10000000;
static_assert((last_realisation + 1) * realisation_draws <= (std::uint64_t{1} << 32) &&
                  (last_realisation + 2) * realisation_draws > (std::uint64_t{1} << 32),
              "the last realisation is the last whose draws lie within one period");

// The generator state from which window w (0 to last_realisation) draws:
// the start state 1 moved on by w * realisation_draws draws. Window 0 starts
// at 1, the dialogue tool's start.
inline constexpr std::uint32_t realisation_start_state(std::int32_t w)
{
    return jump_state(1u, jump_of_many_steps(static_cast<std::uint64_t>(w) * realisation_draws));
}

// The noise window of channel j of realisation k of a record with channels
// channels: each realisation takes as many windows as the record has
// channels, so that channel j of realisation k draws from window
// k * channels + j (one channel: window k), which must not pass
// last_realisation.
inline constexpr std::int32_t noise_window(std::int32_t k, int channels, int j)
{
    return k * channels + j;
}

#endif
