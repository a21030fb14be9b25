// SPDX-License-Identifier: MIT
// What the fuzz targets may set in the platform stub (stub_platform.cpp).
#ifndef BRELLUM_STUB_PLATFORM_H
#define BRELLUM_STUB_PLATFORM_H

// How read_input_bytes gives a stream's bytes: true, as much as asked for,
// as a regular file gives them; false (the start), in pieces of changing
// sizes, as a pipe gives them.
extern bool stub_reads_whole_blocks;

#endif
