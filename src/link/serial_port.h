// The program's one serial port towards the controller, as an interface that
// each operating system's serial code implements.
#pragma once

#include <string_view>

namespace kelvor {

// The line settings that a port can be asked for; each serial port maps them
// to its own system's codes, and declines what its system cannot express.
enum class Parity { None, Odd, Even };
enum class StopBits { One, OneAndAHalf, Two };
enum class Handshake {
    None,    // output not held back by CTS, RTS held off
    RtsCts,  // hardware flow control on RTS and CTS
};

struct PortParameters {
    int baudRate;
    Parity parity;
    int dataBits;
    StopBits stopBits;
    Handshake handshake;
    int inputBufferSize;
    int outputBufferSize;
};

// The line settings with which the controller's port is always opened.
inline constexpr PortParameters ControllerPortParameters{.baudRate = 19200,
                                                         .parity = Parity::None,
                                                         .dataBits = 8,
                                                         .stopBits = StopBits::One,
                                                         .handshake = Handshake::None,
                                                         .inputBufferSize = 255,
                                                         .outputBufferSize = 255};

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
