// End-to-end driver: starts kelvor-panel.exe and works it from outside through
// the window system, as a user's tools would, checking what it shows.
//
//   panel_driver PANEL_EXE layout|mouse|keyboard|scenarios|hold|port PORT
//
// Each case starts the program, works it, closes it in its own way and
// expects exit code 0; the scenarios case does so once for every row of the
// core's scenario table. The port case talks to the test that runs it: it
// announces itself once the pseudo-terminal's port is open and waits for a
// line on standard input before it goes on; the hold case does the same at
// once, for screenshots.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "support/scenarios.h"
#include "ui/gadget_table.h"
#include "win32/wide_text.h"

namespace {

using kelvor::GadgetKind;
using kelvor::win32::narrow;
using kelvor::win32::widen;

int failures = 0;

void fail(const std::string& what) {
    ++failures;
    std::printf("FAIL: %s\n", what.c_str());
    std::fflush(stdout);
}

void check(bool ok, const std::string& what) {
    if (!ok) fail(what);
}

// Polls until the condition holds, up to the time-out; the program works
// asynchronously, so every check of a reaction waits for it.
bool waitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 8000) {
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

std::string show(const std::wstring& text) { return "'" + narrow(text) + "'"; }

class Panel {
public:
    explicit Panel(const std::wstring& exe) {
        std::wstring command = L"\"" + exe + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process_)) {
            fail("cannot start " + narrow(exe));
            return;
        }
        const std::wstring caption = widen(kelvor::MainWindow.caption);
        waitUntil(
            [&] {
                window = FindWindowW(L"KelvorPanelMainWindow", caption.c_str());
                return window != nullptr;
            },
            20000);
        if (window == nullptr) {
            fail("MainWindow not found by its caption");
            return;
        }
        // Start-up is over when the last gadget is there and the first port
        // opening has written the status line; then the program waits.
        if (!waitUntil(
                [&] { return gadget(kelvor::gid::LinkStatus) && !text(kelvor::gid::PortStatus).empty(); },
                20000))
            fail("start-up did not finish");
        WaitForInputIdle(process_.hProcess, 5000);
        thread_ = GetWindowThreadProcessId(window, nullptr);
    }
    ~Panel() {
        if (process_.hProcess == nullptr) return;
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
            fail("the program was still running at the end of the case; ending it");
            TerminateProcess(process_.hProcess, 99);
        }
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    bool ok() const { return window != nullptr; }
    HWND gadget(int number) const { return GetDlgItem(window, number); }
    std::wstring text(int number) const {
        HWND g = gadget(number);
        return g ? textOf(g) : L"<no gadget>";
    }
    bool waitText(int number, const std::wstring& expected, DWORD timeoutMs = 8000) const {
        if (waitUntil([&] { return text(number) == expected; }, timeoutMs)) return true;
        fail("gadget " + std::to_string(number) + " shows " + show(text(number)) + ", expected " +
             show(expected));
        return false;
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
    // Waits for the program to end and checks its exit code.
    void expectExit(DWORD expected, const char* how) {
        if (WaitForSingleObject(process_.hProcess, 15000) != WAIT_OBJECT_0) {
            fail(std::string("the program did not end after ") + how);
            return;
        }
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        check(code == expected, std::string("exit code after ") + how + " is " + std::to_string(code));
    }
    // True when the program ended within the time.
    bool waitExit(DWORD timeoutMs) const {
        return WaitForSingleObject(process_.hProcess, timeoutMs) == WAIT_OBJECT_0;
    }
    bool running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }
    DWORD processId() const { return process_.dwProcessId; }

    HWND window = nullptr;

private:
    PROCESS_INFORMATION process_{};
    DWORD thread_ = 0;
};

// Real input, as from the mouse and the keyboard.
void sendInputs(std::vector<INPUT> inputs) {
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    Sleep(30);
}

