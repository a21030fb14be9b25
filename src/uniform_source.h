// SPDX-License-Identifier: MIT
// The one source of randomness: a 32-bit linear congruential generator with
// 15-bit draws. It starts from state 1 in every run and is never reseeded,
// so every run sees the same sequence of draws.
#ifndef BRELLUM_UNIFORM_SOURCE_H
#define BRELLUM_UNIFORM_SOURCE_H

#include <cstdint>

// The largest value a draw can take (2^15 - 1).
constexpr std::int32_t draw_max = 32767;

// The generator state: 1 when the program starts, advanced one step per draw.
// In the tools only next_draw and next_draws advance it, and brellum-batch
// sets it once, before the first draw, to the start of the realisation
// asked for (jump_state); it is visible for that, and so that a test can
// put the generator back at its start (state 1) and pin the draws that
// follow, whatever ran before it in the same process.
extern std::uint32_t uniform_source;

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

// Advances the state by one step and returns the draw of the new state.
// Cannot fail.
std::int32_t next_draw();

// Takes the next count draws at once into draws[0 .. count - 1]: the same
// values, in the same order, and the same state after them, as count calls
// of next_draw.
void next_draws(std::int32_t* draws, std::int32_t count);

#endif
