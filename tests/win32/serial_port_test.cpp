// SPDX-License-Identifier: GPL-3.0-or-later
// Win32SerialPort call by call: every argument of every system call it makes,
// through a table of recording stand-ins for the kernel32 functions; and the
// reasons of its refusals as the system itself gives them, in the test
// prefix under Wine (RefusalUnderWine).
//
//   kelvor_win32_serial_tests [GoogleTest flags]
//   kelvor_win32_serial_tests --hold PATH EVENT
//       the other process of RefusalUnderWine.AFileThatAnotherProcessHolds:
//       holds PATH open, shared with no one, until the named event EVENT
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "link/win32/win32_serial_port.h"
#include "win32/wide_text.h"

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
    // The last error that a failing CreateFileW leaves, and what
    // GetFileAttributesW then says of the path.
    DWORD createError = ERROR_GEN_FAILURE;
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    std::vector<std::wstring> attributesAsked;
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
    if (!calls->createFails) return PortHandle;
    SetLastError(calls->createError);
    return INVALID_HANDLE_VALUE;
}
DWORD WINAPI getFileAttributes(LPCWSTR path) {
    calls->attributesAsked.emplace_back(path);
    return calls->attributes;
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

const SerialApi RecordingApi{createFile,   getFileAttributes, setupComm,  getCommState,
                             setCommState, setCommTimeouts,   closeHandle};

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

// Why CreateFileW refused, from the error it leaves: a folder is told from a
// held port, which both answer with access denied, by asking for the path's
// attributes.
TEST_F(Win32SerialPortTest, ARefusedOpeningSaysWhyFromTheSystemsError) {
    using kelvor::OpenResult;
    struct Case {
        DWORD error;
        DWORD attributes;
        OpenResult result;
    };
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, INVALID_FILE_ATTRIBUTES, OpenResult::NotFound},
        {ERROR_PATH_NOT_FOUND, INVALID_FILE_ATTRIBUTES, OpenResult::NotFound},
        {ERROR_INVALID_NAME, INVALID_FILE_ATTRIBUTES, OpenResult::NotFound},
        {ERROR_FILENAME_EXCED_RANGE, INVALID_FILE_ATTRIBUTES, OpenResult::NotFound},
        {ERROR_ACCESS_DENIED, INVALID_FILE_ATTRIBUTES, OpenResult::HeldElsewhere},
        {ERROR_ACCESS_DENIED, FILE_ATTRIBUTE_NORMAL, OpenResult::HeldElsewhere},
        {ERROR_ACCESS_DENIED, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY, OpenResult::NotATerminal},
        {ERROR_SHARING_VIOLATION, INVALID_FILE_ATTRIBUTES, OpenResult::HeldElsewhere},
        {ERROR_LOCK_VIOLATION, INVALID_FILE_ATTRIBUTES, OpenResult::HeldExclusively},
        {ERROR_GEN_FAILURE, INVALID_FILE_ATTRIBUTES, OpenResult::OpenRefused},
        {ERROR_NOT_ENOUGH_MEMORY, FILE_ATTRIBUTE_DIRECTORY, OpenResult::OpenRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("error " + std::to_string(c.error) + ", attributes " + std::to_string(c.attributes));
        record = Calls{};
        record.createFails = true;
        record.createError = c.error;
        record.attributes = c.attributes;
        Win32SerialPort port(RecordingApi);
        EXPECT_EQ(port.open("COM9", ControllerPortParameters), c.result);
        EXPECT_FALSE(port.isOpen());
        EXPECT_EQ(record.order, Order{"CreateFile"});
        if (c.error == ERROR_ACCESS_DENIED) {
            EXPECT_EQ(record.attributesAsked, std::vector<std::wstring>{L"\\\\.\\COM9"});
        }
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

// ---------------------------------------------------------------------------
// The reasons as the system itself gives them, in the test prefix under Wine.
// There COM1 to COM20 lead to pseudo-terminals whose openings the end-to-end
// tests count, so none of them is opened here; every other COMn up to COM255
// leads to /dev/null, a device without line settings, and Wine knows no port
// beyond COM256. Wine keeps no serial port to one handle (a second opening of
// a held COMn succeeds there, as one of a character device of Linux), so a
// holder's refusal is shown with a file of the prefix that another process
// holds: Wine refuses that as Windows refuses a held port.

constexpr DWORD HolderTimeoutMs = 30000;

// A new empty file in the prefix's folder for temporary files, removed again
// at the end.
class TemporaryFile {
public:
    TemporaryFile() {
        wchar_t folder[MAX_PATH]{}, file[MAX_PATH]{};
        if (GetTempPathW(MAX_PATH, folder) != 0 && GetTempFileNameW(folder, L"kel", 0, file) != 0)
            path_ = file;
    }
    ~TemporaryFile() {
        if (!path_.empty()) DeleteFileW(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::wstring& path() const { return path_; }
    std::string name() const { return kelvor::win32::narrow(path_); }

private:
    std::wstring path_;
};

TEST(RefusalUnderWine, EachNameAsTheSystemAnswersIt) {
    using kelvor::OpenResult;
    TemporaryFile file;
    ASSERT_FALSE(file.path().empty()) << "no temporary file: error " << GetLastError();
    wchar_t windows[MAX_PATH]{};
    ASSERT_NE(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    struct Case {
        std::string name;
        OpenResult result;
    };
    const Case cases[] = {
        {"COM300", OpenResult::NotFound},  // beyond every port that Wine maps
        {"nosuch", OpenResult::NotFound},
        {"", OpenResult::NotFound},
        {"COM?", OpenResult::NotFound},
        {"COM1/2", OpenResult::NotFound},
        {"COM21", OpenResult::NotATerminal},                         // /dev/null
        {kelvor::win32::narrow(windows), OpenResult::NotATerminal},  // a folder
        {file.name(), OpenResult::NotATerminal},
    };
    for (const Case& c : cases) {
        Win32SerialPort port;
        EXPECT_EQ(port.open(c.name, ControllerPortParameters), c.result) << "'" << c.name << "'";
        EXPECT_FALSE(port.isOpen()) << "'" << c.name << "'";
    }
}

// The other process of AFileThatAnotherProcessHolds: holds the file, shared
// with no one, says so by the event EVENT-held, and lets it go on EVENT-release.
int holdUntilReleased(const wchar_t* path, const std::wstring& event) {
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 2;
    HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, (event + L"-held").c_str());
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, (event + L"-release").c_str());
    int code = 3;
    if (held != nullptr && release != nullptr && SetEvent(held))
        code = WaitForSingleObject(release, HolderTimeoutMs) == WAIT_OBJECT_0 ? 0 : 4;
    CloseHandle(file);
    return code;
}

TEST(RefusalUnderWine, AFileThatAnotherProcessHolds) {
    TemporaryFile file;
    ASSERT_FALSE(file.path().empty()) << "no temporary file: error " << GetLastError();
    const std::wstring event = L"kelvor-serial-test-" + std::to_wstring(GetCurrentProcessId());
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, (event + L"-held").c_str());
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, (event + L"-release").c_str());
    ASSERT_TRUE(held != nullptr && release != nullptr) << "no events: error " << GetLastError();

    wchar_t self[MAX_PATH]{};
    ASSERT_NE(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --hold \"" + file.path() + L"\" " + event;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION holder{};
    ASSERT_TRUE(
        CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &holder))
        << "cannot start the holder: error " << GetLastError();
    const HANDLE either[] = {held, holder.hProcess};
    const DWORD waited = WaitForMultipleObjects(2, either, FALSE, HolderTimeoutMs);
    DWORD code = 0;
    if (waited == WAIT_OBJECT_0 + 1) GetExitCodeProcess(holder.hProcess, &code);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << (waited == WAIT_OBJECT_0 + 1
                                             ? "the holder ended with exit code " + std::to_string(code)
                                             : std::string("the holder did not hold the file in time"));
    if (waited == WAIT_OBJECT_0) {
        Win32SerialPort port;
        EXPECT_EQ(port.open(file.name(), ControllerPortParameters), kelvor::OpenResult::HeldElsewhere);
        EXPECT_FALSE(port.isOpen());
    }

    SetEvent(release);
    EXPECT_EQ(WaitForSingleObject(holder.hProcess, HolderTimeoutMs), WAIT_OBJECT_0)
        << "the holder did not end";
    GetExitCodeProcess(holder.hProcess, &code);
    EXPECT_EQ(code, 0u) << "the holder's exit code";
    // Let go, the same file is no longer held: only a file, no port.
    Win32SerialPort port;
    EXPECT_EQ(port.open(file.name(), ControllerPortParameters), kelvor::OpenResult::NotATerminal);
    if (WaitForSingleObject(holder.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(holder.hProcess, 99);
    CloseHandle(holder.hThread);
    CloseHandle(holder.hProcess);
    CloseHandle(held);
    CloseHandle(release);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 4 && std::wstring(argv[1]) == L"--hold") return holdUntilReleased(argv[2], argv[3]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