INPUT keyInput(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

void pressKey(WORD key, std::initializer_list<WORD> modifiers = {}) {
    std::vector<INPUT> inputs;
    for (WORD m : modifiers) inputs.push_back(keyInput(m, false));
    inputs.push_back(keyInput(key, false));
    inputs.push_back(keyInput(key, true));
    for (auto it = modifiers.end(); it != modifiers.begin();) inputs.push_back(keyInput(*--it, true));
    sendInputs(inputs);
}

void typeText(const std::wstring& text) {
    for (wchar_t c : text) {
        INPUT down{};
        down.type = INPUT_KEYBOARD;
        down.ki.wScan = static_cast<WORD>(c);
        down.ki.dwFlags = KEYEVENTF_UNICODE;
        INPUT up = down;
        up.ki.dwFlags |= KEYEVENTF_KEYUP;
        sendInputs({down, up});
    }
}

// Each button event carries its own position, as a real mouse's does: Wine's
// X driver moves the cursor back when a late motion event of an earlier
// SetCursorPos arrives, and a click that relied on the cursor alone could
// then land on the gadget clicked before.
void clickAt(POINT screen, int clicks = 1) {
    SetCursorPos(screen.x, screen.y);
    waitUntil(
        [&] {
            POINT at{};
            return GetCursorPos(&at) && at.x == screen.x && at.y == screen.y;
        },
        1000);
    Sleep(30);
    const LONG width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    for (int i = 0; i < clicks; ++i) {
        INPUT down{};
        down.type = INPUT_MOUSE;
        down.mi.dx = static_cast<LONG>((screen.x * 65536LL + 32768) / width);
        down.mi.dy = static_cast<LONG>((screen.y * 65536LL + 32768) / height);
        down.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTDOWN;
        INPUT up = down;
        up.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTUP;
        sendInputs({down, up});
    }
}

void click(HWND window, int clicks = 1) {
    RECT r{};
    GetWindowRect(window, &r);
    clickAt({(r.left + r.right) / 2, (r.top + r.bottom) / 2}, clicks);
}

// Makes the program's window the one that takes keyboard input. Wine's X
// driver hands out the activation again when late focus events of the X
// server arrive (for a window just destroyed, say), so the window must stay
// in the foreground for a moment before input is sent to it.
void activate(const Panel& panel) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        SetForegroundWindow(panel.window);
        if (!waitUntil([&] { return GetForegroundWindow() == panel.window; }, 3000)) continue;
        Sleep(200);
        if (GetForegroundWindow() == panel.window) return;
    }
}

