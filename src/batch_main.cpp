// SPDX-License-Identifier: MIT
// brellum-batch: adds the dialogue tool's reproducible noise to a time
// history from the command line. See batch_run.h and brellum-batch(1).

#include "batch_run.h"
#include "platform.h"

#ifdef _WIN32
// The wide command line, so that names beyond the code page arrive intact.
int wmain(int argc, wchar_t** argv)
{
    return run_batch(argc, arguments_as_utf8(argc, argv));
}
#else
int main(int argc, char** argv)
{
    return run_batch(argc, argv);
}
#endif
