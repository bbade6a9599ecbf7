# SPDX-License-Identifier: GPL-3.0-or-later
# The Linux build's benchmarks.

# The core's benchmarks.
find_package(benchmark REQUIRED)

add_executable(kelvor_core_bench
  core_pass_bench.cpp
  empty_chain.cpp
)
target_link_libraries(kelvor_core_bench PRIVATE kelvor_core benchmark::benchmark)
kelvor_warnings(kelvor_core_bench)

# Benchmarks of the Qt program: its start-up against an empty window of the
# toolkit and against the floor (the same gadgets without the core), and one
# gadget event against plain widgets (scripts/bench runs them).
find_package(Qt6 6.2 REQUIRED COMPONENTS Widgets Test)

add_executable(kelvor_qt_startup_probe qt_startup_probe.cpp)
target_link_libraries(kelvor_qt_startup_probe PRIVATE kelvor_qt_ui kelvor_linux_link)

add_executable(kelvor_qt_empty_window qt_empty_window.cpp)
target_link_libraries(kelvor_qt_empty_window PRIVATE kelvor_core Qt6::Widgets)

add_executable(kelvor_qt_floor_window qt_floor_window.cpp)
target_link_libraries(kelvor_qt_floor_window PRIVATE kelvor_core Qt6::Widgets)

foreach(name kelvor_qt_startup_probe kelvor_qt_empty_window kelvor_qt_floor_window)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  kelvor_warnings(${name})
endforeach()

add_executable(kelvor_qt_gadget_event_bench qt_gadget_event_bench.cpp)
target_link_libraries(kelvor_qt_gadget_event_bench PRIVATE kelvor_qt_ui Qt6::Test benchmark::benchmark)
kelvor_warnings(kelvor_qt_gadget_event_bench)

# The termios port's opening and reopening against the floor (the same
# system calls without the scan of the other processes), and the crowd of
# processes that scripts/bench runs them beside.
add_executable(kelvor_port_open_bench port_open_bench.cpp)
target_include_directories(kelvor_port_open_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(kelvor_port_open_bench PRIVATE kelvor_linux_link benchmark::benchmark util)
kelvor_warnings(kelvor_port_open_bench)

add_executable(kelvor_port_open_crowd port_open_crowd.cpp)
kelvor_warnings(kelvor_port_open_crowd)

# A port-list event in the Qt program, to its status line, with the termios
# port and with the floor's.
add_executable(kelvor_qt_port_event_bench qt_port_event_bench.cpp)
target_include_directories(kelvor_qt_port_event_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(kelvor_qt_port_event_bench PRIVATE kelvor_qt_ui kelvor_linux_link benchmark::benchmark util)
kelvor_warnings(kelvor_qt_port_event_bench)