kelvor::Rect clientRectOf(HWND parent, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

std::string rectText(kelvor::Rect r) {
    return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + " x " +
           std::to_string(r.height) + ")";
}

BOOL CALLBACK collectWindow(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

// -- layout: the window and every gadget against the table; closed by WM_CLOSE.
void layoutCase(Panel& panel) {
    HWND main = panel.window;
    RECT outer{};
    GetWindowRect(main, &outer);
    check(outer.left == kelvor::MainWindow.outerX && outer.top == kelvor::MainWindow.outerY,
          "outer corner at " + std::to_string(outer.left) + ", " + std::to_string(outer.top));
    RECT client{};
    GetClientRect(main, &client);
    check(client.right == kelvor::MainWindow.clientWidth && client.bottom == kelvor::MainWindow.clientHeight,
          "client area " + std::to_string(client.right) + " x " + std::to_string(client.bottom));
    const auto mainStyle = static_cast<DWORD>(GetWindowLongPtrW(main, GWL_STYLE));
    check((mainStyle & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW, "MainWindow is not WS_OVERLAPPEDWINDOW");
    check(IsWindowVisible(main), "MainWindow is not visible");

    std::vector<HWND> children;
    EnumChildWindows(main, collectWindow, reinterpret_cast<LPARAM>(&children));
    int direct = 0;
    for (HWND child : children)
        if (GetParent(child) == main) ++direct;
    check(direct == 61, "MainWindow has " + std::to_string(direct) + " gadgets");

    for (const kelvor::Gadget& g : kelvor::Gadgets) {
        const std::string name = "gadget " + std::to_string(g.number);
        HWND w = panel.gadget(g.number);
        if (w == nullptr) {
            fail(name + " is missing");
            continue;
        }
        wchar_t className[64]{};
        GetClassNameW(w, className, 64);
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(w, GWL_STYLE));
        const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(w, GWL_EXSTYLE));
        const DWORD common = WS_CHILD | WS_VISIBLE | WS_GROUP;
        check((style & common) == common, name + ": not WS_CHILD | WS_VISIBLE | WS_GROUP");
        check((style & WS_CLIPSIBLINGS) == 0, name + ": clips its siblings");
        const wchar_t* expectedClass = L"Static";
        switch (g.kind) {
            case GadgetKind::Text:
            case GadgetKind::BorderedText:
                check((style & SS_TYPEMASK) == SS_LEFT, name + ": not SS_LEFT");
                check((style & (SS_NOTIFY | WS_TABSTOP)) == 0, name + ": notifies or is a tab stop");
                check(((exStyle & WS_EX_CLIENTEDGE) != 0) == (g.kind == GadgetKind::BorderedText),
                      name + ": sunken edge is wrong");
                break;
            case GadgetKind::Button:
                expectedClass = L"Button";
                check((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON, name + ": not BS_DEFPUSHBUTTON");
                check((style & WS_TABSTOP) != 0, name + ": not a tab stop");
                check((exStyle & WS_EX_CLIENTEDGE) == 0, name + ": has a sunken edge");
                break;
            case GadgetKind::PortList:
                expectedClass = L"ComboBox";
                check((style & 3) == CBS_DROPDOWN, name + ": not CBS_DROPDOWN");
                // WS_BORDER and WS_VSCROLL are the combo box's to hand on to its
                // parts; the window keeps the combo box styles.
                check((style & CBS_AUTOHSCROLL) != 0, name + ": not CBS_AUTOHSCROLL");
                check((style & CBS_SORT) == 0, name + ": sorted");
                break;
        }
        check(std::wcscmp(className, expectedClass) == 0, name + ": window class " + narrow(className));
        const kelvor::Rect r = clientRectOf(main, w);
        check(r == g.rect, name + ": at " + rectText(r) + ", expected " + rectText(g.rect));
        if (g.number != kelvor::gid::PortList && g.number != kelvor::gid::PortStatus)
            check(textOf(w) == widen(g.text), name + ": text " + show(textOf(w)));
    }

    // The port list holds COM1 to COM20 with COM1 chosen; COM1 leads to a
    // pseudo-terminal in the test prefix, so the first opening succeeded.
    HWND portList = panel.gadget(kelvor::gid::PortList);
    check(SendMessageW(portList, CB_GETCOUNT, 0, 0) == 20, "the port list does not hold 20 items");
    check(SendMessageW(portList, CB_GETCURSEL, 0, 0) == 0, "the port list's first item is not selected");
    check(panel.text(kelvor::gid::PortList) == L"COM1",
          "the port list shows " + show(panel.text(kelvor::gid::PortList)));
    check(panel.text(kelvor::gid::PortStatus) == L"Порт COM1 открыт",
          "port status " + show(panel.text(kelvor::gid::PortStatus)));

    // A close request ends the program with 0.
    PostMessageW(main, WM_CLOSE, 0, 0);
    panel.expectExit(0, "WM_CLOSE");
}

// The data-error box of the panel's process once it is shown, or null when
// none comes.
HWND waitForDataErrorBox(const Panel& panel) {
    const DWORD panelProcess = panel.processId();
    HWND box = nullptr;
    waitUntil([&] {
        box = FindWindowW(L"#32770", L"Ошибка данных");
        DWORD owner = 0;
        if (box != nullptr) GetWindowThreadProcessId(box, &owner);
        return box != nullptr && owner == panelProcess && IsWindowVisible(box);
    });
    return box;
}

// -- mouse: buttons pressed with the mouse and Space, the data-error box;
// closed by Close in the system menu.
void mouseCase(Panel& panel) {
    using namespace kelvor::gid;
    click(panel.gadget(StartPortionUp));
    panel.waitText(StartPortionBox, L" 0.2");
    click(panel.gadget(StartPortionDown), 2);  // a double click is two presses
    panel.waitText(StartPortionBox, L"  ---");
    click(panel.gadget(StartPortionBox));  // a text raises nothing
    click(panel.gadget(ActivationTemperatureUp), 2);
    panel.waitText(ActivationTemperatureBox, L"   2");
    check(panel.text(StartPortionBox) == L"  ---", "clicking value box 4 changed it");

    click(panel.gadget(EconomizerOff));
    panel.waitText(EconomizerStatus, L"Экономайзер выключен");
    panel.waitText(EconomizerDelayBox, L"  ---");
    click(panel.gadget(EconomizerOn));
    panel.waitText(EconomizerStatus, L" Экономайзер включен");
    panel.waitText(EconomizerDelayBox, L" 0.35");
    click(panel.gadget(PedalReactionOff));
    panel.waitText(PedalReactionStatus, L" Реакция на педаль отключена");
    panel.waitText(PetrolSwitchLevelBox, L"  ---");
    panel.waitText(GasSwitchLevelBox, L"  ---");
    click(panel.gadget(PedalReactionOn));
    panel.waitText(PedalReactionStatus, L"        Педаль задействована");
    panel.waitText(PetrolSwitchLevelBox, L"  40");
    panel.waitText(GasSwitchLevelBox, L"  30");

    // Space presses the focused button; Enter presses none.
    click(panel.gadget(GasSwitchLevelDown));
    panel.waitText(GasSwitchLevelBox, L"  25");
    pressKey(VK_RETURN);
    pressKey(VK_SPACE);
    panel.waitText(GasSwitchLevelBox, L"  20");
    Sleep(300);
    check(panel.text(GasSwitchLevelBox) == L"  20", "Enter pressed a button");

    // The data-error box: found by its title, modal to MainWindow.
    for (int command : {ReadSettings, WriteSettings}) {
        click(panel.gadget(command));
        HWND box = waitForDataErrorBox(panel);
        if (box == nullptr) {
            fail("no data-error box after button " + std::to_string(command));
            continue;
        }
        check(textOf(GetDlgItem(box, 0xFFFF)) == L"Нет связи с контроллером!",
              "box text " + show(textOf(GetDlgItem(box, 0xFFFF))));
        check(GetDlgItem(box, IDOK) != nullptr && GetDlgItem(box, IDCANCEL) == nullptr,
              "the box is not OK only");
        check(!IsWindowEnabled(panel.window), "MainWindow is enabled while the box is shown");
        click(panel.gadget(StartPortionUp));  // must not reach the panel
        click(GetDlgItem(box, IDOK));
        if (!waitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }))
            fail("the box was not dismissed by its OK button");
        waitUntil([&] { return IsWindowEnabled(panel.window) != FALSE; });
        check(IsWindowEnabled(panel.window), "MainWindow stays disabled after the box");
    }
    // The pass went on after the box: the value boxes were rewritten unchanged.
    click(panel.gadget(InjectorDelayUp));
    panel.waitText(InjectorDelayBox, L" 0.10");
    check(panel.text(StartPortionBox) == L"  ---", "a press reached the panel while the box was shown");

    PostMessageW(panel.window, WM_SYSCOMMAND, SC_CLOSE, 0);
    panel.expectExit(0, "Close in the system menu");
}

