// SPDX-License-Identifier: GPL-3.0-or-later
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

// The outcome of an opening: the port opened, or why it did not. The user is
// shown only whether it opened; the reason is for the port's own tests.
enum class OpenResult {
    Opened,
    AlreadyOpen,       // the port holds a device already
    NotFound,          // nothing by that name, or a name that can name nothing
    NotATerminal,      // something that is no serial port: a file, a folder, a FIFO, /dev/null
    OwnTerminal,       // one of the program's own terminals
    Multiplexer,       // a node that opens no one terminal of its own: /dev/ptmx, /dev/console
    HeldElsewhere,     // another process has the device open
    HoldersUnknown,    // the other processes could not be looked through, so none can be ruled out
    HeldExclusively,   // someone else holds it in exclusive mode
    LockTaken,         // another holder's lock is on it (another copy of the panel)
    ChangedMeanwhile,  // the name led to another device once opened than when looked up
    OpenRefused,       // the system refused to open it (no access, say)
    SettingsRefused,   // the line settings cannot be expressed there, or did not take
    ClosedForGood,     // the program is ending: no port opens any more
};

// The enumerator's name, for messages.
constexpr std::string_view openResultName(OpenResult result) {
    switch (result) {
        case OpenResult::Opened:
            return "Opened";
        case OpenResult::AlreadyOpen:
            return "AlreadyOpen";
        case OpenResult::NotFound:
            return "NotFound";
        case OpenResult::NotATerminal:
            return "NotATerminal";
        case OpenResult::OwnTerminal:
            return "OwnTerminal";
        case OpenResult::Multiplexer:
            return "Multiplexer";
        case OpenResult::HeldElsewhere:
            return "HeldElsewhere";
        case OpenResult::HoldersUnknown:
            return "HoldersUnknown";
        case OpenResult::HeldExclusively:
            return "HeldExclusively";
        case OpenResult::LockTaken:
            return "LockTaken";
        case OpenResult::ChangedMeanwhile:
            return "ChangedMeanwhile";
        case OpenResult::OpenRefused:
            return "OpenRefused";
        case OpenResult::SettingsRefused:
            return "SettingsRefused";
        case OpenResult::ClosedForGood:
            return "ClosedForGood";
    }
    return "?";
}

class SerialPort {
public:
    virtual bool isOpen() const = 0;
    // Open the device named `name` (UTF-8, used whole) exclusively for
    // reading and writing, with the given line settings. On failure the port
    // stays closed and nothing is left open; the result says why. Must not
    // be called while open (AlreadyOpen).
    virtual OpenResult open(std::string_view name, const PortParameters& parameters) = 0;
    // Release the device; nothing happens when the port is not open.
    virtual void close() = 0;

protected:
    ~SerialPort() = default;
};

}  // namespace kelvor
