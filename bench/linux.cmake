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

# Baselines of the Qt program (scripts/bench times kelvor-panel itself beside
# them): an empty window of the toolkit and the floor (the same gadgets
# without the core); and one gadget event against plain widgets.
find_package(Qt6 6.2 REQUIRED COMPONENTS Widgets Test)

add_executable(kelvor_qt_empty_window qt_empty_window.cpp)
target_link_libraries(kelvor_qt_empty_window PRIVATE kelvor_core Qt6::Widgets)

add_executable(kelvor_qt_floor_window qt_floor_window.cpp)
target_link_libraries(kelvor_qt_floor_window PRIVATE kelvor_core Qt6::Widgets)

foreach(name kelvor_qt_empty_window kelvor_qt_floor_window)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  kelvor_warnings(${name})
endforeach()

add_executable(kelvor_qt_gadget_event_bench qt_gadget_event_bench.cpp)
target_link_libraries(kelvor_qt_gadget_event_bench PRIVATE kelvor_qt_ui Qt6::Test benchmark::benchmark)
kelvor_warnings(kelvor_qt_gadget_event_bench)

# A program's start timed from outside: from the exec of its file to the end
# of its start-up, when none of its threads has run for a while.
add_executable(kelvor_start_to_idle start_to_idle.cpp)
kelvor_warnings(kelvor_start_to_idle)

# The holder scan's floor (the least work that the guarantee needs, with the
# same threads), as a library for the benchmarks and as a program of its own
# beside the start-up of kelvor-panel.
add_library(kelvor_scan_floor_lib STATIC scan_floor.cpp)
target_include_directories(kelvor_scan_floor_lib PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kelvor_scan_floor_lib PUBLIC kelvor_core)
kelvor_warnings(kelvor_scan_floor_lib)

add_executable(kelvor_scan_floor scan_floor_program.cpp)
target_link_libraries(kelvor_scan_floor PRIVATE kelvor_scan_floor_lib util)
kelvor_warnings(kelvor_scan_floor)

# The termios port's opening and reopening against the scan's floor and the
# bare opening, and the crowd of processes that scripts/bench runs them beside.
add_executable(kelvor_port_open_bench port_open_bench.cpp)
target_link_libraries(kelvor_port_open_bench PRIVATE kelvor_linux_link kelvor_scan_floor_lib benchmark::benchmark util)
kelvor_warnings(kelvor_port_open_bench)

add_executable(kelvor_port_open_crowd port_open_crowd.cpp)
kelvor_warnings(kelvor_port_open_crowd)

# A port-list event in the Qt program, to its status line, with the termios
# port and with the floor's.
add_executable(kelvor_qt_port_event_bench qt_port_event_bench.cpp)
target_link_libraries(kelvor_qt_port_event_bench PRIVATE kelvor_qt_ui kelvor_linux_link kelvor_scan_floor_lib
                                                         benchmark::benchmark util)
kelvor_warnings(kelvor_qt_port_event_bench)
