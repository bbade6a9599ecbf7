# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows build settings (mingw-w64 cross builds): the platform's folders,
# the Win32 compile definitions, the wide-character entry point, the processor
# architecture that the manifest names, and where the
# tests' GoogleTest comes from. The top CMakeLists.txt includes it once.
set(KELVOR_PLATFORM_SOURCE_DIRS win32 link/win32 ui/win32)
set(KELVOR_PLATFORM_TEST_DIRS win32)
# GoogleTest built from its sources: Debian's libraries are for the build machine.
set(KELVOR_PLATFORM_GTEST ${PROJECT_SOURCE_DIR}/tests/win32/googletest.cmake)
# The test programs run under Wine in the prefix of the tests' fixture, so
# tests/win32 registers the core's tests as well.
set(KELVOR_PLATFORM_REGISTERS_CORE_TESTS ON)
# The start-up probes are built by every Windows build, so that they keep building.
set(KELVOR_PLATFORM_ALWAYS_BUILDS_BENCH ON)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KELVOR_MANIFEST_ARCH amd64)
else()
  set(KELVOR_MANIFEST_ARCH X86)
endif()

# What every Windows target of the project compiles with.
add_library(kelvor_win32_platform INTERFACE)
target_compile_definitions(kelvor_win32_platform INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)

# Programs whose entry point is wWinMain or wmain.
add_library(kelvor_win32_wide_entry INTERFACE)
target_link_options(kelvor_win32_wide_entry INTERFACE -municode)

# No link time in the PE header (the linker writes the clock's time there by
# default), so that the same sources link to the same bytes.
add_link_options(-Wl,--no-insert-timestamp)
