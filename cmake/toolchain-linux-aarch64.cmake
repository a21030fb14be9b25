# SPDX-License-Identifier: MIT
# Cross-builds a static brellum for 64-bit ARM Linux with Debian's
# g++-aarch64-linux-gnu; ctest runs the unit tests under qemu-aarch64-static:
#   cmake -S . -B build/aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-linux-aarch64.cmake -DBUILD_TESTING=ON
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BRELLUM_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static CACHE STRING "How the host runs a target program")
# Debian's name of the processor, and its folder of multiarch libraries.
set(BRELLUM_CROSS_ARCH arm64)
set(BRELLUM_CROSS_MULTIARCH aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
