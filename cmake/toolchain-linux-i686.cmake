# SPDX-License-Identifier: MIT
# Cross-builds a static brellum for 32-bit x86 Linux with Debian's
# g++-i686-linux-gnu; ctest runs the unit tests under qemu-i386-static, or
# directly with -DCMAKE_CROSSCOMPILING_EMULATOR= where the kernel runs 32-bit
# programs itself:
#   cmake -S . -B build/i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-linux-i686.cmake -DBUILD_TESTING=ON
set(CMAKE_SYSTEM_PROCESSOR i686)
set(BRELLUM_CROSS_TRIPLE i686-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386-static CACHE STRING "How the host runs a target program")
# The floating point runs on SSE2, never on the x87 unit: the top-level
# CMakeLists.txt adds -msse2 -mfpmath=sse for every 32-bit x86 build.
# Debian's name of the processor, and its folder of multiarch libraries.
set(BRELLUM_CROSS_ARCH i386)
set(BRELLUM_CROSS_MULTIARCH i386-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
