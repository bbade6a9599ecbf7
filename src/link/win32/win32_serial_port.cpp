// SPDX-License-Identifier: GPL-3.0-or-later
// Opening and closing the controller's port with CreateFileW and the comm calls.
#include "link/win32/win32_serial_port.h"

#include <string>

#include "win32/wide_text.h"

namespace kelvor::win32 {

const SerialApi& systemSerialApi() {
    static const SerialApi api{CreateFileW,  GetFileAttributesW, SetupComm,  GetCommState,
                               SetCommState, SetCommTimeouts,    CloseHandle};
    return api;
}

namespace {

BYTE parityCode(Parity parity) {
    switch (parity) {
        case Parity::None:
            return NOPARITY;
        case Parity::Odd:
            return ODDPARITY;
        case Parity::Even:
            return EVENPARITY;
    }
    return NOPARITY;
}

BYTE stopBitsCode(StopBits stopBits) {
    switch (stopBits) {
        case StopBits::One:
            return ONESTOPBIT;
        case StopBits::OneAndAHalf:
            return ONE5STOPBITS;
        case StopBits::Two:
            return TWOSTOPBITS;
    }
    return ONESTOPBIT;
}

// The two flow-control fields of the DCB.
void setFlowControl(DCB& dcb, Handshake handshake) {
    switch (handshake) {
        case Handshake::None:  // CTS does not hold output back; RTS is held off
            dcb.fOutxCtsFlow = 0;
            dcb.fRtsControl = RTS_CONTROL_DISABLE;
            return;
        case Handshake::RtsCts:
            dcb.fOutxCtsFlow = 1;
            dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
            return;
    }
}

// Why CreateFileW refused the device path, from its last error.
OpenResult refusalOf(DWORD error, const SerialApi& api, const wchar_t* path) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:  // no device by that name, or one that is gone
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:  // the empty name, or one with * ? " < > |
        case ERROR_FILENAME_EXCED_RANGE:
            return OpenResult::NotFound;
        case ERROR_ACCESS_DENIED: {
            // A port's driver answers an opening while another handle holds
            // the port so; the system answers an opening of a folder so too.
            const DWORD attributes = api.getFileAttributes(path);
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                return OpenResult::NotATerminal;
            return OpenResult::HeldElsewhere;
        }
        case ERROR_SHARING_VIOLATION:  // another handle that shares it with no one
            return OpenResult::HeldElsewhere;
        case ERROR_LOCK_VIOLATION:  // Wine: the terminal is held in exclusive mode (EBUSY)
            return OpenResult::HeldExclusively;
        default:
            return OpenResult::OpenRefused;
    }
}

}  // namespace

OpenResult Win32SerialPort::open(std::string_view name, const PortParameters& parameters) {
    if (handle_ != INVALID_HANDLE_VALUE) return OpenResult::AlreadyOpen;
    // A name with a NUL in it cannot be handed to the system whole.
    if (name.find('\0') != std::string_view::npos) return OpenResult::NotFound;
    const std::wstring path = L"\\\\.\\" + widen(name);

    HANDLE handle =
        api_.createFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return refusalOf(GetLastError(), api_, path.c_str());

    // Buffer sizes are a request to the driver; what it answers decides nothing.
    if (parameters.inputBufferSize > 0 && parameters.outputBufferSize > 0) {
        api_.setupComm(handle, static_cast<DWORD>(parameters.inputBufferSize),
                       static_cast<DWORD>(parameters.outputBufferSize));
    }

    // Only the line settings and the two flow-control fields change; DTR, DSR
    // and XON/XOFF stay as the port reported them.
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    if (!api_.getCommState(handle, &dcb)) {  // a file, or a device without line settings
        api_.closeHandle(handle);
        return OpenResult::NotATerminal;
    }
    dcb.BaudRate = static_cast<DWORD>(parameters.baudRate);
    dcb.ByteSize = static_cast<BYTE>(parameters.dataBits);
    dcb.Parity = parityCode(parameters.parity);
    dcb.StopBits = stopBitsCode(parameters.stopBits);
    dcb.fParity = 1;
    setFlowControl(dcb, parameters.handshake);
    if (!api_.setCommState(handle, &dcb)) {
        api_.closeHandle(handle);
        return OpenResult::SettingsRefused;
    }

    COMMTIMEOUTS timeouts = PortTimeouts;
    api_.setCommTimeouts(handle, &timeouts);
    handle_ = handle;
    return OpenResult::Opened;
}

void Win32SerialPort::close() {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    api_.closeHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

}  // namespace kelvor::win32
