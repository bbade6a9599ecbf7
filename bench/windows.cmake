# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows builds' benchmarks: the start-up probe of the program and its two
# baselines, an empty window and the floor (the same gadgets without the core);
# scripts/bench runs them under Wine. The probe and the floor carry the
# program's manifest, so that their controls are the same themed ones.
add_executable(win32_startup_probe WIN32 win32_startup_probe.cpp
               ${PROJECT_BINARY_DIR}/src/ui/win32/kelvor-panel.rc)
target_link_libraries(win32_startup_probe PRIVATE kelvor_win32_ui kelvor_win32_link)
add_executable(win32_floor_window WIN32 win32_floor_window.cpp ${PROJECT_BINARY_DIR}/src/ui/win32/kelvor-panel.rc)
target_link_libraries(win32_floor_window PRIVATE kelvor_core kelvor_win32_platform kelvor_win32_text comctl32 ole32 gdi32 user32)
foreach(name win32_empty_window win32_empty_window_stays)
  add_executable(${name} WIN32 win32_empty_window.cpp)
  target_link_libraries(${name} PRIVATE kelvor_core kelvor_win32_platform user32 gdi32)
endforeach()
target_compile_definitions(win32_empty_window_stays PRIVATE KELVOR_EMPTY_WINDOW_STAYS)
foreach(name win32_startup_probe win32_floor_window win32_empty_window win32_empty_window_stays)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE kelvor_win32_wide_entry)
  target_link_options(${name} PRIVATE -s -Wl,--gc-sections)
  kelvor_warnings(${name})
endforeach()
