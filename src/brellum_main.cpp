// SPDX-License-Identifier: MIT
// brellum: adds reproducible, quantised Gaussian white noise to a time
// history. Every answer comes from standard input; the run ends with a key
// press, whose code is the exit status.

#include <cstdio>

#include "brellum.h"
#include "platform.h"

int main()
{
    // A reader that has gone (a closed pipe or FIFO) makes a write fail, as a
    // full disk does: the output file's failure is reported and the run ends
    // with its pause; a failed dialogue text is passed over like any other.
    treat_broken_pipe_as_write_error();
    // On a console every text is on the screen the moment it is printed; to
    // a file or pipe the texts go out in blocks.
    if (standard_output_is_console()) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    }
    return run_dialogue();
}
