# SPDX-License-Identifier: GPL-3.0-or-later
# Debian packages that the project's commands need, and the check that
# installs them (as root) or names the one apt-get line to run (otherwise).
# Sourced by the scripts in scripts/.

# To build and start the Linux program.
RUN_PACKAGES=(cmake ninja-build g++ qt6-base-dev libxcb1-dev pkgconf fonts-liberation2)
# The user's guide made into the page that ships (scripts/lib/guide_html.py).
RUN_PACKAGES+=(python3)
# The connection to a Wayland compositor, looked at to tell a lost display.
RUN_PACKAGES+=(libwayland-dev qt6-base-private-dev)
# GLib's headers: the program watches GDK's reports of a lost display
# through GLib's log writer (GDK comes with Qt's GTK platform theme).
RUN_PACKAGES+=(libglib2.0-dev)

# To build everything and run every test, on top of RUN_PACKAGES.
TEST_PACKAGES=("${RUN_PACKAGES[@]}" googletest libgtest-dev locales)
# The core's fuzzer (scripts/fuzz, on top of RUN_PACKAGES: clang with
# libFuzzer and the sanitizer run-times), and Google Benchmark so that the
# benchmarks are built too. The release's own clang, whichever version that
# is: the fuzzer needs nothing of a newer one.
FUZZ_PACKAGES=("${RUN_PACKAGES[@]}" clang libclang-rt-dev)
TEST_PACKAGES+=("${FUZZ_PACKAGES[@]}" libbenchmark-dev)
# The formatting check of the C++ sources, with the one clang-format version
# that every supported release has (Debian 12 and 13 alike), since each
# version lays out some code differently (scripts/check-format).
CLANG_FORMAT_VERSION=19
TEST_PACKAGES+=("clang-format-$CLANG_FORMAT_VERSION" git)
# socat, whose pseudo-terminal pairs and network bridge the termios port's
# tests open as bridged ports.
TEST_PACKAGES+=(socat)

# To run the benchmarks (scripts/bench), on top of RUN_PACKAGES.
BENCH_PACKAGES=("${RUN_PACKAGES[@]}" libbenchmark-dev python3 xvfb xdotool strace binutils imagemagick)

# The Qt window's tests also run on an X server of their own, and the program
# on a Wayland compositor (nested on such an X server, or headless), whose
# screens are compared through ImageMagick's import.
TEST_PACKAGES+=(xvfb x11-xserver-utils weston qt6-wayland imagemagick)
# Qt as users get it with apt, which installs Recommends: what of them
# changes the program at run time is installed for the tests too.
# - qt6-gtk-platformtheme (Recommends of libqt6gui6): Qt loads GTK's theme
#   on GNOME and its kin; its GDK opens a connection of its own to the
#   display and ends the process when it loses it, and the theme makes Enter
#   press a focused button. The loss tests and a run of the window tests use it.
# - librsvg2-common and libgtk-3-bin (Recommends of libgtk-3-0, which the
#   theme needs): GTK's SVG icons and its settings and icon cache tools.
# - qt6-qpa-plugins (Recommends of libqt6gui6): Qt's input and extra
#   platform plugins; used only when named, but users have them.
# Not installed: qt6-translations-l10n (Recommends of libqt6core6), Qt's own
# texts in other languages, which the program never loads.
TEST_PACKAGES+=(qt6-gtk-platformtheme librsvg2-common libgtk-3-bin qt6-qpa-plugins)
# The test of the Debian package: dependencies computed from the binary,
# the desktop entry validated, the window looked for on the X server. CPack's
# DEB generator runs file(1) on what it packs.
TEST_PACKAGES+=(dpkg-dev file desktop-file-utils xdotool)
# The package checked as Debian checks one (lintian) and its AppStream
# metadata as software centres read it (appstreamcli).
TEST_PACKAGES+=(lintian appstream)

# To make the Linux screenshot (scripts/screenshot-linux), on top of RUN_PACKAGES.
SCREENSHOT_PACKAGES=("${RUN_PACKAGES[@]}" xvfb x11-xserver-utils xdotool imagemagick python3)

