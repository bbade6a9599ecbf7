// The program's one serial port towards the controller, as an interface that
// each operating system's serial code implements.
#pragma once

#include <string_view>

namespace kelvor {

struct PortParameters {
    int baudRate;
    int parity;  // 0: none
    int dataBits;
    double stopBits;  // 1.0: one stop bit
    int handshake;    // 0: no handshake
    int inputBufferSize;
    int outputBufferSize;
};

// The line settings with which the controller's port is always opened.
inline constexpr PortParameters ControllerPortParameters{19200, 0, 8, 1.0, 0, 255, 255};

class SerialPort {
public:
    virtual bool isOpen() const = 0;
    // Open the device named `name` (UTF-8, used whole) exclusively for
    // reading and writing, with the given line settings. On failure the port
    // stays closed and nothing is left open. Must not be called while open.
    virtual bool open(std::string_view name, const PortParameters& parameters) = 0;
    // Release the device; nothing happens when the port is not open.
    virtual void close() = 0;

protected:
    ~SerialPort() = default;
};

}  // namespace kelvor
