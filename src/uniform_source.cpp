#include "uniform_source.h"

// Its static initial value is in place before any code runs; nothing in the
// tool reseeds it.
std::uint32_t uniform_source = 1;

// The classic multiplier and increment of the C library generator of the
// platform the tool was made for; unsigned arithmetic wraps modulo 2^32.
constexpr std::uint32_t step_multiplier = 214013u;
constexpr std::uint32_t step_increment = 2531011u;

// Bit 31 never reaches a draw, so a draw is never negative.
static std::int32_t draw_of_state(std::uint32_t state)
{
    return static_cast<std::int32_t>((state >> 16) & 0x7fffu);
}

std::int32_t next_draw()
{
    uniform_source = uniform_source * step_multiplier + step_increment;
    return draw_of_state(uniform_source);
}

// k steps of the generator in one: state * multiplier + increment equals k
// single steps from state, modulo 2^32.
struct generator_jump {
    std::uint32_t multiplier;
    std::uint32_t increment;
};

static constexpr generator_jump jump_of_steps(int k)
{
    generator_jump jump{1u, 0u};
    for (int i = 0; i < k; ++i) {
        jump.multiplier = jump.multiplier * step_multiplier;
        jump.increment = jump.increment * step_multiplier + step_increment;
    }
    return jump;
}

// One step is a multiply and an add that depend on the step before, so a
// single chain of states is slow. Here eight chains run side by side: lane l
// holds the state after draw i + l, and one jump of eight steps moves every
// lane to the state after draw i + 8 + l, which is the same state the single
// chain would reach. The draws come out in the same order.
constexpr int draw_lanes = 8;
constexpr generator_jump lane_jump = jump_of_steps(draw_lanes);
static_assert(jump_of_steps(1).multiplier == step_multiplier && jump_of_steps(1).increment == step_increment,
              "one jump step is one generator step");

void next_draws(std::int32_t* draws, std::int32_t count)
{
    std::uint32_t state = uniform_source;
    std::int32_t i = 0;
    if (count >= draw_lanes) {
        std::uint32_t lane[draw_lanes];
        for (int l = 0; l < draw_lanes; ++l) {
            state = state * step_multiplier + step_increment;
            lane[l] = state;
        }
        for (;;) {
            for (int l = 0; l < draw_lanes; ++l) {
                draws[i + l] = draw_of_state(lane[l]);
            }
            i += draw_lanes;
            if (count - i < draw_lanes) {
                break;
            }
            for (int l = 0; l < draw_lanes; ++l) {
                lane[l] = lane[l] * lane_jump.multiplier + lane_jump.increment;
            }
        }
        state = lane[draw_lanes - 1];
    }
    for (; i < count; ++i) {
        state = state * step_multiplier + step_increment;
        draws[i] = draw_of_state(state);
    }
    uniform_source = state;
}
