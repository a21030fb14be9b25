# SPDX-License-Identifier: MIT
# Cross-builds the Windows executables with Debian's mingw-w64 toolchain
# (i686-w64-mingw32, win32 thread model):
#   cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake
# One file per target, as the command line names it; what the targets share
# is in mingw-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(BRELLUM_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-cross.cmake)
