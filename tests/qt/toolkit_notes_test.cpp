// SPDX-License-Identifier: GPL-3.0-or-later
// The tests' reading of the programs' standard error: the toolkit's notes on
// the test's environment left out by their form, as every Qt from 6.4 to
// 6.11 and GLib write them, and every line of the program's own kept.
#include <gtest/gtest.h>

#include <string>

#include "support/processes.h"

namespace kelvor {
namespace {

struct Case {
    const char* what;
    std::string error;  // as the program wrote it
    std::string kept;   // what the tests look at
};

TEST(ToolkitNotes, LeavesOutQtsAndGlibsNotesAndKeepsTheProgramsLines) {
    const std::string lost =
        "kelvor-panel: lost the display: The X11 connection broke (error 1). Did the X11 "
        "server die?\n";
    const Case cases[] = {
        {"Qt 6.8's GTK theme without a session bus, its second message over two lines",
         "qt.qpa.theme.dbus: Session DBus not running.\n"
         "qt.qpa.theme.dbus: Application will not react to setting changes.\n"
         " Check your DBus installation.\n" +
             lost,
         lost},
        {"Qt 6.11's GTK theme without a session bus, once per connection it tries",
         "qt.qpa.theme.gnome: dbus connection failed. Last error:  "
         "QDBusError(\"org.freedesktop.DBus.Error.NotSupported\", \"Unable to autolaunch a dbus-daemon "
         "without a $DISPLAY for X11\")\n"
         "qt.qpa.theme.gnome: dbus connection failed. Last error:  "
         "QDBusError(\"org.freedesktop.DBus.Error.Spawn.ExecFailed\", \"/usr/bin/dbus-launch terminated "
         "abnormally without any error message\")\n" +
             lost,
         lost},
        {"Qt 6.11 with a session bus but no desktop portal, and its accessibility bridge",
         "qt.accessibility.atspi: AtSpiAdaptor::applicationInterface does not implement "
         "\"GetApplicationBusAddress\" \"/org/a11y/atspi/accessible/root\"\n" +
             lost +
             "qt.qpa.theme.gnome: dbus reply error QDBusError(\"org.freedesktop.DBus.Error.ServiceUnknown\", "
             "\"The name org.freedesktop.portal.Desktop was not provided by any .service files\")\n",
         lost},
        {"QStandardPaths on the runtime folder",
         "QStandardPaths: wrong permissions on runtime directory /tmp/x, 0755 instead of 0700\n" + lost,
         lost},
        {"GDK's alarm on a compositor without input devices, after GLib's empty line",
         "\n(kelvor-panel:4711): Gdk-CRITICAL **: 10:11:12.345: gdk_seat_get_keyboard: assertion "
         "'GDK_IS_SEAT (seat)' failed\n" +
             lost,
         lost},
        {"GLib's other forms: a message, a warning of no domain, a domain with a dash",
         "Gdk-Message: 10:11:12.345: Error reading events from display: Broken pipe\n"
         "** (kelvor-panel:4711): WARNING **: 10:11:12.345: something\n"
         "(process:12): GLib-GIO-WARNING **: 10:11:12.345: no bus\n",
         ""},
        {"the program's lines, libwayland's complaint and Qt's messages of no category, all kept",
         "wl_display#1: error 3: kelvor-test has turned this client away\n"
         "interface 'wl_display' has no event 7\n"
         "No such plugin for spec \"kelvor-no-such-plugin\"\n"
         "kelvor-panel: lost the display: kelvor-panel: Fatal IO error 11 (Resource temporarily unavailable) "
         "on X server :0\n"
         "kelvor-panel: cannot open the display: qt.qpa.xcb: could not connect to display\n",
         "wl_display#1: error 3: kelvor-test has turned this client away\n"
         "interface 'wl_display' has no event 7\n"
         "No such plugin for spec \"kelvor-no-such-plugin\"\n"
         "kelvor-panel: lost the display: kelvor-panel: Fatal IO error 11 (Resource temporarily unavailable) "
         "on X server :0\n"
         "kelvor-panel: cannot open the display: qt.qpa.xcb: could not connect to display\n"},
        {"an indented line of the program's own is not taken for a continuation", lost + " two\n",
         lost + " two\n"},
        {"an empty line that comes before none of GLib's alarms is the program's", "\n" + lost, "\n" + lost},
        {"a last line without its newline", "qt.qpa.xcb: QXcbConnection: XCB error", ""},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(testing::withoutToolkitNotes(c.error), c.kept) << c.what;
    }
}

}  // namespace
}  // namespace kelvor
