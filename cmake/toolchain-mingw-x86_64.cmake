# SPDX-License-Identifier: MIT
# Cross-builds the Windows executables with Debian's mingw-w64 toolchain
# (x86_64-w64-mingw32, win32 thread model):
#   cmake -S . -B build/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake
# One file per target, as the command line names it; what the targets share
# is in mingw-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BRELLUM_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-cross.cmake)
