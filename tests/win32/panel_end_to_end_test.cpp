// SPDX-License-Identifier: GPL-3.0-or-later
// End to end: each test starts kelvor-panel.exe and works it from outside
// through the window system, as a user's tools would, and checks what it shows.
//
//   panel_end_to_end_tests PANEL_EXE [GoogleTest flags]
//
// The port openings are counted on the Linux side: the pseudo-terminals behind
// the twenty ports of the list, COM1 to COM20 of the test prefix, keep count
// of how often each is opened (tests/win32/pty_holder.py), so a test sees
// exactly how many reopenings a notification of the port list caused,
// whichever of them it opened.
// The fonts are read back in window_fonts_test.cpp, in the test's own process:
// a font handle means nothing in another process.
//
// Two tests are for the scripts that use them, and are not run by default:
// Hold.DISABLED_ForScreenshot and Port.DISABLED_PseudoTerminal (for
// port_mapping_test.py). Each announces the window as
// "READY <client x> <client y> <outer x> <outer y> <outer width> <outer height>"
// and waits for a line on standard input. Hold answers questions first, one
// line each, until a line that is none:
//   "text N" -> "TEXT N <gadget N's text, UTF-8>"
//   "rect N" -> "RECT N <x> <y> <width> <height>", gadget N in the client area
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/same_numbers.h"
#include "support/scenarios.h"
#include "win32/expected_win32.h"
#include "win32/own_windows.h"
#include "win32/real_input.h"
#include "win32/wide_text.h"

namespace {

namespace expected = kelvor::testing::win32;
using kelvor::testing::input::click;
using kelvor::testing::input::clickAt;
using kelvor::testing::input::pressKey;
using kelvor::testing::input::typeText;
using kelvor::testing::own::OtherWindow;
using kelvor::testing::own::pumpMessages;
using kelvor::win32::narrow;
using kelvor::win32::widen;

std::wstring panelExe;

// Gadget numbers as the panel's description gives them; the tests name the
// gadgets they work by these.
namespace g {
constexpr int ReadSettings = 110, WriteSettings = 111;
constexpr int StartPortionBox = 4, StartPortionUp = 112, StartPortionDown = 113;
constexpr int EconomizerOn = 6, EconomizerOff = 30, EconomizerDelayBox = 9, EconomizerStatus = 116;
constexpr int InjectorDelayBox = 27, InjectorDelayUp = 28;
constexpr int ActivationTemperatureBox = 15, ActivationTemperatureUp = 16;
constexpr int PedalReactionOn = 20, PedalReactionOff = 21, PedalReactionStatus = 50;
constexpr int PetrolSwitchLevelBox = 40, GasSwitchLevelBox = 46, GasSwitchLevelDown = 48;
constexpr int PortList = 91, PortStatus = 92, LinkStatus = 93;
}  // namespace g

// The message box's static text control: its identifier in every Windows
// message box.
constexpr int MessageBoxTextId = 0xFFFF;
// The low bits of a combo box's style that say which of the three kinds it is.
constexpr DWORD ComboKindMask = CBS_SIMPLE | CBS_DROPDOWN | CBS_DROPDOWNLIST;
// The last push button of the Tab cycle, before the port list.
constexpr int LastButtonOfTheCycle = 48;

constexpr DWORD StartTimeoutMs = 20000;
constexpr DWORD ReactionTimeoutMs = 8000;
constexpr DWORD ExitTimeoutMs = 15000;
// How long a test waits to be sure that something does not happen.
constexpr DWORD QuietMs = 300;
// How long the program's window stays in the foreground before a test takes
// the activation as settled.
constexpr ULONGLONG SettledMs = 500;

// The port list's whole height as the program makes it, its dropped-down
// list included (the closed list is the 20 pixels of its table row).
constexpr int PortListMadeHeight = 350;
// The text limit of a combo box's edit field that the program does not change.
constexpr LRESULT SystemDefaultTextLimit = 30000;

// Polls until the condition holds, up to the time-out; the program works
// asynchronously, so every check of a reaction waits for it.
bool waitUntil(const std::function<bool()>& condition, DWORD timeoutMs = ReactionTimeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (!condition()) {
        if (GetTickCount64() > end) return false;
        Sleep(20);
    }
    return true;
}

std::wstring textOf(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
        return L"<hung>";
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 5000, &copied);
    text.resize(copied);
    return text;
}

// A Linux path as Wine names it on its Z: drive.
std::wstring windowsPath(std::wstring path) {
    if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

std::wstring environment(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value != nullptr ? value : L"";
}

// Asks a helper of the rig (a process of the Linux side that watches files):
// `request`, which starts with a token of this process, goes into the file
// `question`, and the helper answers in the file `answer` with a line that
// starts with the same token. The rest of that line, or nothing when no
// answer comes.
std::optional<std::string> askTheRig(const std::wstring& question, const std::wstring& answer,
                                     const std::string& request) {
    const std::string token = request.substr(0, request.find(' '));
    {
        std::ofstream out(windowsPath(question).c_str(), std::ios::trunc);
        out << request;
        if (!out) return std::nullopt;
    }
    std::string rest;
    const bool answered = waitUntil([&] {
        std::ifstream in(windowsPath(answer).c_str());
        std::string got;
        std::getline(in, got);
        if (got != token && got.rfind(token + " ", 0) != 0) return false;
        rest = got.substr(std::min(got.size(), token.size() + 1));
        return true;
    });
    return answered ? std::optional<std::string>(rest) : std::nullopt;
}

std::string newToken() {
    static int requests = 0;
    return std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++requests);
}

// Waits until the holder of the pseudo-terminals has counted every opening
// made so far: their counts follow the openings a moment later, as the
// holder gets to them, and on a busy machine an opening that a test caused
// would otherwise be counted into its next step. A token of this process goes
// into KELVOR_PTY_DIR/sync, and the holder writes it into
// KELVOR_PTY_DIR/synced once everything before it is counted.
bool portCountsCaughtUp(const std::wstring& folder) {
    return askTheRig(folder + L"/sync", folder + L"/synced", newToken()).has_value();
}

