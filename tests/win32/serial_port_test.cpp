// SPDX-License-Identifier: GPL-3.0-or-later
// Win32SerialPort call by call: every argument of every system call it makes,
// through a table of recording stand-ins for the kernel32 functions.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "link/win32/win32_serial_port.h"

namespace kelvor {
// A failed expectation names the results.
void PrintTo(OpenResult result, std::ostream* out) { *out << openResultName(result); }
}  // namespace kelvor

namespace {

using kelvor::ControllerPortParameters;
using kelvor::win32::SerialApi;
using kelvor::win32::Win32SerialPort;

HANDLE const PortHandle = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x4d2));

// What the port's device reports before the opening: every byte 0xA5, so
// every field that must be left alone holds a value no default would give.
DCB reportedState() {
    DCB dcb;
    std::memset(&dcb, 0xA5, sizeof(dcb));
    return dcb;
}

struct Calls {
    std::vector<std::string> order;
    std::wstring path;
    DWORD access = 0, share = 0xFFFF, disposition = 0, flags = 0xFFFF;
    const void* security = &order;
    HANDLE templateFile = PortHandle;
    DWORD inputSize = 0, outputSize = 0;
    DCB written{};
    COMMTIMEOUTS timeouts{};
    std::vector<HANDLE> closed;
    std::vector<HANDLE> otherHandles;  // handles passed to calls other than CreateFileW
    // Which calls fail.
    bool createFails = false, setupFails = false, getFails = false, setFails = false, timeoutsFail = false,
         closeFails = false;
};
Calls* calls = nullptr;

void note(const char* name, HANDLE handle) {
    calls->order.emplace_back(name);
    if (handle != PortHandle) calls->otherHandles.push_back(handle);
}

HANDLE WINAPI createFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                         DWORD disposition, DWORD flags, HANDLE templateFile) {
    calls->order.emplace_back("CreateFile");
    calls->path = path;
    calls->access = access;
    calls->share = share;
    calls->security = security;
    calls->disposition = disposition;
    calls->flags = flags;
    calls->templateFile = templateFile;
    return calls->createFails ? INVALID_HANDLE_VALUE : PortHandle;
}
BOOL WINAPI setupComm(HANDLE handle, DWORD input, DWORD output) {
    note("SetupComm", handle);
    calls->inputSize = input;
    calls->outputSize = output;
    return !calls->setupFails;
}
BOOL WINAPI getCommState(HANDLE handle, LPDCB dcb) {
    note("GetCommState", handle);
    if (calls->getFails) return FALSE;
    *dcb = reportedState();
    return TRUE;
}
BOOL WINAPI setCommState(HANDLE handle, LPDCB dcb) {
    note("SetCommState", handle);
    calls->written = *dcb;
    return !calls->setFails;
}
BOOL WINAPI setCommTimeouts(HANDLE handle, LPCOMMTIMEOUTS timeouts) {
    note("SetCommTimeouts", handle);
    calls->timeouts = *timeouts;
    return !calls->timeoutsFail;
}
BOOL WINAPI closeHandle(HANDLE handle) {
    calls->order.emplace_back("CloseHandle");
    calls->closed.push_back(handle);
    return !calls->closeFails;
}

const SerialApi RecordingApi{createFile, setupComm, getCommState, setCommState, setCommTimeouts, closeHandle};

class Win32SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override { calls = &record; }
    void TearDown() override { calls = nullptr; }
    Calls record;
};

using Order = std::vector<std::string>;

