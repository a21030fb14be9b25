# SPDX-License-Identifier: MIT
# What the static Linux cross builds share; included by the toolchain files
# toolchain-linux-*.cmake, which set BRELLUM_CROSS_TRIPLE, the processor and
# the emulator first. Debian's stock cross compilers (g++-TRIPLE).
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${BRELLUM_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${BRELLUM_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${BRELLUM_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Statically linked, the binary needs no library of the target system: it
# runs under qemu-user with nothing installed for the target processor.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