// The window manager's state of the X window that Wine shows a window in
// (ICCCM's WM_STATE), as the rig's helper reads it from the X server
// (tests/win32/x_window_states.py); -1 when it cannot be read.
constexpr int WindowManagerNormal = 1, WindowManagerIconic = 3;
int windowManagerState(HWND w) {
    const std::wstring folder = environment(L"KELVOR_X_STATES_DIR");
    const auto xWindow = reinterpret_cast<ULONG_PTR>(GetPropW(w, L"__wine_x11_whole_window"));
    if (folder.empty() || xWindow == 0) return -1;
    const std::optional<std::string> state =
        askTheRig(folder + L"/request", folder + L"/answer", newToken() + " " + std::to_string(xWindow));
    if (!state || state->empty() || state->find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(*state);
}

// How often the pseudo-terminal behind each of COM1 to COMn, the ports of the
// list, has been opened so far; empty when that cannot be read.
std::vector<int> portOpens(int n) {
    const std::wstring folder = environment(L"KELVOR_PTY_DIR");
    if (folder.empty() || !portCountsCaughtUp(folder)) return {};
    std::vector<int> counts;
    for (int k = 1; k <= n; ++k) {
        std::ifstream in(windowsPath(folder + L"/pty-" + std::to_wstring(k) + L".opens").c_str());
        int count = -1;
        in >> count;
        if (count < 0) return {};
        counts.push_back(count);
    }
    return counts;
}

// The same for COMk alone; -1 when it cannot be read.
int opensOfPort(int k) {
    const std::vector<int> counts = portOpens(k);
    return counts.empty() ? -1 : counts.back();
}

// The same for all the ports of the list together.
int listedPortOpens() {
    const std::vector<int> counts = portOpens(expected::PortCount);
    if (counts.empty()) return -1;
    int total = 0;
    for (int count : counts) total += count;
    return total;
}

// The port status line after an opening of the port `name`, that succeeded
// or failed.
std::wstring openedText(const std::wstring& name) {
    return widen(kelvor::testing::expectedPortOpenedText(narrow(name)));
}
std::wstring failedText(const std::wstring& name) {
    return widen(kelvor::testing::expectedPortFailedText(narrow(name)));
}

// Puts the text on the clipboard, as a user's copy does.
bool setClipboardText(const std::wstring& text) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    if (memory == nullptr) return false;
    std::wmemcpy(static_cast<wchar_t*>(GlobalLock(memory)), text.c_str(), text.size() + 1);
    GlobalUnlock(memory);
    if (!OpenClipboard(nullptr)) {
        GlobalFree(memory);
        return false;
    }
    EmptyClipboard();
    const bool set = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    if (!set) GlobalFree(memory);
    CloseClipboard();
    return set;
}

BOOL CALLBACK findDroppedList(HWND w, LPARAM result) {
    wchar_t name[32]{};
    GetClassNameW(w, name, 32);
    if (std::wcscmp(name, L"ComboLBox") != 0 || !IsWindowVisible(w)) return TRUE;
    *reinterpret_cast<HWND*>(result) = w;
    return FALSE;
}

// The top-level windows of one process, each as "[class 'text' shown]".
struct WindowsOfProcess {
    DWORD process;
    std::string list;
};

BOOL CALLBACK listWindowOfProcess(HWND w, LPARAM result) {
    auto& found = *reinterpret_cast<WindowsOfProcess*>(result);
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner != found.process) return TRUE;
    wchar_t name[64]{};
    GetClassNameW(w, name, 64);
    found.list += " [" + narrow(name) + " '" + narrow(textOf(w)) + "'" +
                  (IsWindowVisible(w) ? " shown" : " hidden") + "]";
    return TRUE;
}

RECT rectInClient(HWND parent, HWND child);
std::wstring classOf(HWND window);

// The fixture: the program started for the test and found by its window
// class and caption; at the end it is closed with a close request if the test
// left it running, and must end with exit code 0.
class Panel : public ::testing::Test {
protected:
    void SetUp() override {
        std::wstring command = L"\"" + panelExe + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        // Under a loaded Wine a start can fail while the previous test's
        // program is still being taken down; a few tries, a moment apart,
        // before that counts as a failure.
        DWORD error = 0;
        bool started = false;
        for (int attempt = 0; attempt < 5 && !started; ++attempt) {
            if (attempt > 0) Sleep(500);
            started = CreateProcessW(panelExe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                     nullptr, &startup, &process_) != 0;
            if (!started) {
                error = GetLastError();
                std::fprintf(stderr, "starting the program failed (error %lu), try %d of 5\n", error,
                             attempt + 1);
            }
        }
        ASSERT_TRUE(started) << "cannot start " << narrow(panelExe) << ": error " << error;
        const DWORD startedAt = GetTickCount();
        waitUntil(
            [&] {
                window = FindWindowW(expected::MainWindowClass, expected::Caption.c_str());
                return window != nullptr || !running();
            },
            StartTimeoutMs);
        ASSERT_NE(window, nullptr) << "MainWindow not found by its class and caption after "
                                   << GetTickCount() - startedAt << " ms; " << startState();
        // Start-up is over when the last gadget is there and the first port
        // opening has written the status line; then the program waits.
        ASSERT_TRUE(
            waitUntil([&] { return gadget(g::LinkStatus) && !text(g::PortStatus).empty(); }, StartTimeoutMs))
            << "start-up did not finish";
        WaitForInputIdle(process_.hProcess, 5000);
        thread_ = GetWindowThreadProcessId(window, nullptr);
    }

    void TearDown() override {
        if (process_.hProcess == nullptr) return;
        if (running()) {
            PostMessageW(window, WM_CLOSE, 0, 0);
            expectExit("a close request at the end of the test");
        }
        if (running()) {
            ADD_FAILURE() << "the program was still running at the end of the test; ending it";
            TerminateProcess(process_.hProcess, 99);
        }
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }

    HWND gadget(int number) const { return GetDlgItem(window, number); }
    std::wstring text(int number) const {
        HWND w = gadget(number);
        return w ? textOf(w) : L"<no gadget>";
    }
    ::testing::AssertionResult shows(int number, const std::wstring& wanted,
                                     DWORD timeoutMs = ReactionTimeoutMs) const {
        if (waitUntil([&] { return text(number) == wanted; }, timeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "gadget " << number << " shows '" << narrow(text(number))
                                             << "', expected '" << narrow(wanted) << "'";
    }
    // The gadget that has the keyboard focus in the program, by number; 0 for
    // none. The port list's edit field counts as the port list.
    int focusedGadget() const {
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        if (!GetGUIThreadInfo(thread_, &info) || info.hwndFocus == nullptr) return 0;
        HWND focus = info.hwndFocus;
        if (GetParent(focus) != window) focus = GetParent(focus);
        return focus != nullptr && GetParent(focus) == window ? GetDlgCtrlID(focus) : 0;
    }
    ::testing::AssertionResult focusMovesTo(int number, const char* after) const {
        if (waitUntil([&] { return focusedGadget() == number; }, 3000)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "after " << after << " the focus is at " << focusedGadget() << ", expected " << number;
    }

    // Waits until the program has handled everything sent to it so far, the
    // passes of the gadget events it raised included: a message sent to the
    // window is handled only when the loop waits again.
    void settle() const {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
        Sleep(50);
        SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
    }

    // Runs `action` and checks that it led to exactly `reopenings` openings of
    // the ports of the list, and that `port` (COM1, the port the panel holds
    // from start-up on, unless said) is open at the end.
    void expectReopenings(int reopenings, const char* what, const std::function<void()>& action,
                          const std::wstring& port = expected::StartPort) {
        settle();
        const int before = listedPortOpens();
        ASSERT_GE(before, 0) << "the openings of the ports cannot be counted";
        action();
        settle();
        if (reopenings > 0) waitUntil([&] { return listedPortOpens() >= before + reopenings; }, 3000);
        Sleep(QuietMs);
        settle();
        EXPECT_EQ(listedPortOpens() - before, reopenings) << what;
        EXPECT_TRUE(shows(g::PortStatus, openedText(port))) << what;
    }

    // Makes the program's window the one that takes keyboard input. Wine's X
    // driver hands out the activation again when late focus events of the X
    // server arrive (for a window just destroyed, say), so the window must
    // stay in the foreground for a moment before input is sent to it.
    void activate() const {
        for (int attempt = 0; attempt < 5; ++attempt) {
            SetForegroundWindow(window);
            if (settledInTheForeground(3000)) return;
        }
    }
    // The program's window in the foreground without a break for SettledMs,
    // within a deadline. A restored window, for one, loses the activation for
    // a moment and gets it back a few hundred milliseconds after its restoring,
    // as the window manager's focus events reach Wine.
    // When it does not settle, says what had the foreground meanwhile.
    ::testing::AssertionResult settledInTheForeground(DWORD timeoutMs = ReactionTimeoutMs) const {
        const ULONGLONG end = GetTickCount64() + timeoutMs;
        ULONGLONG since = 0;
        HWND last = GetForegroundWindow();
        int changes = 0;
        while (GetTickCount64() < end) {
            HWND now = GetForegroundWindow();
            if (now != last) {
                ++changes;
                last = now;
            }
            if (now != window)
                since = 0;
            else if (since == 0)
                since = GetTickCount64();
            else if (GetTickCount64() - since >= SettledMs)
                return ::testing::AssertionSuccess();
            Sleep(5);
        }
        return ::testing::AssertionFailure()
               << "MainWindow was not " << SettledMs << " ms in the foreground without a break within "
               << timeoutMs << " ms; the foreground changed " << changes << " times, last to "
               << describeWindow(last) << "; MainWindow is "
               << (IsIconic(window) ? "minimised" : "not minimised") << " and "
               << (IsWindowVisible(window) ? "shown" : "hidden");
    }
    std::string describeWindow(HWND w) const {
        if (w == nullptr) return "no window";
        if (w == window) return "MainWindow";
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        return "[" + narrow(classOf(w)) + " '" + narrow(textOf(w)) + "' of " +
               (owner == process_.dwProcessId ? std::string("the program")
                                              : "process " + std::to_string(owner)) +
               "]";
    }

    // Waits for the program to end and checks its exit code.
    void expectExit(const char* how) {
        ASSERT_EQ(WaitForSingleObject(process_.hProcess, ExitTimeoutMs), WAIT_OBJECT_0)
            << "the program did not end after " << how;
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        EXPECT_EQ(code, 0u) << "exit code after " << how;
    }
    bool waitExit(DWORD timeoutMs) const {
        return WaitForSingleObject(process_.hProcess, timeoutMs) == WAIT_OBJECT_0;
    }
    bool running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

    // What became of a program whose window did not come: ended (and how), or
    // running with the top-level windows it has, if any.
    std::string startState() const {
        if (!running()) {
            DWORD code = 0;
            GetExitCodeProcess(process_.hProcess, &code);
            char line[64];
            std::snprintf(line, sizeof(line), "the program ended with exit code %lu (0x%08lx)", code, code);
            return line;
        }
        WindowsOfProcess found{process_.dwProcessId, {}};
        EnumWindows(listWindowOfProcess, reinterpret_cast<LPARAM>(&found));
        return "the program is running with " +
               (found.list.empty() ? std::string("no window") : "windows" + found.list);
    }

    // The data-error box of the panel's process once it is shown, or null
    // when none comes.
    HWND waitForDataErrorBox() const {
        HWND box = nullptr;
        waitUntil([&] {
            box = FindWindowW(L"#32770", expected::DataErrorTitle.c_str());
            DWORD owner = 0;
            if (box != nullptr) GetWindowThreadProcessId(box, &owner);
            return box != nullptr && owner == process_.dwProcessId && IsWindowVisible(box);
        });
        return box;
    }
    // The box dismissed by its OK button, and MainWindow taking input again.
    ::testing::AssertionResult dismiss(HWND box) const {
        click(GetDlgItem(box, IDOK));
        if (!waitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }))
            return ::testing::AssertionFailure() << "the box was not dismissed by its OK button";
        if (!waitUntil([&] { return IsWindowEnabled(window) != FALSE; }))
            return ::testing::AssertionFailure() << "MainWindow stays disabled after the box";
        return ::testing::AssertionSuccess();
    }

    // Tells the one who runs the test where the window is, and waits for a
    // line on standard input.
    // The client area's origin and the outer rectangle, on one line.
    void announce() const {
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        RECT outer{};
        GetWindowRect(window, &outer);
        std::printf("READY %ld %ld %ld %ld %ld %ld\n", origin.x, origin.y, outer.left, outer.top,
                    outer.right - outer.left, outer.bottom - outer.top);
        std::fflush(stdout);
    }

    void announceAndWait() const {
        announce();
        char line[64];
        DWORD got = 0;
        ReadFile(GetStdHandle(STD_INPUT_HANDLE), line, sizeof(line), &got, nullptr);
    }

    // Announces the window as announceAndWait() does, then answers the
    // questions that come on standard input until a line that is none.
    void announceAndAnswer() const {
        announce();
        std::string pending;
        for (;;) {
            const std::size_t end = pending.find('\n');
            if (end == std::string::npos) {
                char chunk[256];
                DWORD got = 0;
                if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), chunk, sizeof(chunk), &got, nullptr) ||
                    got == 0)
                    return;
                pending.append(chunk, got);
                continue;
            }
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            char question[8]{};
            int number = 0;
            if (std::sscanf(line.c_str(), "%7s %d", question, &number) != 2) return;
            HWND w = gadget(number);
            if (std::string(question) == "text") {
                std::printf("TEXT %d %s\n", number, w ? narrow(textOf(w)).c_str() : "");
            } else if (std::string(question) == "rect") {
                const RECT r = w ? rectInClient(window, w) : RECT{};
                std::printf("RECT %d %ld %ld %ld %ld\n", number, r.left, r.top, r.right - r.left,
                            r.bottom - r.top);
            } else {
                return;
            }
            std::fflush(stdout);
        }
    }

    // Selects all of the port list's text and types a name in its place (the
    // empty name deletes it).
    void typePortName(const std::wstring& name) const {
        RECT r{};
        GetWindowRect(gadget(g::PortList), &r);
        clickAt({r.left + 15, (r.top + r.bottom) / 2});
        pressKey(VK_END);
        pressKey(VK_HOME, {VK_SHIFT});
        if (name.empty())
            pressKey(VK_DELETE);
        else
            typeText(name);
    }

    // The port list's dropped-down list while it is shown: a window of the
    // program's thread of the class ComboLBox.
    HWND droppedList() const {
        HWND found = nullptr;
        EnumThreadWindows(thread_, findDroppedList, reinterpret_cast<LPARAM>(&found));
        return found;
    }

    // Gives the gadget the focus by a click, as a user does: on a button, or
    // into the port list's edit field.
    void focusByClick(int number) const {
        RECT r{};
        GetWindowRect(gadget(number), &r);
        if (number == g::PortList)
            clickAt({r.left + 15, (r.top + r.bottom) / 2});
        else
            click(gadget(number));
    }

    // Minimised and restored as by a click on the minimise box and on the
    // window's place in a task bar: the system commands that they send.
    // Each is over once the window manager has done its part too: Wine asks
    // the manager to iconify or restore the window, which does so a moment
    // later, and a window that Wine has restored meanwhile is minimised again
    // when Wine learns that the manager has iconified it. So each waits until
    // the manager has the window in the state asked for, and the program has
    // taken the news.
    ::testing::AssertionResult minimise() const {
        PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        if (!waitUntil([&] { return IsIconic(window) != FALSE; }))
            return ::testing::AssertionFailure() << "not minimised";
        return managerHas(WindowManagerIconic, "iconified");
    }
    ::testing::AssertionResult restore() const {
        PostMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
        if (!waitUntil([&] { return IsIconic(window) == FALSE; }))
            return ::testing::AssertionFailure() << "not restored";
        return managerHas(WindowManagerNormal, "restored");
    }
    ::testing::AssertionResult managerHas(int state, const char* what) const {
        int last = -1;
        if (!waitUntil([&] { return (last = windowManagerState(window)) == state; }))
            return ::testing::AssertionFailure()
                   << "the window manager has not " << what << " the window (its WM_STATE is " << last << ")";
        settle();
        return ::testing::AssertionSuccess();
    }

    // A quit message for the program's thread, as another program or the
    // system may post it.
    void postQuit() const { PostThreadMessageW(thread_, WM_QUIT, 0, 0); }

    HWND window = nullptr;