// -- keyboard: the Tab cycle both ways, focus cues, focus kept across
// deactivation; closed by Alt+F4.
void keyboardCase(Panel& panel) {
    activate(panel);
    HWND first = panel.gadget(kelvor::TabCycle.front());
    const auto cues = [&](HWND w) { return SendMessageW(w, WM_QUERYUISTATE, 0, 0); };
    // Where the system is set to show keyboard cues always, there is nothing to hide.
    BOOL cuesAlways = FALSE;
    SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &cuesAlways, 0);
    if (cuesAlways) std::printf("the system always shows keyboard cues; their hiding is not checked\n");
    check(cuesAlways || (cues(first) & UISF_HIDEFOCUS) != 0, "focus cues shown before the keyboard was used");
    check(panel.focusedGadget() == 0, "a gadget has the focus at start");

    for (std::size_t i = 0; i <= kelvor::TabCycle.size(); ++i) {
        const int expected = kelvor::TabCycle[i % kelvor::TabCycle.size()];
        pressKey(VK_TAB);
        if (!waitUntil([&] { return panel.focusedGadget() == expected; }, 3000))
            fail("Tab " + std::to_string(i + 1) + " went to " + std::to_string(panel.focusedGadget()) +
                 ", expected " + std::to_string(expected));
    }
    check(cuesAlways || (cues(first) & UISF_HIDEFOCUS) == 0, "focus cues still hidden after Tab");
    pressKey(VK_TAB, {VK_SHIFT});
    if (!waitUntil([&] { return panel.focusedGadget() == kelvor::gid::PortList; }, 3000))
        fail("Shift+Tab from 110 went to " + std::to_string(panel.focusedGadget()));
    pressKey(VK_TAB, {VK_SHIFT});
    if (!waitUntil([&] { return panel.focusedGadget() == kelvor::TabCycle[19]; }, 3000))
        fail("Shift+Tab from the port list went to " + std::to_string(panel.focusedGadget()));
    pressKey(VK_TAB, {VK_CONTROL});  // Tab with Ctrl moves nothing
    Sleep(300);
    check(panel.focusedGadget() == kelvor::TabCycle[19], "Ctrl+Tab moved the focus");
    pressKey(VK_TAB);

    // Another window takes the activation; coming back restores the focus.
    check(panel.focusedGadget() == kelvor::gid::PortList, "the port list lost the focus");
    HWND other = CreateWindowExW(0, L"Static", L"other", WS_OVERLAPPED | WS_VISIBLE, 700, 500, 200, 100,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(other);
    waitUntil([&] { return panel.focusedGadget() == 0; }, 3000);
    check(panel.focusedGadget() == 0, "the panel kept the focus while another window was active");
    activate(panel);
    if (!waitUntil([&] { return panel.focusedGadget() == kelvor::gid::PortList; }, 3000))
        fail("the focus was not restored on activation; it is at " + std::to_string(panel.focusedGadget()));
    DestroyWindow(other);

    // Alt+F4 closes the window that is in the foreground when the keys
    // arrive. Should the activation have moved away meanwhile (see
    // activate), the keys went to another window: that is said, and the
    // program activated and the keys sent again, up to three times.
    for (int attempt = 1;; ++attempt) {
        activate(panel);
        pressKey(VK_F4, {VK_MENU});
        if (panel.waitExit(5000) || attempt == 3) break;
        std::printf("Alt+F4 (attempt %d) not acted on; foreground %s the panel's window\n", attempt,
                    GetForegroundWindow() == panel.window ? "is" : "is not");
    }
    panel.expectExit(0, "Alt+F4");
}