TEST_F(Win32SerialPortTest, OpensTheDeviceExclusivelyWithExactlyTheLineSettingsChanged) {
    Win32SerialPort port(RecordingApi);
    ASSERT_EQ(port.open("COM7", ControllerPortParameters), kelvor::OpenResult::Opened);
    EXPECT_TRUE(port.isOpen());

    EXPECT_EQ(record.order,
              (Order{"CreateFile", "SetupComm", "GetCommState", "SetCommState", "SetCommTimeouts"}));
    EXPECT_EQ(record.path, L"\\\\.\\COM7");
    EXPECT_EQ(record.access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(record.share, 0u);
    EXPECT_EQ(record.security, nullptr);
    EXPECT_EQ(record.disposition, static_cast<DWORD>(OPEN_EXISTING));
    EXPECT_EQ(record.flags, 0u);
    EXPECT_EQ(record.templateFile, nullptr);
    EXPECT_EQ(record.inputSize, 255u);
    EXPECT_EQ(record.outputSize, 255u);
    EXPECT_TRUE(record.otherHandles.empty()) << "a call got a handle other than the one CreateFileW gave";

    // Seven fields change; every other byte is passed back as the port reported it.
    DCB expected = reportedState();
    expected.BaudRate = 19200;
    expected.ByteSize = 8;
    expected.Parity = NOPARITY;
    expected.StopBits = ONESTOPBIT;
    expected.fParity = 1;
    expected.fOutxCtsFlow = 0;
    expected.fRtsControl = RTS_CONTROL_DISABLE;
    EXPECT_EQ(std::memcmp(&expected, &record.written, sizeof(DCB)), 0);
    EXPECT_EQ(record.written.fDtrControl, reportedState().fDtrControl);
    EXPECT_EQ(record.written.XonChar, reportedState().XonChar);

    EXPECT_EQ(record.timeouts.ReadIntervalTimeout, 100u);
    EXPECT_EQ(record.timeouts.ReadTotalTimeoutMultiplier, 10u);
    EXPECT_EQ(record.timeouts.ReadTotalTimeoutConstant, 100u);
    EXPECT_EQ(record.timeouts.WriteTotalTimeoutMultiplier, 100u);
    EXPECT_EQ(record.timeouts.WriteTotalTimeoutConstant, 10u);

    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(record.closed, std::vector<HANDLE>{PortHandle});
    port.close();  // closing a closed port does nothing
    EXPECT_EQ(record.closed.size(), 1u);
}

TEST_F(Win32SerialPortTest, EachLineSettingIsWrittenAsItsDcbCode) {
    using kelvor::Handshake;
    using kelvor::Parity;
    using kelvor::StopBits;
    struct Case {
        Parity parity;
        StopBits stopBits;
        Handshake handshake;
        BYTE parityCode, stopBitsCode;
        DWORD outxCtsFlow, rtsControl;
    };
    const Case cases[] = {
        {Parity::None, StopBits::One, Handshake::None, NOPARITY, ONESTOPBIT, 0, RTS_CONTROL_DISABLE},
        {Parity::Odd, StopBits::OneAndAHalf, Handshake::RtsCts, ODDPARITY, ONE5STOPBITS, 1,
         RTS_CONTROL_HANDSHAKE},
        {Parity::Even, StopBits::Two, Handshake::None, EVENPARITY, TWOSTOPBITS, 0, RTS_CONTROL_DISABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("parity code " + std::to_string(c.parityCode));
        kelvor::PortParameters parameters = ControllerPortParameters;
        parameters.parity = c.parity;
        parameters.stopBits = c.stopBits;
        parameters.handshake = c.handshake;
        Win32SerialPort port(RecordingApi);
        ASSERT_EQ(port.open("COM4", parameters), kelvor::OpenResult::Opened);
        EXPECT_EQ(record.written.Parity, c.parityCode);
        EXPECT_EQ(record.written.StopBits, c.stopBitsCode);
        EXPECT_EQ(record.written.fParity, 1u) << "set whatever the parity";
        EXPECT_EQ(record.written.fOutxCtsFlow, c.outxCtsFlow);
        EXPECT_EQ(record.written.fRtsControl, c.rtsControl);
    }
}

TEST_F(Win32SerialPortTest, DevicePathCarriesTheWholeName) {
    const std::string sixty(60, 'P');
    const std::string longName = "COM" + std::string(297, '9');
    struct Case {
        std::string name;
        std::wstring path;
    };
    const Case cases[] = {
        {sixty, L"\\\\.\\" + std::wstring(60, L'P')},
        {longName, L"\\\\.\\COM" + std::wstring(297, L'9')},
        {"ПОРТ 1", L"\\\\.\\ПОРТ 1"},
        {"", L"\\\\.\\"},
    };
    for (const Case& c : cases) {
        Win32SerialPort port(RecordingApi);
        record.createFails = true;
        EXPECT_EQ(port.open(c.name, ControllerPortParameters), kelvor::OpenResult::OpenRefused);
        EXPECT_EQ(record.path, c.path) << c.name;
        EXPECT_FALSE(port.isOpen());
    }
    EXPECT_TRUE(record.closed.empty()) << "nothing was open, so nothing is closed";
}

TEST_F(Win32SerialPortTest, EveryFailingStepLeavesThePortClosedAndNothingOpen) {
    struct Case {
        const char* name;
        bool Calls::* fails;
        Order order;
        std::size_t closes;
        kelvor::OpenResult result;
    };
    const Case cases[] = {
        {"CreateFileW", &Calls::createFails, {"CreateFile"}, 0, kelvor::OpenResult::OpenRefused},
        {"GetCommState",
         &Calls::getFails,
         {"CreateFile", "SetupComm", "GetCommState", "CloseHandle"},
         1,
         kelvor::OpenResult::NotATerminal},
        {"SetCommState",
         &Calls::setFails,
         {"CreateFile", "SetupComm", "GetCommState", "SetCommState", "CloseHandle"},
         1,
         kelvor::OpenResult::SettingsRefused},
    };
    for (const Case& c : cases) {
        record = Calls{};
        record.*c.fails = true;
        Win32SerialPort port(RecordingApi);
        EXPECT_EQ(port.open("COM1", ControllerPortParameters), c.result) << c.name;
        EXPECT_FALSE(port.isOpen()) << c.name;
        EXPECT_EQ(record.order, c.order) << c.name;
        EXPECT_EQ(record.closed, std::vector<HANDLE>(c.closes, PortHandle)) << c.name;
        port.close();
        EXPECT_EQ(record.closed.size(), c.closes) << c.name << ": a failed opening left something to close";
    }
}

TEST_F(Win32SerialPortTest, ResultsThatDecideNothingAreIgnored) {
    record.setupFails = true;
    record.timeoutsFail = true;
    record.closeFails = true;
    Win32SerialPort port(RecordingApi);
    EXPECT_EQ(port.open("COM3", ControllerPortParameters), kelvor::OpenResult::Opened);
    EXPECT_TRUE(port.isOpen());
    port.close();
    EXPECT_FALSE(port.isOpen()) << "a failing CloseHandle still leaves the port closed";
    EXPECT_EQ(record.closed.size(), 1u);
}

TEST_F(Win32SerialPortTest, NoBufferRequestWithoutBothSizes) {
    kelvor::PortParameters parameters = ControllerPortParameters;
    parameters.outputBufferSize = 0;
    Win32SerialPort port(RecordingApi);
    EXPECT_EQ(port.open("COM3", parameters), kelvor::OpenResult::Opened);
    EXPECT_EQ(record.order, (Order{"CreateFile", "GetCommState", "SetCommState", "SetCommTimeouts"}));
}

TEST_F(Win32SerialPortTest, ANameWithANulIsNotCutShort) {
    Win32SerialPort port(RecordingApi);
    EXPECT_EQ(port.open(std::string_view("COM1\0tail", 9), ControllerPortParameters),
              kelvor::OpenResult::NotFound);
    EXPECT_TRUE(record.order.empty());
}

TEST_F(Win32SerialPortTest, ClosingOnDestructionReleasesTheHandle) {
    {
        Win32SerialPort port(RecordingApi);
        ASSERT_EQ(port.open("COM2", ControllerPortParameters), kelvor::OpenResult::Opened);
    }
    EXPECT_EQ(record.closed, std::vector<HANDLE>{PortHandle});
}

}  // namespace