private:
    PROCESS_INFORMATION process_{};
    DWORD thread_ = 0;
};

kelvor::testing::win32::Kind kindOf(const std::wstring& className, DWORD exStyle) {
    if (className == L"Button") return expected::Kind::Button;
    if (className == L"ComboBox") return expected::Kind::PortList;
    return (exStyle & WS_EX_CLIENTEDGE) != 0 ? expected::Kind::Bordered : expected::Kind::Text;
}

std::wstring classOf(HWND window) {
    wchar_t name[64]{};
    GetClassNameW(window, name, 64);
    return name;
}

RECT rectInClient(HWND parent, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// ---------------------------------------------------------------------------

using Layout = Panel;

TEST_F(Layout, WindowAndGadgetsInCreationOrder) {
    RECT outer{};
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.left, expected::OuterX);
    EXPECT_EQ(outer.top, expected::OuterY);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, expected::ClientWidth);
    EXPECT_EQ(client.bottom, expected::ClientHeight);
    const auto mainStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    EXPECT_EQ(mainStyle & WS_OVERLAPPEDWINDOW, static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
    EXPECT_TRUE(IsWindowVisible(window));

    // The children from the bottom of the sibling order up: each new gadget
    // is placed below those created before it, so this is the creation order.
    std::vector<HWND> children;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    std::vector<int> numbers;
    for (HWND child : children) numbers.push_back(GetDlgCtrlID(child));
    std::vector<int> expectedNumbers;
    for (const expected::ExpectedGadget& e : expected::ExpectedGadgets) expectedNumbers.push_back(e.number);
    ASSERT_TRUE(kelvor::testing::sameNumbers(numbers, expectedNumbers)) << "MainWindow's child windows";

    for (std::size_t i = 0; i < children.size(); ++i) {
        const expected::ExpectedGadget& e = expected::ExpectedGadgets[i];
        HWND w = children[i];
        SCOPED_TRACE("gadget #" + std::to_string(e.order) + ", number " + std::to_string(e.number));
        ASSERT_EQ(GetDlgCtrlID(w), e.number) << "out of creation order";
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(w, GWL_STYLE));
        const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(w, GWL_EXSTYLE));
        const DWORD common = WS_CHILD | WS_VISIBLE | WS_GROUP;
        EXPECT_EQ(style & common, common);
        EXPECT_EQ(style & WS_CLIPSIBLINGS, 0u);
        EXPECT_EQ(kindOf(classOf(w), exStyle), e.kind) << "class " << narrow(classOf(w));
        switch (e.kind) {
            case expected::Kind::Text:
            case expected::Kind::Bordered:
                EXPECT_EQ(classOf(w), L"Static");
                // Left-aligned on one line, cut off at the box's edge
                // rather than broken onto a line below it.
                EXPECT_EQ(style & SS_TYPEMASK, static_cast<DWORD>(SS_LEFTNOWORDWRAP));
                EXPECT_EQ(style & (SS_NOTIFY | WS_TABSTOP), 0u) << "notifies or is a tab stop";
                break;
            case expected::Kind::Button:
                EXPECT_EQ(style & BS_TYPEMASK, static_cast<DWORD>(BS_DEFPUSHBUTTON));
                EXPECT_NE(style & WS_TABSTOP, 0u);
                EXPECT_EQ(exStyle & WS_EX_CLIENTEDGE, 0u);
                break;
            case expected::Kind::PortList:
                EXPECT_EQ(style & ComboKindMask, static_cast<DWORD>(CBS_DROPDOWN));
                // WS_BORDER and WS_VSCROLL are the combo box's to hand on to
                // its parts; the window keeps the combo box styles.
                EXPECT_NE(style & CBS_AUTOHSCROLL, 0u);
                EXPECT_EQ(style & CBS_SORT, 0u);
                break;
        }
        const RECT r = rectInClient(window, w);
        EXPECT_EQ(r.left, e.rect.x);
        EXPECT_EQ(r.top, e.rect.y);
        EXPECT_EQ(r.right - r.left, e.rect.width);
        EXPECT_EQ(r.bottom - r.top, e.rect.height);
        if (e.number != g::PortList && e.number != g::PortStatus) {
            EXPECT_EQ(narrow(textOf(w)), e.text);
        }
    }

    // The port list holds COM1 to COM20 in order with COM1 chosen; COM1 leads
    // to a pseudo-terminal in the test prefix, so the first opening succeeded.
    HWND portList = gadget(g::PortList);
    ASSERT_EQ(SendMessageW(portList, CB_GETCOUNT, 0, 0), expected::PortCount);
    for (int i = 0; i < expected::PortCount; ++i) {
        wchar_t item[16]{};
        SendMessageW(portList, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
        EXPECT_EQ(std::wstring(item), L"COM" + std::to_wstring(i + 1));
    }
    EXPECT_EQ(SendMessageW(portList, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(text(g::PortList), expected::StartPort);
    EXPECT_EQ(text(g::PortStatus), expected::PortOpenedText);
    PostMessageW(window, WM_CLOSE, 0, 0);
    expectExit("WM_CLOSE");
}

// ---------------------------------------------------------------------------

using Buttons = Panel;

TEST_F(Buttons, MouseClicksStepAndSwitch) {
    click(gadget(g::StartPortionUp));
    EXPECT_TRUE(shows(g::StartPortionBox, L" 0.2"));
    click(gadget(g::StartPortionDown), 2);  // a double click is two presses
    EXPECT_TRUE(shows(g::StartPortionBox, L"  ---"));
    click(gadget(g::StartPortionBox));  // a text raises nothing
    click(gadget(g::ActivationTemperatureUp), 2);
    EXPECT_TRUE(shows(g::ActivationTemperatureBox, L"   2"));
    EXPECT_EQ(text(g::StartPortionBox), L"  ---") << "clicking the value box changed it";

    click(gadget(g::EconomizerOff));
    EXPECT_TRUE(shows(g::EconomizerStatus, L"Экономайзер выключен"));
    EXPECT_TRUE(shows(g::EconomizerDelayBox, L"  ---"));
    click(gadget(g::EconomizerOn));
    EXPECT_TRUE(shows(g::EconomizerStatus, L" Экономайзер включен"));
    EXPECT_TRUE(shows(g::EconomizerDelayBox, L" 0.35"));
    click(gadget(g::PedalReactionOff));
    EXPECT_TRUE(shows(g::PedalReactionStatus, L" Реакция на педаль отключена"));
    EXPECT_TRUE(shows(g::PetrolSwitchLevelBox, L"  ---"));
    EXPECT_TRUE(shows(g::GasSwitchLevelBox, L"  ---"));
    click(gadget(g::PedalReactionOn));
    EXPECT_TRUE(shows(g::PedalReactionStatus, L"        Педаль задействована"));
    EXPECT_TRUE(shows(g::PetrolSwitchLevelBox, L"  40"));
    EXPECT_TRUE(shows(g::GasSwitchLevelBox, L"  30"));
}

TEST_F(Buttons, SpacePressesTheFocusedButtonAndEnterNone) {
    click(gadget(g::GasSwitchLevelDown));
    EXPECT_TRUE(shows(g::GasSwitchLevelBox, L"  25"));
    pressKey(VK_RETURN);
    pressKey(VK_SPACE);
    EXPECT_TRUE(shows(g::GasSwitchLevelBox, L"  20"));
    Sleep(QuietMs);
    settle();
    EXPECT_EQ(text(g::GasSwitchLevelBox), L"  20") << "Enter pressed a button";
}

// ---------------------------------------------------------------------------

using DataErrorBox = Panel;

TEST_F(DataErrorBox, ModalToMainWindow) {
    for (int command : {g::ReadSettings, g::WriteSettings}) {
        SCOPED_TRACE("button " + std::to_string(command));
        click(gadget(command));
        HWND box = waitForDataErrorBox();
        ASSERT_NE(box, nullptr) << "no data-error box";
        EXPECT_EQ(textOf(GetDlgItem(box, MessageBoxTextId)), expected::DataErrorText);
        EXPECT_TRUE(GetDlgItem(box, IDOK) != nullptr && GetDlgItem(box, IDCANCEL) == nullptr)
            << "the box is not OK only";
        EXPECT_FALSE(IsWindowEnabled(window)) << "MainWindow is enabled while the box is shown";
        click(gadget(g::StartPortionUp));  // must not reach the panel
        ASSERT_TRUE(dismiss(box));
    }
    // The pass went on after the box, and no press reached the panel while
    // the box was shown.
    click(gadget(g::InjectorDelayUp));
    EXPECT_TRUE(shows(g::InjectorDelayBox, L" 0.10"));
    EXPECT_EQ(text(g::StartPortionBox), L" 0.1");
}

// A command raised while another program's window is in the foreground (here
// the test's own, as a button's click message can arrive): the box still
// comes, MainWindow takes no input while it is shown, and works again after.
TEST_F(DataErrorBox, ShownWhenMainWindowIsNotInTheForeground) {
    OtherWindow other;
    other.activate();
    ASSERT_NE(GetForegroundWindow(), window);
    PostMessageW(gadget(g::WriteSettings), BM_CLICK, 0, 0);
    HWND box = nullptr;
    waitUntil([&] {
        pumpMessages();
        box = waitForDataErrorBox();
        return box != nullptr;
    });
    ASSERT_NE(box, nullptr) << "no data-error box";
    EXPECT_EQ(textOf(GetDlgItem(box, MessageBoxTextId)), expected::DataErrorText);
    EXPECT_FALSE(IsWindowEnabled(window)) << "MainWindow is enabled while the box is shown";
    SetForegroundWindow(box);
    ASSERT_TRUE(dismiss(box));
    activate();
    click(gadget(g::StartPortionUp));
    EXPECT_TRUE(shows(g::StartPortionBox, L" 0.2"));
}

// ---------------------------------------------------------------------------

using Close = Panel;

// A close request only asks: while a pass is held by the data-error box, the
// window stays, whole and visible, with the box over it; the program ends
// when the pass has ended, with exit code 0.
TEST_F(Close, ARequestDuringAPassLeavesTheWindowUntilThePassEnds) {
    click(gadget(g::ReadSettings));
    HWND box = waitForDataErrorBox();
    ASSERT_NE(box, nullptr);
    PostMessageW(window, WM_CLOSE, 0, 0);
    Sleep(QuietMs * 2);
    EXPECT_TRUE(IsWindow(window) && IsWindowVisible(window)) << "the window went on a close request";
    EXPECT_NE(gadget(g::LinkStatus), nullptr) << "the gadgets went on a close request";
    EXPECT_TRUE(IsWindow(box) && IsWindowVisible(box)) << "the box went on a close request";
    EXPECT_TRUE(running());
    click(GetDlgItem(box, IDOK));
    expectExit("a close request while the box was shown");
}

// The thread told to quit: the program ends as on a close request, with
// exit code 0, instead of waiting for messages that can no longer come.
TEST_F(Close, AQuitMessageEndsItAsACloseRequest) {
    postQuit();
    expectExit("WM_QUIT");
}

TEST_F(Close, BySystemMenu) {
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    expectExit("Close in the system menu");
}

// Alt+F4 closes the window that is in the foreground when the keys arrive.
// Should the activation have moved away meanwhile (see activate), the keys
// went to another window: that is the rig's trouble, said, and the program
// activated and the keys sent again, up to three times. Keys that the
// program's window had in the foreground throughout are its verdict.
TEST_F(Close, ByAltF4) {
    for (int attempt = 1;; ++attempt) {
        activate();
        const bool before = GetForegroundWindow() == window;
        pressKey(VK_F4, {VK_MENU});
        if (waitExit(5000) || attempt == 3) break;
        if (before && GetForegroundWindow() == window) break;
        std::printf("Alt+F4 (attempt %d) went to another window: the panel's was not in the foreground\n",
                    attempt);
    }
    expectExit("Alt+F4");
}

// ---------------------------------------------------------------------------

using Keyboard = Panel;

TEST_F(Keyboard, TabCycleBothWays) {
    activate();
    HWND first = gadget(expected::TabCycle.front());
    const auto cues = [&](HWND w) { return SendMessageW(w, WM_QUERYUISTATE, 0, 0); };
    // Where the system is set to show keyboard cues always, there is nothing to hide.
    BOOL cuesAlways = FALSE;
    SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &cuesAlways, 0);
    if (cuesAlways) std::printf("the system always shows keyboard cues; their hiding is not checked\n");
    EXPECT_TRUE(cuesAlways || (cues(first) & UISF_HIDEFOCUS) != 0) << "focus cues shown before the keyboard";
    EXPECT_EQ(focusedGadget(), 0) << "a gadget has the focus at start";

    for (std::size_t i = 0; i <= expected::TabCycle.size(); ++i) {
        pressKey(VK_TAB);
        EXPECT_TRUE(focusMovesTo(expected::TabCycle[i % expected::TabCycle.size()],
                                 ("Tab " + std::to_string(i + 1)).c_str()));
    }
    EXPECT_TRUE(cuesAlways || (cues(first) & UISF_HIDEFOCUS) == 0) << "focus cues still hidden after Tab";
    pressKey(VK_TAB, {VK_SHIFT});
    EXPECT_TRUE(focusMovesTo(g::PortList, "Shift+Tab from 110"));
    pressKey(VK_TAB, {VK_SHIFT});
    EXPECT_TRUE(focusMovesTo(LastButtonOfTheCycle, "Shift+Tab from the port list"));
    pressKey(VK_TAB, {VK_CONTROL});  // Tab with Ctrl moves nothing
    Sleep(QuietMs);
    EXPECT_EQ(focusedGadget(), LastButtonOfTheCycle) << "Ctrl+Tab moved the focus";
}

// With no gadget focused, Shift+Tab goes to the last tab stop, the port list.
TEST_F(Keyboard, ShiftTabFromNowhereGoesToThePortList) {
    activate();
    ASSERT_EQ(focusedGadget(), 0) << "a gadget has the focus at start";
    pressKey(VK_TAB, {VK_SHIFT});
    EXPECT_TRUE(focusMovesTo(g::PortList, "Shift+Tab from no gadget"));
}

// Another window takes the activation; coming back restores the focus. A
// button that has the focus raises nothing on the way (the port list, which
// does, is in PortList.UserActionsReopenOncePerNotification).
TEST_F(Keyboard, FocusComesBackAfterDeactivation) {
    activate();
    focusByClick(g::EconomizerOff);
    ASSERT_TRUE(focusMovesTo(g::EconomizerOff, "a click"));
    OtherWindow other;
    expectReopenings(0, "another window's activation", [&] { other.activate(); });
    EXPECT_TRUE(focusMovesTo(0, "another window's activation"));
    expectReopenings(0, "the panel's activation", [&] { activate(); });
    EXPECT_TRUE(focusMovesTo(g::EconomizerOff, "the panel's activation"));
}

// Minimised, the window keeps no focus; restored, the focus is back where it
// was. The port list tells of both: it loses the focus when the window is
// minimised and gets it back when it is restored, one reopening each; a
// button raises nothing. Restored in the two ways a user does it: by the
// restore command alone, and as a click on the window's place in a task bar
// does it, activated while still minimised and then restored.
//
// The program gives the focus back on restoring in two ways: when it is
// activated with its size back, and once the restoring is over (for Windows,
// which activates a window that it restores while it is still minimised,
// and then gives MainWindow itself the focus). This test cannot tell the two
// apart: under Wine with a window manager every restoring ends with a further
// activation of the window once its size is back, also after an activation
// while it was minimised, and either way alone gives the focus back there.
// Without both the test fails, as it does without the hand-back on
// activation after another window's (Keyboard.FocusComesBackAfterDeactivation).
TEST_F(Keyboard, FocusComesBackAfterMinimiseAndRestore) {
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"the restore command", [&] { ASSERT_TRUE(restore()); }},
        {"an activation while minimised, then the restore command",
         [&] {
             SetForegroundWindow(window);
             ASSERT_TRUE(waitUntil([&] { return GetForegroundWindow() == window; }, 3000));
             ASSERT_TRUE(restore());
         }},
    };
    for (const auto& [way, restoreBy] : ways) {
        for (const auto& [gadgetNumber, reopenings] :
             {std::pair{g::EconomizerOff, 0}, std::pair{g::PortList, 1}}) {
            SCOPED_TRACE(std::string(way) + ", focus on gadget " + std::to_string(gadgetNumber));
            activate();
            focusByClick(gadgetNumber);
            ASSERT_TRUE(focusMovesTo(gadgetNumber, "a click"));
            expectReopenings(reopenings, "minimising", [&] { ASSERT_TRUE(minimise()); });
            EXPECT_TRUE(focusMovesTo(0, "minimising"));
            expectReopenings(reopenings, "restoring", restoreBy);
            // Read once the activation has settled: the system may move the
            // focus to MainWindow itself a moment after the restoring.
            EXPECT_TRUE(settledInTheForeground()) << "the restored window does not stay in the foreground";
            EXPECT_TRUE(focusMovesTo(gadgetNumber, "restoring"));
            EXPECT_EQ(GetForegroundWindow(), window) << "the restored window is not in the foreground";
        }
    }
    // The keyboard works on the gadget that has the focus again, once the
    // activation has settled (a key sent as the restored window loses and
    // regains the activation would reach the button between a loss and a gain
    // of the focus, which a push with Space does not survive).
    focusByClick(g::StartPortionUp);
    ASSERT_TRUE(focusMovesTo(g::StartPortionUp, "a click"));
    ASSERT_TRUE(shows(g::StartPortionBox, L" 0.2"));
    ASSERT_TRUE(minimise());
    ASSERT_TRUE(restore());
    ASSERT_TRUE(settledInTheForeground()) << "the restored window does not stay in the foreground";
    ASSERT_TRUE(focusMovesTo(g::StartPortionUp, "restoring"));
    pressKey(VK_SPACE);
    EXPECT_TRUE(shows(g::StartPortionBox, L" 0.3"));
}

