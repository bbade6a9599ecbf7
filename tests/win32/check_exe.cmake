# SPDX-License-Identifier: GPL-3.0-or-later
# Build checks of kelvor-panel.exe that need no Windows to run it:
#   -DMODE=imports  it is a GUI program for the build's machine whose PE header
#                   asks for Windows VERSION (major.minor) exactly, so that the
#                   oldest supported Windows loads it; and it imports only the
#                   functions that ALLOWED lists (each one in that Windows), so
#                   no DLL needs to stand beside it and none is missing there;
#   -DMODE=manifest its manifest asks for common controls 6.0.0.0 for the
#                   processor architecture ARCH, and declares nothing else;
#   -DMODE=lacks    it imports none of FUNCTIONS (dll!Function, ';' between
#                   them), which a stand-in of its own takes the place of.
# Also given: -DEXE=<program> -DOBJDUMP=<objdump of the cross toolchain> -DARCH=X86|amd64
# Every fault found is reported before the check fails.
cmake_minimum_required(VERSION 3.25)

# kelvor_imports(DUMP IMPORTS ORDINALS): the functions that the program of
# `objdump -p` output DUMP imports by name, each as dll!Function with the
# DLL's name in lower case; and its imports by ordinal, each as dll: <row>.
#
# objdump -p lists each DLL ("DLL Name: X") followed by its imports, one a
# line, which binutils up to 2.43 writes as "<address>\t <hint> <name>"
# (the hint in decimal) and 2.44 on as "<address>  <none>  <hint> <name>"
# (the hint in hex, "<none>" standing for the ordinal). A row of neither
# form is an import by ordinal, which has no name.
function(kelvor_imports dump imports_var ordinals_var)
  string(REPLACE ";" "," dump "${dump}")
  string(REPLACE "\n" ";" lines "${dump}")
  set(dll "")
  set(imports "")
  set(ordinals "")
  foreach(line IN LISTS lines)
    if(line MATCHES "DLL Name: ([^ \t\r]+)")
      string(TOLOWER "${CMAKE_MATCH_1}" dll)
    elseif(line MATCHES "^[ \t]*$")
      set(dll "")
    elseif(dll AND line MATCHES "^\t[0-9a-f]+(\t +[0-9]+| +<none> +[0-9a-f]+) +([^ \t\r<]+)[ \t\r]*$")
      list(APPEND imports "${dll}!${CMAKE_MATCH_2}")
    elseif(dll AND line MATCHES "^\t[0-9a-f]+[ \t]")
      list(APPEND ordinals "${dll}: ${line}")
    endif()
  endforeach()
  set(${imports_var} "${imports}" PARENT_SCOPE)
  set(${ordinals_var} "${ordinals}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "imports" OR MODE STREQUAL "lacks")
  execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed")
  endif()
  kelvor_imports("${dump}" imports ordinals)
  list(LENGTH imports count)
  if(count EQUAL 0)
    message(FATAL_ERROR "no imports found in ${EXE}")
  endif()
endif()

if(MODE STREQUAL "imports")
  set(faults 0)
  execute_process(COMMAND ${OBJDUMP} -f ${EXE} OUTPUT_VARIABLE header)
  string(REGEX MATCH "file format [^\r\n]+" format "${header}")
  if((ARCH STREQUAL "X86" AND NOT format MATCHES "pei-i386") OR (ARCH STREQUAL "amd64" AND NOT format MATCHES "pei-x86-64"))
    message(SEND_ERROR "${EXE} is ${format}, not a program for ${ARCH}")
    math(EXPR faults "${faults} + 1")
  endif()
  string(FIND "${dump}" "(Windows GUI)" gui)
  if(gui EQUAL -1)
    message(SEND_ERROR "${EXE} is not a Windows GUI program")
    math(EXPR faults "${faults} + 1")
  endif()

  # The versions in the PE header, against VERSION.
  string(REPLACE "." ";" wanted "${VERSION}")
  list(GET wanted 0 wanted_major)
  list(GET wanted 1 wanted_minor)
  foreach(field Subsystem OSystem)  # objdump names the operating system version OSystem
    string(REGEX MATCH "Major${field}Version[ \t]+([0-9]+)" _ "${dump}")
    set(major "${CMAKE_MATCH_1}")
    string(REGEX MATCH "Minor${field}Version[ \t]+([0-9]+)" _ "${dump}")
    set(minor "${CMAKE_MATCH_1}")
    if(NOT major STREQUAL wanted_major OR NOT minor STREQUAL wanted_minor)
      message(STATUS "refused: ${field} version ${major}.${minor}")
      message(SEND_ERROR "${EXE}: ${field} version is ${major}.${minor}, not ${VERSION}")
      math(EXPR faults "${faults} + 1")
    else()
      message(STATUS "${field} version ${major}.${minor}")
    endif()
  endforeach()

  # The allowed functions: dll!Function per line, '#' starts a comment.
  file(STRINGS ${ALLOWED} allowed_lines)
  set(allowed "")
  foreach(line IN LISTS allowed_lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line)
      string(TOLOWER "${line}" line)
      list(APPEND allowed "${line}")
    endif()
  endforeach()

  set(dll "")
  foreach(import IN LISTS imports)
    string(REGEX MATCH "^[^!]+" import_dll "${import}")
    if(NOT import_dll STREQUAL dll)
      set(dll "${import_dll}")
      message(STATUS "imports from ${dll}")
    endif()
    string(TOLOWER "${import}" lower)
    if(NOT lower IN_LIST allowed)
      message(STATUS "refused: ${import}")
      message(SEND_ERROR "${EXE} imports ${import}, which is not in ${ALLOWED}")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
  foreach(row IN LISTS ordinals)
    message(SEND_ERROR "${EXE} imports by ordinal from ${row}")
    math(EXPR faults "${faults} + 1")
  endforeach()
  message(STATUS "${count} imported functions, ${faults} fault(s)")
  if(faults GREATER 0)
    message(FATAL_ERROR "${EXE} would not load on the oldest supported Windows, or needs more than it has")
  endif()
elseif(MODE STREQUAL "manifest")
  file(STRINGS ${EXE} manifest REGEX "assemblyIdentity|processorArchitecture|language=|requestedExecutionLevel|dpiAware|<dependency|<trustInfo|<application")
  string(JOIN "\n" manifest ${manifest})
  message(STATUS "${manifest}")
  foreach(part [[name="Microsoft.Windows.Common-Controls"]] [[version="6.0.0.0"]] [[type="win32"]]
               "processorArchitecture=\"${ARCH}\"" [[language="*"]])
    string(FIND "${manifest}" "${part}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the manifest of ${EXE} lacks ${part}")
    endif()
  endforeach()
  foreach(part requestedExecutionLevel dpiAware <trustInfo <application)
    string(FIND "${manifest}" "${part}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "the manifest of ${EXE} declares ${part}")
    endif()
  endforeach()
  string(REGEX MATCHALL "<dependency" dependencies "${manifest}")
  list(LENGTH dependencies count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "the manifest of ${EXE} has ${count} dependencies, not 1")
  endif()
elseif(MODE STREQUAL "lacks")
  string(TOLOWER "${imports}" lower_imports)
  set(faults 0)
  foreach(function IN LISTS FUNCTIONS)
    string(TOLOWER "${function}" lower)
    if(lower IN_LIST lower_imports)
      message(STATUS "refused: ${function}")
      message(SEND_ERROR "${EXE} imports ${function}, which its stand-in should take the place of")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
  message(STATUS "${count} imported functions, none of ${FUNCTIONS} among them: ${faults} fault(s)")
  if(faults GREATER 0)
    message(FATAL_ERROR "${EXE} imports what a stand-in of its own should give")
  endif()
elseif(NOT MODE STREQUAL "imports")
  message(FATAL_ERROR "unknown MODE '${MODE}'")
endif()
