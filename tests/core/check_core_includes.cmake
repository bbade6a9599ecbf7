# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source of the portable core (src/app, src/ui, src/settings,
# src/link, not their platform folders) includes anything but the C++
# standard library and the core's own headers, or a header of a layer above
# its own. The layers point one way: ui is the ground floor; settings and link
# stand on it, each without the other; app stands on all three.
set(allowed algorithm array cassert cstddef cstdint cstring deque functional
    initializer_list iterator limits map memory optional set span string
    string_view tuple type_traits utility vector)
set(below_ui ui)
set(below_settings settings ui)
set(below_link link ui)
set(below_app app settings link ui)
set(failures "")
foreach(area app ui settings link)
  file(GLOB sources "${SOURCE_DIR}/${area}/*.h" "${SOURCE_DIR}/${area}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(line MATCHES "<([^>]+)>")
        list(FIND allowed "${CMAKE_MATCH_1}" found)
        if(found EQUAL -1)
          string(APPEND failures "\n  ${source}: <${CMAKE_MATCH_1}>")
        endif()
      elseif(line MATCHES "\"([^\"]+)\"")
        set(header "${CMAKE_MATCH_1}")
        if(NOT header MATCHES "^(app|ui|settings|link)/[a-z_]+\\.h$")
          string(APPEND failures "\n  ${source}: \"${header}\" is not a core header")
        else()
          list(FIND below_${area} "${CMAKE_MATCH_1}" found)
          if(found EQUAL -1)
            string(APPEND failures "\n  ${source}: \"${header}\" is a header of ${CMAKE_MATCH_1}, not below ${area}")
          endif()
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "The portable core includes headers outside the standard library or above its layer:${failures}")
endif()
message(STATUS "core headers: standard library only, each layer's from below it")