// Once the window is restored it is no longer minimised for the program
// either: each later activation gives the focus back as before.
TEST_F(Keyboard, FocusComesBackOnEveryActivationAfterARestore) {
    activate();
    focusByClick(g::EconomizerOff);
    ASSERT_TRUE(focusMovesTo(g::EconomizerOff, "a click"));
    ASSERT_TRUE(minimise());
    ASSERT_TRUE(restore());
    ASSERT_TRUE(settledInTheForeground()) << "the restored window does not stay in the foreground";
    ASSERT_TRUE(focusMovesTo(g::EconomizerOff, "restoring"));
    OtherWindow other;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("activation " + std::to_string(round) + " after the restoring");
        other.activate();
        EXPECT_TRUE(focusMovesTo(0, "another window's activation"));
        activate();
        EXPECT_TRUE(focusMovesTo(g::EconomizerOff, "the panel's activation"));
    }
}

// ---------------------------------------------------------------------------

using PortList = Panel;

// The four notifications, as the port list sends them to MainWindow: one
// reopening each.
TEST_F(PortList, EachOfItsFourNotificationsReopensOnce) {
    HWND portList = gadget(g::PortList);
    for (const auto& [code, name] : {std::pair{CBN_SELCHANGE, "CBN_SELCHANGE"},
                                     {CBN_EDITCHANGE, "CBN_EDITCHANGE"},
                                     {CBN_SETFOCUS, "CBN_SETFOCUS"},
                                     {CBN_KILLFOCUS, "CBN_KILLFOCUS"}}) {
        expectReopenings(1, name, [&] {
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(g::PortList, code),
                         reinterpret_cast<LPARAM>(portList));
        });
    }
}

