# SPDX-License-Identifier: GPL-3.0-or-later
# kelvor_warnings(target): the project's warning flags on one target, fatal
# when KELVOR_WARNINGS_AS_ERRORS is on (the CI presets turn it on).
function(kelvor_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wsign-conversion -Wnon-virtual-dtor -Wold-style-cast)
  if(KELVOR_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