// The data-error box that a command raises: found by its title, dismissed by
// its OK button. False when none came or it stayed.
bool dismissDataErrorBox(const Panel& panel) {
    HWND box = waitForDataErrorBox(panel);
    if (box == nullptr) return false;
    click(GetDlgItem(box, IDOK));
    return waitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }) &&
           waitUntil([&] { return IsWindowEnabled(panel.window) != FALSE; });
}

// -- scenarios: one row of the core's scenario table on a freshly started
// program; presses are mouse clicks on the real buttons, the expected texts
// are read back from the gadgets. Closed by WM_CLOSE.
void scenarioRow(Panel& panel, const kelvor::testing::TextsRow& row) {
    activate(panel);
    for (const kelvor::testing::Press& press : row.presses) {
        // A number that names no gadget cannot be pressed through the window,
        // and a click on a text raises nothing: either leaves the texts as
        // they are, as the row expects.
        HWND gadget = panel.gadget(press.gadget);
        if (gadget == nullptr) continue;
        const bool command =
            press.gadget == kelvor::gid::ReadSettings || press.gadget == kelvor::gid::WriteSettings;
        for (int i = 0; i < (command ? press.times : 1); ++i) {
            click(gadget, command ? 1 : press.times);
            if (command && !dismissDataErrorBox(panel))
                fail("no data-error box after " + std::to_string(press.gadget));
        }
    }
    // Tab comes after every click in the program's input: once it has moved
    // the focus, every click has been handled, and each pass runs as soon as
    // its click has been.
    const int before = panel.focusedGadget();
    pressKey(VK_TAB);
    if (!waitUntil([&] { return panel.focusedGadget() != before; }, 8000))
        fail("the program did not take the Tab after the presses");
    for (const auto& [number, text] : row.expected) {
        const std::wstring shown = panel.text(number);
        check(shown == widen(text),
              "gadget " + std::to_string(number) + " shows " + show(shown) + ", expected '" + text + "'");
    }
    PostMessageW(panel.window, WM_CLOSE, 0, 0);
    panel.expectExit(0, "WM_CLOSE");
}