TEST_F(PortList, NoOtherNotificationReopens) {
    HWND portList = gadget(g::PortList);
    for (const auto& [code, name] : {std::pair{CBN_DROPDOWN, "CBN_DROPDOWN"},
                                     {CBN_CLOSEUP, "CBN_CLOSEUP"},
                                     {CBN_EDITUPDATE, "CBN_EDITUPDATE"},
                                     {CBN_DBLCLK, "CBN_DBLCLK"},
                                     {CBN_SELENDOK, "CBN_SELENDOK"},
                                     {CBN_SELENDCANCEL, "CBN_SELENDCANCEL"},
                                     {CBN_ERRSPACE, "CBN_ERRSPACE"}}) {
        expectReopenings(0, name, [&] {
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(g::PortList, code),
                         reinterpret_cast<LPARAM>(portList));
        });
    }
}

// What a user does with the port list, and the reopenings each action leads
// to: one for each of the four notifications it causes, none for dropping the
// list down or closing it.
TEST_F(PortList, UserActionsReopenOncePerNotification) {
    activate();
    const auto tabTo = [&](int number) {
        for (std::size_t i = 0; i < expected::TabCycle.size() && focusedGadget() != number; ++i) {
            pressKey(VK_TAB);
            settle();
        }
    };
    // Tab into the port list: focus gained.
    tabTo(LastButtonOfTheCycle);
    expectReopenings(1, "Tab into the port list", [&] { pressKey(VK_TAB); });
    ASSERT_EQ(focusedGadget(), g::PortList);
    // Dropping the list down and closing it again: nothing.
    expectReopenings(0, "F4 dropping the list down", [&] { pressKey(VK_F4); });
    expectReopenings(0, "Escape closing the list", [&] { pressKey(VK_ESCAPE); });
    // Arrow keys in the closed list: one selection change each, then back.
    expectReopenings(1, "Down in the closed list", [&] { pressKey(VK_DOWN); }, L"COM2");
    expectReopenings(1, "Up in the closed list", [&] { pressKey(VK_UP); });
    // Arrow keys and Page Down and Page Up in the open list; Enter then closes
    // it with no change. All twenty names are on the list's one page (see
    // PortList.DropsDownToShowAllTwentyNames), so a page down from COM1 is
    // the last of them.
    expectReopenings(0, "F4 dropping the list down", [&] { pressKey(VK_F4); });
    expectReopenings(1, "Down in the open list", [&] { pressKey(VK_DOWN); }, L"COM2");
    expectReopenings(1, "Up in the open list", [&] { pressKey(VK_UP); });
    expectReopenings(1, "Page Down in the open list", [&] { pressKey(VK_NEXT); }, L"COM20");
    expectReopenings(1, "Page Up in the open list", [&] { pressKey(VK_PRIOR); });
    expectReopenings(0, "Enter closing the list", [&] { pressKey(VK_RETURN); });
    // A typed change: the last character deleted and typed again.
    pressKey(VK_END);
    pressKey(VK_BACK);
    EXPECT_TRUE(shows(g::PortStatus, std::wstring(expected::PortFailedPrefix) + L"COM"));
    expectReopenings(1, "typing 1", [&] { typeText(L"1"); });
    // Another window activated: focus lost; MainWindow activated again:
    // focus gained, in the port list as before.
    {
        OtherWindow other;
        expectReopenings(1, "another window's activation", [&] { other.activate(); });
        EXPECT_TRUE(focusMovesTo(0, "another window's activation"));
        expectReopenings(1, "the panel's activation", [&] { activate(); });
        ASSERT_TRUE(focusMovesTo(g::PortList, "the panel's activation"));
    }
    // Tab out of the port list: focus lost.
    expectReopenings(1, "Tab out of the port list", [&] { pressKey(VK_TAB); });
    // A choice with the mouse in the dropped-down list while another gadget
    // has the focus: focus gained (with the old name), then the selection
    // changed, then back to COM1 by the keyboard.
    RECT r{};
    GetWindowRect(gadget(g::PortList), &r);
    expectReopenings(1, "a click on the list's arrow",
                     [&] { clickAt({r.right - 5, (r.top + r.bottom) / 2}); });
    HWND dropped = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dropped = droppedList()) != nullptr; }))
        << "the list did not drop down";
    const auto itemHeight = static_cast<int>(SendMessageW(dropped, LB_GETITEMHEIGHT, 0, 0));
    RECT list{};
    GetWindowRect(dropped, &list);
    expectReopenings(
        1, "a click on COM2",
        [&] { clickAt({(list.left + list.right) / 2, list.top + itemHeight + itemHeight / 2}); }, L"COM2");
    expectReopenings(1, "Up back to COM1", [&] { pressKey(VK_UP); });
}

