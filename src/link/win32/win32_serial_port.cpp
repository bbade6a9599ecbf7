// Opening and closing the controller's port with CreateFileW and the comm calls.
#include "link/win32/win32_serial_port.h"

#include <string>

#include "ui/win32/wide_text.h"

namespace kelvor::win32 {

const SerialApi& systemSerialApi() {
    static const SerialApi api{CreateFileW,  SetupComm,       GetCommState,
                               SetCommState, SetCommTimeouts, CloseHandle};
    return api;
}

namespace {

BYTE stopBitsCode(double stopBits) {
    if (stopBits >= 2.0) return TWOSTOPBITS;
    if (stopBits > 1.0) return ONE5STOPBITS;
    return ONESTOPBIT;
}

}  // namespace

bool Win32SerialPort::open(std::string_view name, const PortParameters& parameters) {
    // A name with a NUL in it cannot be handed to the system whole.
    if (name.find('\0') != std::string_view::npos) return false;
    const std::wstring path = L"\\\\.\\" + widen(name);

    HANDLE handle =
        api_.createFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;

    // Buffer sizes are a request to the driver; what it answers decides nothing.
    if (parameters.inputBufferSize > 0 && parameters.outputBufferSize > 0) {
        api_.setupComm(handle, static_cast<DWORD>(parameters.inputBufferSize),
                       static_cast<DWORD>(parameters.outputBufferSize));
    }

    // Only the line settings and the two flow-control fields change; DTR, DSR
    // and XON/XOFF stay as the port reported them.
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    if (!api_.getCommState(handle, &dcb)) {
        api_.closeHandle(handle);
        return false;
    }
    dcb.BaudRate = static_cast<DWORD>(parameters.baudRate);
    dcb.ByteSize = static_cast<BYTE>(parameters.dataBits);
    dcb.Parity = static_cast<BYTE>(parameters.parity);
    dcb.StopBits = stopBitsCode(parameters.stopBits);
    dcb.fParity = 1;
    // Handshake mode 0, the only one the panel uses, is none: CTS does not
    // hold output back and RTS is held off. Any other mode is RTS/CTS.
    dcb.fOutxCtsFlow = parameters.handshake == 0 ? 0 : 1;
    dcb.fRtsControl = parameters.handshake == 0 ? RTS_CONTROL_DISABLE : RTS_CONTROL_HANDSHAKE;
    if (!api_.setCommState(handle, &dcb)) {
        api_.closeHandle(handle);
        return false;
    }

    COMMTIMEOUTS timeouts = PortTimeouts;
    api_.setCommTimeouts(handle, &timeouts);
    handle_ = handle;
    return true;
}

void Win32SerialPort::close() {
    if (handle_ == INVALID_HANDLE_VALUE) return;
    api_.closeHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

}  // namespace kelvor::win32