// Tells the one who runs the driver where the window is, as
// "READY <client x> <client y> <outer x> <outer y> <outer width> <outer height>"
// in screen coordinates, and waits for a line on standard input.
void announceAndWait(const Panel& panel) {
    POINT origin{0, 0};
    ClientToScreen(panel.window, &origin);
    RECT outer{};
    GetWindowRect(panel.window, &outer);
    std::printf("READY %ld %ld %ld %ld %ld %ld\n", origin.x, origin.y, outer.left, outer.top,
                outer.right - outer.left, outer.bottom - outer.top);
    std::fflush(stdout);
    char line[64];
    DWORD got = 0;
    ReadFile(GetStdHandle(STD_INPUT_HANDLE), line, sizeof(line), &got, nullptr);
}

// -- hold: the program as it starts, held on screen until told to close (for
// screenshots); closed by WM_CLOSE.
void holdCase(Panel& panel) {
    announceAndWait(panel);
    PostMessageW(panel.window, WM_CLOSE, 0, 0);
    panel.expectExit(0, "WM_CLOSE");
}

// Selects all of the port list's text and types a name in its place (the
// empty name deletes it).
void typePortName(Panel& panel, const std::wstring& name) {
    HWND portList = panel.gadget(kelvor::gid::PortList);
    RECT r{};
    GetWindowRect(portList, &r);
    clickAt({r.left + 15, (r.top + r.bottom) / 2});
    pressKey(VK_END);
    pressKey(VK_HOME, {VK_SHIFT});
    if (name.empty())
        pressKey(VK_DELETE);
    else
        typeText(name);
}

// -- port: the pseudo-terminal's port opened, then a port that leads nowhere
// and the empty name; closed by WM_CLOSE.
void portCase(Panel& panel, const std::wstring& port) {
    using kelvor::gid::PortStatus;
    activate(panel);
    typePortName(panel, port);
    panel.waitText(PortStatus, L"Порт " + port + L" открыт");
    announceAndWait(panel);

    typePortName(panel, L"COM250");
    panel.waitText(PortStatus, L"Не удалось открыть порт COM250");
    typePortName(panel, L"");
    panel.waitText(PortStatus, L"Не удалось открыть порт ");
    typePortName(panel, port);
    panel.waitText(PortStatus, L"Порт " + port + L" открыт");
    PostMessageW(panel.window, WM_CLOSE, 0, 0);
    panel.expectExit(0, "WM_CLOSE");
}

// A Linux path as Wine names it on its Z: drive.
std::wstring windowsPath(std::wstring path) {
    if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::printf("usage: panel_driver PANEL_EXE layout|mouse|keyboard|scenarios|hold|port PORT\n");
        return 2;
    }
    const std::wstring which = argv[2];
    if (which == L"scenarios") {
        for (const kelvor::testing::TextsRow& row : kelvor::testing::TextsRows) {
            const int before = failures;
            {
                Panel panel(windowsPath(argv[1]));
                if (panel.ok()) scenarioRow(panel, row);
            }
            std::printf("%s: %s\n", row.name, failures == before ? "ok" : "FAILED");
            std::fflush(stdout);
        }
    } else {
        Panel panel(windowsPath(argv[1]));
        if (panel.ok()) {
            if (which == L"layout") {
                layoutCase(panel);
            } else if (which == L"mouse") {
                mouseCase(panel);
            } else if (which == L"keyboard") {
                keyboardCase(panel);
            } else if (which == L"hold") {
                holdCase(panel);
            } else if (which == L"port" && argc > 3) {
                portCase(panel, argv[3]);
            } else {
                fail("unknown case " + narrow(which));
                PostMessageW(panel.window, WM_CLOSE, 0, 0);
                panel.expectExit(0, "WM_CLOSE");
            }
        }
    }
    std::printf("%s: %d failure(s)\n", narrow(which).c_str(), failures);
    return failures == 0 ? 0 : 1;
}