// All twenty names show in the dropped-down list at once, with no scrolling,
// on any Windows. How far the list drops down is the system's; the program
// only makes the port list PortListMadeHeight pixels tall in all. With the
// common controls 6 that the manifest asks for, Windows ignores that height
// and shows as many items as the list has, up to its minimum visible count
// (CB_GETMINVISIBLE, 30 unless the program sets another); with the older
// controls (a lost manifest, or a system without them) the list takes the
// made height below the closed field, in whole items. So both are checked
// through the window: the minimum visible count, and the made extent
// (CB_GETDROPPEDCONTROLRECT) against twenty items of the real list's height
// below the closed field. That extent is read as at least the list's own
// height: Wine reports the list's height from the control's top, the made
// height less the closed height the control first had, where Windows
// documents the whole control's. Then what Wine shows: the list dropped down
// holds the last name whole, with the first at the top.
TEST_F(PortList, DropsDownToShowAllTwentyNames) {
    HWND portList = gadget(g::PortList);
    EXPECT_GE(SendMessageW(portList, CB_GETMINVISIBLE, 0, 0), expected::PortCount);
    RECT closed{}, made{};
    GetWindowRect(portList, &closed);
    SendMessageW(portList, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&made));
    const auto itemHeight = static_cast<int>(SendMessageW(portList, CB_GETITEMHEIGHT, 0, 0));
    ASSERT_GT(itemHeight, 0);
    const int wholeList = expected::PortCount * itemHeight + 2 * GetSystemMetrics(SM_CYBORDER);
    EXPECT_GE(made.bottom - made.top, (closed.bottom - closed.top) + wholeList)
        << "twenty items " << itemHeight << " pixels high do not fit the made height";
    EXPECT_LE(made.bottom - made.top, PortListMadeHeight);

    activate();
    clickAt({closed.right - 5, (closed.top + closed.bottom) / 2});  // the list's arrow
    HWND dropped = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dropped = droppedList()) != nullptr; }))
        << "the list did not drop down";
    RECT client{}, last{};
    GetClientRect(dropped, &client);
    SendMessageW(dropped, LB_GETITEMRECT, expected::PortCount - 1, reinterpret_cast<LPARAM>(&last));
    EXPECT_EQ(SendMessageW(dropped, LB_GETTOPINDEX, 0, 0), 0);
    EXPECT_LE(last.bottom, client.bottom) << "Wine shows the list " << client.bottom << " pixels high";
    pressKey(VK_ESCAPE);
}

