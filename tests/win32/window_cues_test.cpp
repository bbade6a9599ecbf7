// SPDX-License-Identifier: GPL-3.0-or-later
// What the pointer and the keyboard show on the real Win32 window, built by
// the real start-up and run by the real loop on a thread of this process
// while the test works it with real input: MainWindow's class cursor, and
// the keyboard cues (focus rectangles and accelerator underlines) as Windows
// keeps them for a program started with the mouse.
//
// Windows keeps a UI state for every window, as its documentation of the
// three messages gives it: WM_CHANGEUISTATE asks for a change, and the
// top-level window that it reaches (a child's DefWindowProc hands it on to
// the parent) changes its own state and sends WM_UPDATEUISTATE with the same
// parameters to its child windows; WM_UPDATEUISTATE changes the state of the
// window it is sent to and of all the windows below it; WM_QUERYUISTATE
// answers a window's state, with UISF_HIDEFOCUS and UISF_HIDEACCEL for
// hidden cues. UIS_SET sets the flags named, UIS_CLEAR clears them, and
// UIS_INITIALIZE sets them after input from the mouse and clears them after
// input from the keyboard. A child window is made with its parent's state. A
// top-level window that no one asks otherwise shows its cues. Wine keeps no
// UI state (every window answers WM_QUERYUISTATE with 0, whatever it was
// asked), so the test keeps it as Windows does, from the messages that reach
// the panel's windows (UiStateKeeper), and reads it from there.
//
// The panel hides the cues until a key asks for them: focus rectangles and
// underlines both once Tab or Shift+Tab has moved the focus or a key is
// pressed while Ctrl, Shift or Alt is held (a lone Alt too, as Windows shows
// both on Alt), and hides them again when the window loses the activation.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/event_queue.h"
#include "app/panel_app.h"
#include "link/win32/win32_serial_port.h"
#include "ui/win32/win32_panel_window.h"
#include "win32/expected_win32.h"
#include "win32/own_windows.h"
#include "win32/real_input.h"
#include "win32/wide_text.h"

