# SPDX-License-Identifier: MIT
# What the Windows cross builds share; included by the toolchain files
# toolchain-mingw-*.cmake, which set BRELLUM_MINGW_TRIPLE and the processor
# first. Debian's mingw-w64 cross compilers, win32 thread model.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${BRELLUM_MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${BRELLUM_MINGW_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${BRELLUM_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${BRELLUM_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Statically linked, the exes and libbrellum's DLL need no runtime DLL of
# the compiler: they import only what every Windows has (KERNEL32, msvcrt).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
