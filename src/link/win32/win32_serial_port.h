// SPDX-License-Identifier: GPL-3.0-or-later
// Serial port towards the controller on the Windows serial port service.
#pragma once

#include <windows.h>

#include <string_view>

#include "link/serial_port.h"

namespace kelvor::win32 {

// The kernel32 calls that opening and closing a port make. The program uses
// the system's functions; a test puts its own recording ones in their place.
// A call that fails says why with SetLastError, as the system's do.
struct SerialApi {
    HANDLE(WINAPI* createFile)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    DWORD(WINAPI* getFileAttributes)(LPCWSTR);
    BOOL(WINAPI* setupComm)(HANDLE, DWORD, DWORD);
    BOOL(WINAPI* getCommState)(HANDLE, LPDCB);
    BOOL(WINAPI* setCommState)(HANDLE, LPDCB);
    BOOL(WINAPI* setCommTimeouts)(HANDLE, LPCOMMTIMEOUTS);
    BOOL(WINAPI* closeHandle)(HANDLE);
};

const SerialApi& systemSerialApi();

// The time-outs set at every opening, in milliseconds. They never take effect:
// the program neither reads from nor writes to the port.
inline constexpr COMMTIMEOUTS PortTimeouts{100, 10, 100, 100, 10};

class Win32SerialPort final : public SerialPort {
public:
    explicit Win32SerialPort(const SerialApi& api = systemSerialApi()) : api_(api) {}
    ~Win32SerialPort() { close(); }
    Win32SerialPort(const Win32SerialPort&) = delete;
    Win32SerialPort& operator=(const Win32SerialPort&) = delete;

    bool isOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }
    // Opens \\.\ followed by the whole name, exclusively, and applies the line
    // settings; on any failure the handle is closed again, and the result says
    // why, from the system's last error: NotFound (no such device, or a name
    // that can name none), HeldElsewhere (another handle has the device),
    // HeldExclusively (under Wine: a Linux program holds the terminal in
    // exclusive mode), NotATerminal (a folder, a file or a device without
    // line settings), SettingsRefused, or OpenRefused for any other refusal.
    OpenResult open(std::string_view name, const PortParameters& parameters) override;
    void close() override;

private:
    const SerialApi& api_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace kelvor::win32