namespace {

namespace expected = kelvor::testing::win32;
using kelvor::testing::input::click;
using kelvor::testing::input::pressKey;
using kelvor::testing::own::OtherWindow;
using kelvor::testing::own::pumpUntil;

// Push buttons of the panel, and its value box of startPortion.
constexpr int StartPortionUp = 112;
constexpr int StartPortionBox = 4;
constexpr int PortList = 91;

constexpr ULONGLONG StartTimeoutMs = 20000;
constexpr ULONGLONG ReactionTimeoutMs = 5000;
constexpr ULONGLONG EndTimeoutMs = 15000;
// How long the window stays active before the activation counts as settled,
// and how often it is asked for again while it does not come.
constexpr ULONGLONG SettledMs = 500;
constexpr ULONGLONG AskAgainMs = 2000;

constexpr WORD CueFlags = UISF_HIDEFOCUS | UISF_HIDEACCEL;

// A critical section held for as long as it lasts (the C++ runtime of the
// win32 thread model has no std::mutex before gcc 13).
class Locked {
public:
    explicit Locked(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
    ~Locked() { LeaveCriticalSection(&section_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    CRITICAL_SECTION& section_;
};

// The UI state of the windows of one thread, kept by Windows' rule (see the
// top of this file) from the messages that reach them, which hooks of that
// thread see: sent ones before the window procedure, posted ones as the
// thread takes them, and each window as it is made and destroyed.
class UiStateKeeper {
public:
    UiStateKeeper() { InitializeCriticalSection(&section_); }
    ~UiStateKeeper() { DeleteCriticalSection(&section_); }
    UiStateKeeper(const UiStateKeeper&) = delete;
    UiStateKeeper& operator=(const UiStateKeeper&) = delete;

    // Installs the hooks for the calling thread; false when it cannot.
    bool watchThisThread() {
        keeper_ = this;
        const DWORD thread = GetCurrentThreadId();
        hooks_[0] = SetWindowsHookExW(WH_CALLWNDPROC, sentMessage, nullptr, thread);
        hooks_[1] = SetWindowsHookExW(WH_GETMESSAGE, takenMessage, nullptr, thread);
        hooks_[2] = SetWindowsHookExW(WH_CBT, windowLife, nullptr, thread);
        return hooks_[0] != nullptr && hooks_[1] != nullptr && hooks_[2] != nullptr;
    }
    void stopWatching() {
        for (HHOOK& hook : hooks_) {
            if (hook != nullptr) UnhookWindowsHookEx(hook);
            hook = nullptr;
        }
        keeper_ = nullptr;
    }

    // The cue flags of a window as Windows would answer WM_QUERYUISTATE.
    WORD state(HWND window) const {
        const Locked lock(section_);
        const auto found = states_.find(window);
        return found != states_.end() ? found->second : 0;
    }

    // How many releases of the key the thread has taken from its queue.
    unsigned releasesTaken(WORD key) const {
        const Locked lock(section_);
        const auto found = releases_.find(key);
        return found != releases_.end() ? found->second : 0;
    }

private:
    static WORD changed(WORD state, WPARAM request, bool lastInputFromKeyboard) {
        const WORD flags = HIWORD(request) & CueFlags;
        switch (LOWORD(request)) {
            case UIS_SET:
                return state | flags;
            case UIS_CLEAR:
                return state & static_cast<WORD>(~flags);
            case UIS_INITIALIZE:
                return lastInputFromKeyboard ? state & static_cast<WORD>(~flags) : state | flags;
            default:
                return state;
        }
    }

    // WM_UPDATEUISTATE: the window and every window below it.
    void update(HWND window, WPARAM request) {
        states_[window] = changed(states_[window], request, lastInputFromKeyboard_);
        for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT))
            update(child, request);
    }

    void onMessage(HWND window, UINT message, WPARAM wParam) {
        const Locked lock(section_);
        if (message == WM_CHANGEUISTATE) {
            // Handed on up to the top-level window, which changes itself and
            // tells every child.
            update(GetAncestor(window, GA_ROOT), wParam);
        } else if (message == WM_UPDATEUISTATE) {
            update(window, wParam);
        } else if ((message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
                   (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST)) {
            lastInputFromKeyboard_ = message >= WM_KEYFIRST && message <= WM_KEYLAST;
            if (message == WM_KEYUP || message == WM_SYSKEYUP) ++releases_[static_cast<WORD>(wParam)];
        }
    }

    static LRESULT CALLBACK sentMessage(int code, WPARAM wParam, LPARAM lParam) {
        if (code == HC_ACTION && keeper_ != nullptr) {
            const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
            keeper_->onMessage(sent->hwnd, sent->message, sent->wParam);
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static LRESULT CALLBACK takenMessage(int code, WPARAM wParam, LPARAM lParam) {
        if (code == HC_ACTION && wParam == PM_REMOVE && keeper_ != nullptr) {
            const auto* taken = reinterpret_cast<const MSG*>(lParam);
            keeper_->onMessage(taken->hwnd, taken->message, taken->wParam);
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static LRESULT CALLBACK windowLife(int code, WPARAM wParam, LPARAM lParam) {
        if (keeper_ != nullptr && (code == HCBT_CREATEWND || code == HCBT_DESTROYWND)) {
            const auto window = reinterpret_cast<HWND>(wParam);
            const Locked lock(keeper_->section_);
            if (code == HCBT_DESTROYWND) {
                keeper_->states_.erase(window);
            } else {
                // A child window is made with its parent's state.
                const CREATESTRUCTW* made = reinterpret_cast<const CBT_CREATEWNDW*>(lParam)->lpcs;
                const bool child = (made->style & WS_CHILD) != 0 && made->hwndParent != nullptr;
                const auto parent = keeper_->states_.find(made->hwndParent);
                keeper_->states_[window] = child && parent != keeper_->states_.end() ? parent->second : 0;
            }
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static inline UiStateKeeper* keeper_ = nullptr;
    HHOOK hooks_[3]{};
    mutable CRITICAL_SECTION section_;
    std::map<HWND, WORD> states_;
    std::map<WORD, unsigned> releases_;
    bool lastInputFromKeyboard_ = false;
};

// The panel as the program runs it (wWinMain), on a thread of its own: start-
// up, the loop until the first close event, shutdown; with its windows' UI
// state kept by Windows' rule.
class WindowCues : public ::testing::Test {
protected:
    void SetUp() override {
        started_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(started_, nullptr);
        panel_ = CreateThread(nullptr, 0, runPanel, this, 0, nullptr);
        ASSERT_NE(panel_, nullptr) << "no thread for the panel: error " << GetLastError();
        const HANDLE either[] = {started_, panel_};
        ASSERT_EQ(WaitForMultipleObjects(2, either, FALSE, StartTimeoutMs), WAIT_OBJECT_0)
            << "the panel did not start"
            << (WaitForSingleObject(panel_, 0) == WAIT_OBJECT_0 ? " (its thread ended)" : "");
        ASSERT_TRUE(hooked_) << "the hooks that keep the UI state could not be installed";
        main_ = FindWindowW(expected::MainWindowClass, expected::Caption.c_str());
        ASSERT_NE(main_, nullptr);
        ASSERT_TRUE(activate()) << "MainWindow does not become the active window";
    }

    void TearDown() override {
        if (panel_ == nullptr) return;
        if (main_ != nullptr) PostMessageW(main_, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(panel_, static_cast<DWORD>(EndTimeoutMs)) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "the panel did not end after a close request";
            TerminateThread(panel_, 1);
        }
        CloseHandle(panel_);
        CloseHandle(started_);
    }

    HWND gadget(int number) const { return GetDlgItem(main_, number); }

    // MainWindow in the foreground, and still there SettledMs later.
    bool activate() const {
        ULONGLONG since = 0, asked = 0;
        return pumpUntil(ReactionTimeoutMs * 2, [&] {
            const ULONGLONG now = GetTickCount64();
            if (GetForegroundWindow() != main_) {
                since = 0;
                if (now - asked >= AskAgainMs) {
                    SetForegroundWindow(main_);
                    asked = now;
                }
                return false;
            }
            if (since == 0) since = now;
            return now - since >= SettledMs;
        });
    }

    // Waits until MainWindow, every gadget and the port list's edit field
    // have the cues shown, or all hidden; fails naming those that do not.
    ::testing::AssertionResult cues(bool shown, const std::string& after) const {
        std::vector<std::pair<HWND, std::string>> windows{{main_, "MainWindow"}};
        for (const expected::ExpectedGadget& e : expected::ExpectedGadgets)
            windows.emplace_back(gadget(e.number), "gadget " + std::to_string(e.number));
        for (HWND child = GetWindow(gadget(PortList), GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT))
            windows.emplace_back(child, "the port list's edit field");
        const WORD wanted = shown ? 0 : CueFlags;
        std::string wrong;
        pumpUntil(ReactionTimeoutMs, [&] {
            wrong.clear();
            for (const auto& [window, name] : windows) {
                const WORD state = keeper_.state(window);
                if (window == nullptr || (state & CueFlags) != wanted)
                    wrong += " " + name + " (" + (window == nullptr ? "none" : std::to_string(state)) + ")";
            }
            return wrong.empty();
        });
        if (wrong.empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "after " << after << " the cues are not " << (shown ? "shown" : "hidden") << " on" << wrong;
    }

    // The text of a gadget once it shows `wanted`, or what it shows then.
    ::testing::AssertionResult shows(int number, const std::wstring& wanted) const {
        std::wstring text;
        if (pumpUntil(ReactionTimeoutMs, [&] {
                text = kelvor::win32::windowText(gadget(number));
                return text == wanted;
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "gadget " << number << " shows '" << kelvor::win32::narrow(text) << "', not '"
               << kelvor::win32::narrow(wanted) << "'";
    }

    // Waits until the panel's thread has taken every message sent to it so
    // far, the input before them included.
    void settle() const {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(main_, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
        Sleep(50);
        SendMessageTimeoutW(main_, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
    }

    // Presses `key`, with `modifier` held if one is given, then waits until
    // the panel's thread has taken the last release (the modifier's, or the
    // key's): until then the thread's key state still has a key down, and a
    // message that the thread takes meanwhile with the window active shows
    // the cues, also after an activation that came between.
    ::testing::AssertionResult pressAndTaken(WORD key, WORD modifier = 0) const {
        const WORD last = modifier == 0 ? key : modifier;
        const unsigned before = keeper_.releasesTaken(last);
        if (modifier == 0)
            pressKey(key);
        else
            pressKey(key, {modifier});
        if (pumpUntil(ReactionTimeoutMs, [&] { return keeper_.releasesTaken(last) > before; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the panel took no release of key " << last << " within " << ReactionTimeoutMs << " ms";
    }

    HWND main_ = nullptr;

private:
    static DWORD WINAPI runPanel(void* self) { return static_cast<WindowCues*>(self)->runPanel(); }
    DWORD runPanel() {
        kelvor::EventQueue events;
        kelvor::win32::Win32PanelWindow window{GetModuleHandleW(nullptr), events};
        kelvor::win32::Win32SerialPort port;
        kelvor::PanelApp app{window, window, port, events};
        hooked_ = keeper_.watchThisThread();
        const bool up = app.startUp();
        SetEvent(started_);
        if (up) {
            while (app.turn()) {
            }
        }
        app.shutDown();
        keeper_.stopWatching();
        return up ? 0 : 1;
    }

    UiStateKeeper keeper_;
    HANDLE started_ = nullptr;
    HANDLE panel_ = nullptr;
    bool hooked_ = false;
};

// The pointer over the panel is the standard arrow.
TEST_F(WindowCues, ClassCursorIsTheStandardArrow) {
    const auto cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrW(main_, GCLP_HCURSOR));
    EXPECT_EQ(cursor, LoadCursorW(nullptr, IDC_ARROW));
}

// Every window of the panel is made with the cues hidden, and the mouse and
// keys without a modifier or a Tab leave them so; Tab shows them everywhere.
TEST_F(WindowCues, HiddenOnEveryGadgetUntilTabAsksForThem) {
    EXPECT_TRUE(cues(false, "start-up"));
    click(gadget(StartPortionUp));
    ASSERT_TRUE(shows(StartPortionBox, L" 0.2"));
    pressKey(VK_SPACE);  // presses the button that the click focused
    ASSERT_TRUE(shows(StartPortionBox, L" 0.3"));
    for (WORD key : {WORD{VK_RETURN}, WORD{VK_DOWN}, WORD{'A'}, WORD{VK_ESCAPE}}) pressKey(key);
    settle();
    EXPECT_TRUE(cues(false, "a click, Space, Enter, Down, A and Escape"));
    pressKey(VK_TAB);
    EXPECT_TRUE(cues(true, "Tab"));
}

// Each key that asks for the cues shows them everywhere. Between the cases
// another window takes the activation, which hides them again.
TEST_F(WindowCues, ShownByALoneAltAndEachKeyThatAsks) {
    OtherWindow other;
    struct Case {
        const char* name;
        WORD key;
        WORD modifier;
    };
    const Case cases[] = {
        {"a lone Alt", VK_MENU, 0},       {"a lone Shift", VK_SHIFT, 0},   {"a lone Ctrl", VK_CONTROL, 0},
        {"Ctrl+Tab", VK_TAB, VK_CONTROL}, {"Shift+Tab", VK_TAB, VK_SHIFT}, {"Tab", VK_TAB, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(cues(false, "the panel's activation"));
        ASSERT_TRUE(pressAndTaken(c.key, c.modifier));
        EXPECT_TRUE(cues(true, c.name));
        // A lone Alt leaves the window in the menu mode of its system menu,
        // which Escape leaves again.
        if (c.key == VK_MENU) {
            ASSERT_TRUE(pressAndTaken(VK_ESCAPE));
        }
        ASSERT_TRUE(other.activate()) << "the other window does not become the active one";
        ASSERT_TRUE(activate()) << "MainWindow does not become the active window again";
    }
}

// A deactivation hides the cues everywhere; the panel's activation by other
// means than the keyboard leaves them hidden, and the next key that asks
// shows them again.
TEST_F(WindowCues, HiddenAgainWhenTheWindowLosesTheActivation) {
    pressKey(VK_TAB);
    ASSERT_TRUE(cues(true, "Tab"));
    OtherWindow other;
    ASSERT_TRUE(other.activate()) << "the other window does not become the active one";
    EXPECT_TRUE(cues(false, "another window's activation"));
    ASSERT_TRUE(activate()) << "MainWindow does not become the active window again";
    EXPECT_TRUE(cues(false, "the panel's activation"));
    pressKey(VK_SHIFT);
    EXPECT_TRUE(cues(true, "Shift after the activation"));
}

}  // namespace
