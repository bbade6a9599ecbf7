# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package of the Linux program (cpack -G DEB in the build folder):
# the program, stripped, its desktop entry, and in /usr/share/doc/kelvor-panel
# the user's guide and the copyright file (cmake/KelvorGuide.cmake). Its
# library dependencies (libc6, libstdc++6, the Qt 6 libraries, each with the
# lowest version that has every symbol the program uses) are computed from
# the binary by dpkg-shlibdeps; the fonts that stand in for the panel's font
# faces are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvor-panel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "kelvor-panel developers <kelvor-panel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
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
