# SPDX-License-Identifier: GPL-3.0-or-later
# What both mingw-w64 toolchain files share: the tools of KELVOR_MINGW_TRIPLE,
# the search roots, static linking so each program runs with no DLL beside it,
# and the oldest Windows that the programs load on.
#
# The compilers are Debian's win32 thread model ones. The posix model links
# winpthreads into every program (libstdc++ and libgcc's unwinder use it), and
# winpthreads imports GetTickCount64, which Windows XP does not have; the win32
# model's C++ runtime calls only what XP has. The programs are single-threaded.
set(CMAKE_C_COMPILER ${KELVOR_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${KELVOR_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER ${KELVOR_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${KELVOR_MINGW_TRIPLE}-objdump)
set(CMAKE_STRIP ${KELVOR_MINGW_TRIPLE}-strip)

set(CMAKE_FIND_ROOT_PATH /usr/${KELVOR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# KELVOR_WINDOWS_VERSION (major.minor, set by each toolchain file) goes into
# the PE header as the subsystem and operating system version: a Windows
# older than it refuses to start the program.
string(REPLACE "." ";" kelvor_windows_version "${KELVOR_WINDOWS_VERSION}")
list(GET kelvor_windows_version 0 kelvor_windows_major)
list(GET kelvor_windows_version 1 kelvor_windows_minor)
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -static-libgcc -static-libstdc++ -Wl,--major-subsystem-version,${kelvor_windows_major},--minor-subsystem-version,${kelvor_windows_minor},--major-os-version,${kelvor_windows_major},--minor-os-version,${kelvor_windows_minor}")
