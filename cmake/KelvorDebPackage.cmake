# SPDX-License-Identifier: GPL-3.0-or-later
# The Linux program's installed files besides the program and the guide, and
# its Debian package (cpack -G DEB in the build folder): the program,
# stripped; its desktop entry and icon; its manual page, the changelog and
# the AppStream metadata, made from CHANGELOG.md by
# scripts/lib/package_files.py; in /usr/share/doc/kelvor-panel the user's
# guide and the copyright file (cmake/KelvorGuide.cmake). Its library
# dependencies (libc6, libstdc++6, the Qt 6 libraries, each with the lowest
# version that has every symbol the program uses) are computed from the
# binary by dpkg-shlibdeps; the fonts that stand in for the panel's font
# faces are named here.
include(GNUInstallDirs)

# The package's maintainer, in the package, its changelog and nowhere else.
# The project has no mail address or domain of its own, so the address is at
# example.org, which RFC 2606 keeps for examples: it names no one's mailbox,
# and lintian takes it (docs/linux.md). The AppStream id is under the same
# domain.
set(KELVOR_PACKAGE_MAINTAINER "kelvor-panel developers <kelvor-panel@example.org>")
set(KELVOR_APPSTREAM_ID org.example.kelvor_panel)

set(kelvor_package_files_dir ${PROJECT_BINARY_DIR}/package-files)
set(kelvor_package_files
    ${kelvor_package_files_dir}/changelog.gz ${kelvor_package_files_dir}/kelvor-panel.1.gz
    ${kelvor_package_files_dir}/${KELVOR_APPSTREAM_ID}.metainfo.xml)
add_custom_command(
  OUTPUT ${kelvor_package_files}
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/lib/package_files.py
          ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_VERSION} ${KELVOR_PACKAGE_MAINTAINER}
          ${CMAKE_CURRENT_SOURCE_DIR}/kelvor-panel.1 ${CMAKE_CURRENT_SOURCE_DIR}/kelvor-panel.metainfo.xml.in
          ${KELVOR_APPSTREAM_ID} ${kelvor_package_files_dir}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/lib/package_files.py ${PROJECT_SOURCE_DIR}/CHANGELOG.md
          ${CMAKE_CURRENT_SOURCE_DIR}/kelvor-panel.1 ${CMAKE_CURRENT_SOURCE_DIR}/kelvor-panel.metainfo.xml.in
  COMMENT "The manual page, the changelog and the AppStream metadata"
  VERBATIM)
add_custom_target(kelvor-package-files ALL DEPENDS ${kelvor_package_files})
# Whatever builds the program makes what its installation takes, so that
# `cmake --install` works after any build of it.
add_dependencies(kelvor-panel kelvor-package-files kelvor-guide)

install(FILES ${kelvor_package_files_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${kelvor_package_files_dir}/kelvor-panel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${kelvor_package_files_dir}/${KELVOR_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/kelvor-panel.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvor-panel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KELVOR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${PROJECT_SOURCE_DIR}/cmake/debian/description)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")
# Qt's Wayland plugin is only suggested: without it the program runs through
# XWayland, with the desktop's own title bars and at its place on the screen.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")
include(CPack)
