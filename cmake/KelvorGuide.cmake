# SPDX-License-Identifier: GPL-3.0-or-later
# The user's guide as it ships: docs/ru/README.md made into guide.html with
# its pictures in guide-pictures/ (scripts/lib/guide_html.py), in guide/ of
# the build folder, where scripts/release takes it for the zips too. Installed
# with the package's copyright file in share/doc/kelvor-panel.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
include(GNUInstallDirs)
set(KELVOR_GUIDE_DIR ${PROJECT_BINARY_DIR}/guide)
add_custom_command(
  OUTPUT ${KELVOR_GUIDE_DIR}/guide.html
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/lib/guide_html.py
          ${PROJECT_SOURCE_DIR}/docs/ru/README.md ${KELVOR_GUIDE_DIR} ${PROJECT_BINARY_DIR}/guide.d
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/ru/README.md ${PROJECT_SOURCE_DIR}/scripts/lib/guide_html.py
  DEPFILE ${PROJECT_BINARY_DIR}/guide.d
  COMMENT "The user's guide: guide/guide.html"
  VERBATIM)
add_custom_target(kelvor-guide ALL DEPENDS ${KELVOR_GUIDE_DIR}/guide.html)
install(DIRECTORY ${KELVOR_GUIDE_DIR}/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