# Serial ports of their own for the programs that the tests, the screenshot
# and the benchmarks start (tests/support/own-ports: unshare and mount).
OWN_PORTS_PACKAGES=(util-linux mount)
TEST_PACKAGES+=("${OWN_PORTS_PACKAGES[@]}")
SCREENSHOT_PACKAGES+=("${OWN_PORTS_PACKAGES[@]}")

# The Linux part of the tests alone (scripts/test-in-root --linux, for a
# release without Wine): all of the above and Python for the own-ports test.
LINUX_TEST_PACKAGES=("${TEST_PACKAGES[@]}" python3)

# To build the Windows programs (the win32 thread model compilers, whose
# programs load on Windows XP) and start the 64-bit one under wine64, with
# what Debian's Wine recommends for its windows to look as on Windows:
# fonts-wine, Wine's own fonts (Marlett draws the caption buttons).
WINDOWS_RUN_PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64-win32 g++-mingw-w64-i686-win32 wine64
                      fonts-liberation2 fonts-wine)
# The Windows presets configure their tests too, whose GoogleTest is built from
# the sources of Debian's googletest (tests/win32/googletest.cmake).
WINDOWS_RUN_PACKAGES+=(googletest)

# The Windows builds and their tests under Wine and Xvfb; the 32-bit program
# runs under Debian's 32-bit Wine, which needs the i386 architecture.
TEST_PACKAGES+=("${WINDOWS_RUN_PACKAGES[@]}" wine32:i386 xvfb imagemagick python3)
# A window manager on the Windows tests' screen, which activates, minimises
# and restores Wine's windows as a desktop does.
TEST_PACKAGES+=(openbox)

# The benchmarks of the Windows programs under Wine, which count system calls
# with strace.
BENCH_PACKAGES+=("${WINDOWS_RUN_PACKAGES[@]}" xvfb openbox strace)
BENCH_PACKAGES+=("${OWN_PORTS_PACKAGES[@]}")

# To make the release (scripts/release): the Linux program and its package,
# both Windows programs, the zip archives. The tests make it and check it.
RELEASE_PACKAGES=("${RUN_PACKAGES[@]}" g++-mingw-w64-x86-64-win32 g++-mingw-w64-i686-win32 dpkg-dev file python3 git)
TEST_PACKAGES+=("${RELEASE_PACKAGES[@]}")

# To make a root of another Debian release and run the tests in it
# (scripts/test-in-root): its namespaces and its loopback device.
ROOT_PACKAGES=(mmdebstrap util-linux iproute2 git)

# require_packages NAME...: installs what is missing when run as root;
# otherwise prints the line to run and exits with status 1. A NAME:ARCH of a
# foreign architecture adds that architecture to dpkg first.
require_packages() {
    local missing=() name arch add_arch=()
    for name in "$@"; do
        if [[ $name == *:* ]]; then
            arch=${name#*:}
            if [ "$arch" != "$(dpkg --print-architecture)" ] &&
                ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
                add_arch+=("$arch")
            fi
        fi
        if ! dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q '^install ok installed$'; then
            missing+=("$name")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        for arch in "${add_arch[@]}"; do dpkg --add-architecture "$arch"; done
        apt-get update -q
        apt-get install -y -q --no-install-recommends "${missing[@]}"
    else
        echo "Some Debian packages are missing. Run this once, then run this command again:"
        local line=""
        for arch in "${add_arch[@]}"; do line+="sudo dpkg --add-architecture $arch && "; done
        [ ${#add_arch[@]} -eq 0 ] || line+="sudo apt-get update && "
        echo "  ${line}sudo apt-get install -y --no-install-recommends ${missing[*]}"
        exit 1
    fi
}

# require_locale NAME: makes sure a locale such as ru_RU.UTF-8 exists, for the
# tests that check the display texts under a decimal-comma locale.
require_locale() {
    local name=$1 normalized
    normalized=$(echo "$name" | sed 's/UTF-8/utf8/')
    if locale -a 2>/dev/null | grep -qx "$normalized"; then return 0; fi
    if [ "$(id -u)" -eq 0 ]; then
        localedef -i "${name%%.*}" -f UTF-8 "$name"
    else
        echo "The locale $name is missing. Run this once, then run this command again:"
        echo "  sudo localedef -i ${name%%.*} -f UTF-8 $name"
        exit 1
    fi
}
