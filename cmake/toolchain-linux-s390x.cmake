# SPDX-License-Identifier: MIT
# Cross-builds a static brellum for big-endian IBM Z (s390x) Linux with Debian's
# g++-s390x-linux-gnu; ctest runs the unit tests under qemu-s390x-static:
#   cmake -S . -B build/s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-linux-s390x.cmake -DBUILD_TESTING=ON
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(BRELLUM_CROSS_TRIPLE s390x-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x-static CACHE STRING "How the host runs a target program")
# Debian's name of the processor, and its folder of multiarch libraries.
set(BRELLUM_CROSS_ARCH s390x)
set(BRELLUM_CROSS_MULTIARCH s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
