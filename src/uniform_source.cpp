// SPDX-License-Identifier: MIT
#include "uniform_source.h"

// Its static initial value is in place before any code runs; the dialogue
// tool never reseeds it.
std::uint32_t uniform_source = 1;

std::int32_t next_draw()
{
    uniform_source = jump_state(uniform_source, one_step);
    return draw_of_state(uniform_source);
}
