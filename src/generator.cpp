// SPDX-License-Identifier: MIT
#include "generator.h"

void take_draws(std::uint32_t* state_word, std::int32_t* draws, std::int32_t count)
{
    // One chain of states would wait on a multiply and an add per draw, so
    // four chains run side by side, each four steps apart: chain l holds the
    // states of draws l, l + 4, l + 8 and so on.
    constexpr generator_jump four_steps = jump_of_steps(4);
    std::uint32_t state = *state_word;
    std::int32_t i = 0;
    if (count >= 4) {
        std::uint32_t chain0 = jump_state(state, one_step);
        std::uint32_t chain1 = jump_state(chain0, one_step);
        std::uint32_t chain2 = jump_state(chain1, one_step);
        std::uint32_t chain3 = jump_state(chain2, one_step);
        for (;;) {
            draws[i] = draw_of_state(chain0);
            draws[i + 1] = draw_of_state(chain1);
            draws[i + 2] = draw_of_state(chain2);
            draws[i + 3] = draw_of_state(chain3);
            i += 4;
            if (count - i < 4) {
                break;
            }
            chain0 = jump_state(chain0, four_steps);
            chain1 = jump_state(chain1, four_steps);
            chain2 = jump_state(chain2, four_steps);
            chain3 = jump_state(chain3, four_steps);
        }
        state = chain3;
    }
    for (; i < count; ++i) {
        state = jump_state(state, one_step);
        draws[i] = draw_of_state(state);
    }
    *state_word = state;
}
