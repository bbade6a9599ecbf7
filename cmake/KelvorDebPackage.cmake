# The Debian package of the Linux program (cpack -G DEB in the build folder):
# the program and its desktop entry, depending on the Qt 6 runtime and on the
# fonts that stand in for the panel's font faces.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvor-panel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "kelvor-panel developers <kelvor-panel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6, libstdc++6, libqt6core6 (>= 6.2) | libqt6core6t64, libqt6gui6 (>= 6.2) | libqt6gui6t64, libqt6widgets6 (>= 6.2) | libqt6widgets6t64, fonts-liberation2")
include(CPack)
