# What every Windows target of the project shares: the Win32 compile
# definitions (through the kelvor_win32_platform interface library) and the
# processor architecture that the manifest names and dist/ is sorted by.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KELVOR_MANIFEST_ARCH amd64)
  set(KELVOR_DIST_ARCH x64)
else()
  set(KELVOR_MANIFEST_ARCH X86)
  set(KELVOR_DIST_ARCH x86)
endif()

add_library(kelvor_win32_platform INTERFACE)
target_compile_definitions(kelvor_win32_platform INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
# Helpers shared by the Windows front end and the Windows serial port.
target_include_directories(kelvor_win32_platform INTERFACE ${PROJECT_SOURCE_DIR}/src)

# No link time in the PE header (the linker writes the clock's time there by
# default), so that the same sources link to the same bytes.
add_link_options(-Wl,--no-insert-timestamp)
