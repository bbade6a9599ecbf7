# SPDX-License-Identifier: GPL-3.0-or-later
# The Linux build settings: the Qt 6 front end and the termios serial port's
# folders, with Debian's GoogleTest for the tests. The top CMakeLists.txt
# includes it once.
set(KELVOR_PLATFORM_SOURCE_DIRS linux link/linux ui/qt)
set(KELVOR_PLATFORM_TEST_DIRS linux qt)
