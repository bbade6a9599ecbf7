# What both mingw-w64 toolchain files share: the tools of KELVOR_MINGW_TRIPLE,
# the search roots, and static linking so each program runs with no DLL beside it.
set(CMAKE_C_COMPILER ${KELVOR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELVOR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KELVOR_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${KELVOR_MINGW_TRIPLE}-objdump)
set(CMAKE_STRIP ${KELVOR_MINGW_TRIPLE}-strip)

set(CMAKE_FIND_ROOT_PATH /usr/${KELVOR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
