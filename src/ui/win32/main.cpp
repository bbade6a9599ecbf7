// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point of the Windows program: the panel on Win32 and the Windows serial port.
#include <windows.h>

#include <cstdlib>
#include <exception>

#include "app/event_queue.h"
#include "app/panel_app.h"
#include "link/win32/win32_serial_port.h"
#include "ui/win32/win32_panel_window.h"

// The C++ runtime's own handler for an uncaught exception writes the
// exception's demangled type to a console that this GUI program does not have.
// This one ends the process at once, as that one does after writing, and keeps
// the runtime's demangler (a seventh of the program's size) out of the program.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    kelvor::EventQueue events;
    kelvor::win32::Win32PanelWindow window(instance, events);
    kelvor::win32::Win32SerialPort port;
    kelvor::PanelApp app(window, window, port, events);
    return app.run();
}