// A name longer than 59 characters, pasted into the port list of the real
// window: the whole name is the device path (a cut one would open another
// device, and the status line would tell of a port that was not opened), and
// the status line shows it whole. Each name reaches COM7's pseudo-terminal by
// its path on Wine's drive Z:, lengthened by steps that lead back to where
// they start: the first as a
// whole, the second only by its first 59 characters. The edit field keeps
// the system's limit, far beyond either.
TEST_F(PortList, ALongNameIsTheWholeDevicePathAndShownWhole) {
    HWND field = FindWindowExW(gadget(g::PortList), nullptr, L"Edit", nullptr);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(SendMessageW(field, EM_GETLIMITTEXT, 0, 0), SystemDefaultTextLimit);
    const std::wstring terminal = windowsPath(environment(L"KELVOR_PTY_PATH"));  // Z:\dev\pts\N
    ASSERT_GT(terminal.size(), 2u);
    // The terminal's path made `length` characters long by steps that lead
    // nowhere else: "\." and, for an odd number of characters, one "\dev\..".
    const auto lengthened = [&](std::size_t length) {
        std::wstring steps = (length - terminal.size()) % 2 != 0 ? L"\\dev\\.." : L"";
        while (terminal.size() + steps.size() < length) steps += L"\\.";
        return terminal.substr(0, 2) + steps + terminal.substr(2);
    };
    const std::wstring whole = lengthened(72);
    ASSERT_EQ(whole.size(), 72u);
    const std::wstring cut = lengthened(59) + L"x";
    ASSERT_EQ(cut.size(), 60u);
    activate();
    for (const auto& [name, opens] : {std::pair{whole, true}, std::pair{cut, false}}) {
        SCOPED_TRACE(narrow(name));
        ASSERT_TRUE(setClipboardText(name));
        focusByClick(g::PortList);
        pressKey(VK_END);
        pressKey(VK_HOME, {VK_SHIFT});
        pressKey('V', {VK_CONTROL});
        EXPECT_TRUE(shows(g::PortStatus, opens ? openedText(name) : failedText(name)));
        EXPECT_EQ(text(g::PortList), name);
    }
}

// ---------------------------------------------------------------------------

// Every name by which the program can reach a COM port of the test prefix
// leads to a pseudo-terminal of the fixture's (one of the twenty of the list,
// by any spelling that Wine takes for it) or to no terminal at all: COM21 to
// COM255 lead to /dev/null, and COM256, where Wine puts the machine's own
// first serial device, is /dev/null too for the prefix's wineserver, which
// opens the devices (wine-fixture.sh maps them all and reads the mapping back
// as the wineserver sees it). So no test opens a serial port of the machine.
TEST(PrefixPorts, EveryComNameLeadsToATerminalOfTheFixtureOrToNone) {
    struct Case {
        const wchar_t* name;
        int port;  // the port of the list whose pseudo-terminal the name opens; 0: none
    };
    const Case cases[] = {
        {L"COM1", 1},   {L"com1", 1},   {L"COM1.", 1}, {L"\\\\.\\COM1", 1}, {L"AUX", 1},
        {L"COM7", 7},   {L"COM20", 20}, {L"COM21", 0}, {L"com100", 0},      {L"COM255", 0},
        {L"COM256", 0}, {L"COM257", 0}, {L"COM1:", 0}, {L"COM01", 0},       {L"Global\\COM21", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.name));
        const int before = c.port != 0 ? opensOfPort(c.port) : 0;
        ASSERT_GE(before, 0) << "the openings of COM" << c.port << " cannot be counted";
        const std::wstring path = L"\\\\.\\" + std::wstring(c.name);
        HANDLE port =
            CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        DCB state{};
        state.DCBlength = sizeof(state);
        const bool terminal = port != INVALID_HANDLE_VALUE && GetCommState(port, &state);
        if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
        EXPECT_EQ(terminal, c.port != 0);
        if (c.port != 0) {
            waitUntil([&] { return opensOfPort(c.port) > before; }, 3000);
            EXPECT_EQ(opensOfPort(c.port), before + 1) << "not the pseudo-terminal of COM" << c.port;
        }
    }
}

// ---------------------------------------------------------------------------

// One row of the core's scenario table on a freshly started program; presses
// are mouse clicks on the real buttons, the expected texts are read back
// from the gadgets.
class Scenario : public Panel, public ::testing::WithParamInterface<kelvor::testing::TextsRow> {};

TEST_P(Scenario, ReplayedThroughTheWindow) {
    const kelvor::testing::TextsRow& row = GetParam();
    activate();
    for (const kelvor::testing::Press& press : row.presses) {
        // A number that names no gadget cannot be pressed through the window,
        // and a click on a text raises nothing: either leaves the texts as
        // they are, as the row expects.
        HWND w = gadget(press.gadget);
        if (w == nullptr) continue;
        const bool command = press.gadget == g::ReadSettings || press.gadget == g::WriteSettings;
        for (int i = 0; i < (command ? press.times : 1); ++i) {
            click(w, command ? 1 : press.times);
            if (command) {
                HWND box = waitForDataErrorBox();
                ASSERT_NE(box, nullptr) << "no data-error box after " << press.gadget;
                ASSERT_TRUE(dismiss(box));
            }
        }
    }
    // The clicks reach the program as input, which it takes after the
    // messages sent to it: on a loaded machine the last of them may still be
    // on their way when it has answered those. The texts are waited for, then
    // read once more after a quiet moment, so that one passed on the way to
    // the end does not count.
    settle();
    waitUntil(
        [&] {
            for (const auto& [number, wanted] : row.expected)
                if (narrow(text(number)) != wanted) return false;
            return true;
        },
        ReactionTimeoutMs);
    Sleep(QuietMs);
    settle();
    for (const auto& [number, wanted] : row.expected)
        EXPECT_EQ(narrow(text(number)), wanted) << "gadget " << number;
}

INSTANTIATE_TEST_SUITE_P(Rows, Scenario, ::testing::ValuesIn(kelvor::testing::TextsRows),
                         [](const auto& row) { return kelvor::testing::testNameOf(row.param); });

// ---------------------------------------------------------------------------

// The program as it starts, held on screen until told to close (for screenshots).
using Hold = Panel;
TEST_F(Hold, DISABLED_ForScreenshot) {
    // Painting follows start-up from the queue; give it time to finish.
    settle();
    Sleep(2000);
    settle();
    announceAndAnswer();
}

// The pseudo-terminal's port (KELVOR_PTY_PORT) opened and held while the test
// that runs this one reads its line settings; then a port that leads nowhere
// and the empty name.
using Port = Panel;
TEST_F(Port, DISABLED_PseudoTerminal) {
    const std::wstring port = environment(L"KELVOR_PTY_PORT");
    ASSERT_FALSE(port.empty()) << "KELVOR_PTY_PORT is not set";
    activate();
    typePortName(port);
    ASSERT_TRUE(shows(g::PortStatus, L"Порт " + port + L" открыт"));
    announceAndWait();
    typePortName(L"COM250");
    EXPECT_TRUE(shows(g::PortStatus, std::wstring(expected::PortFailedPrefix) + L"COM250"));
    typePortName(L"");
    EXPECT_TRUE(shows(g::PortStatus, expected::PortFailedPrefix));
    typePortName(port);
    EXPECT_TRUE(shows(g::PortStatus, L"Порт " + port + L" открыт"));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc < 2 && !GTEST_FLAG_GET(list_tests)) {
        std::printf("usage: panel_end_to_end_tests PANEL_EXE [GoogleTest flags]\n");
        return 2;
    }
    if (argc >= 2) panelExe = windowsPath(argv[1]);
    return RUN_ALL_TESTS();
}
