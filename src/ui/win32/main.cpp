// Entry point of the Windows program: the panel on Win32 and the Windows serial port.
#include <windows.h>

#include "app/event_queue.h"
#include "app/panel_app.h"
#include "link/win32/win32_serial_port.h"
#include "ui/win32/win32_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    kelvor::EventQueue events;
    kelvor::win32::Win32Window window(instance, events);
    kelvor::win32::Win32SerialPort port;
    kelvor::PanelApp app(window, window, port, events);
    return app.run();
}
