// SPDX-License-Identifier: GPL-3.0-or-later
// MainWindow, its fonts and gadgets, and the wait that turns window messages
// into the core's events.
#include "ui/win32/win32_panel_window.h"

#include <commctrl.h>
#include <objbase.h>

#include "ui/win32/gadget_create_parameters.h"
#include "win32/wide_text.h"

namespace kelvor::win32 {
namespace {

// The size of the stock default GUI font on every Windows (MS Shell Dlg 8).
constexpr int DefaultGuiFontPoints = 8;

// Command identifiers of the Tab and Shift+Tab accelerators; no gadget has them.
constexpr WORD TabForwardCommand = 0x7F01;
constexpr WORD TabBackwardCommand = 0x7F02;
// The notification code of a WM_COMMAND that an accelerator sends.
constexpr unsigned FromAccelerator = 1;

// MainWindow's own messages: one that only ends the wait for the next message,
// and one that gives the focus back once the window is restored.
constexpr UINT WakeMessage = WM_APP;
constexpr UINT FocusAfterRestoreMessage = WM_APP + 1;

constexpr WPARAM HiddenCues = MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL);
constexpr WPARAM ShownCues = MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL);

// Counts the program's own work on its gadgets for as long as it lasts.
class OwnChange {
public:
    explicit OwnChange(int& depth) : depth_(depth) { ++depth_; }
    ~OwnChange() { --depth_; }
    OwnChange(const OwnChange&) = delete;
    OwnChange& operator=(const OwnChange&) = delete;

private:
    int& depth_;
};

HMENU controlId(int number) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(number)); }

HBRUSH systemColourBrush(int index) { return reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(index + 1)); }

bool isButton(int number) {
    const auto gadget = findGadget(number);
    return gadget && gadget->kind == GadgetKind::Button;
}

bool isPlainText(int number) {
    const auto gadget = findGadget(number);
    return gadget && gadget->kind == GadgetKind::Text;
}

}  // namespace

Win32PanelWindow::~Win32PanelWindow() {
    destroyMainWindow();
    deleteFonts();
}

void Win32PanelWindow::prepare() {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_INTERNET_CLASSES | ICC_USEREX_CLASSES |
                                                                    ICC_DATE_CLASSES | ICC_HOTKEY_CLASS |
                                                                    ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);
    // The component object library serves nothing the panel shows; it is
    // initialised for the main thread as the platform expects of a GUI program.
    static_cast<void>(CoInitialize(nullptr));
}

bool Win32PanelWindow::openMainWindow(const MainWindowLayout& layout) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance_;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = systemColourBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = MainWindowClass;
    windowClass_ = RegisterClassExW(&windowClass);
    if (windowClass_ == 0) return false;

    // The outer size that gives a client area of exactly the requested size.
    RECT outer{0, 0, layout.clientWidth, layout.clientHeight};
    AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
    const std::wstring caption = widen(layout.caption);
    mainWindow_ = CreateWindowExW(0, MainWindowClass, caption.c_str(), WS_OVERLAPPEDWINDOW, layout.outerX,
                                  layout.outerY, outer.right - outer.left, outer.bottom - outer.top, nullptr,
                                  nullptr, instance_, this);
    if (mainWindow_ == nullptr) {
        UnregisterClassW(MainWindowClass, instance_);
        windowClass_ = 0;
        return false;
    }

    ACCEL keys[] = {{FVIRTKEY, VK_TAB, TabForwardCommand}, {FVIRTKEY | FSHIFT, VK_TAB, TabBackwardCommand}};
    accelerators_ = CreateAcceleratorTableW(keys, 2);

    ShowWindow(mainWindow_, SW_SHOWNORMAL);
    UpdateWindow(mainWindow_);
    hideFocusCues();
    createDefaultFont();
    return true;
}

void Win32PanelWindow::createFont(const FontDefinition& font) {
    if (font.number < 1 || font.number >= static_cast<int>(fonts_.size())) return;
    const std::wstring face = widen(font.face);
    fonts_[static_cast<std::size_t>(font.number)] = CreateFontW(
        -fontPixelHeight(font.points, LayoutDotsPerInch), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
        DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, face.c_str());
}

// The system's default GUI font as it is at the layout's resolution: the
// stock object's face, charset and the rest, at the height that its point
// size has at LayoutDotsPerInch. The stock object itself grows with the
// display's resolution, and its texts would no longer fit their boxes.
void Win32PanelWindow::createDefaultFont() {
    LOGFONTW stock{};
    if (GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(stock), &stock) != sizeof(stock)) return;
    stock.lfHeight = -fontPixelHeight(DefaultGuiFontPoints, LayoutDotsPerInch);
    stock.lfWidth = 0;
    fonts_[static_cast<std::size_t>(DefaultFont)] = CreateFontIndirectW(&stock);
}

HFONT Win32PanelWindow::defaultFont() const {
    HFONT own = fonts_[static_cast<std::size_t>(DefaultFont)];
    return own != nullptr ? own : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void Win32PanelWindow::createGadget(const Gadget& gadget) {
    if (mainWindow_ == nullptr || gadget.number <= 0 || gadget.number >= MaxGadgetNumber) return;
    const GadgetCreateParameters made = createParametersOf(gadget);

    OwnChange own(ownChanges_);
    const std::wstring text = widen(gadget.text);
    HWND window = CreateWindowExW(made.extendedStyle, made.className, text.c_str(), made.style, gadget.rect.x,
                                  gadget.rect.y, gadget.rect.width, made.height, mainWindow_,
                                  controlId(gadget.number), instance_, nullptr);
    if (window == nullptr) return;
    // A new gadget is painted from the queue anyway; a redraw here would paint
    // it once more, at once, for every gadget of the window.
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(defaultFont()), FALSE);
    // The closed port list is exactly as tall as its table row.
    if (gadget.kind == GadgetKind::PortList) fitClosedPortList(window, gadget.rect.height);
    if (!cuesShown_) SendMessageW(window, WM_UPDATEUISTATE, HiddenCues, 0);
    gadgets_[static_cast<std::size_t>(gadget.number)].window = window;
}

void Win32PanelWindow::waitForEvents() {
    while (events_.empty()) {
        MSG message;
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            // The thread is told to quit, or its queue is gone: nothing more
            // can come, so the panel closes as on a close request.
            events_.post(Event::close());
            return;
        }
        if (mainWindow_ != nullptr && GetActiveWindow() == mainWindow_) {
            if (!cuesShown_ &&
                (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_MENU) < 0))
                showFocusCues();
            if (accelerators_ != nullptr && TranslateAcceleratorW(mainWindow_, accelerators_, &message))
                continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void Win32PanelWindow::destroyMainWindow() {
    if (mainWindow_ != nullptr) {
        DestroyWindow(mainWindow_);
        mainWindow_ = nullptr;
    }
    gadgets_ = {};
    savedFocus_ = nullptr;
    minimised_ = false;
    if (windowClass_ != 0) {
        UnregisterClassW(MainWindowClass, instance_);
        windowClass_ = 0;
    }
    if (accelerators_ != nullptr) {
        DestroyAcceleratorTable(accelerators_);
        accelerators_ = nullptr;
    }
}

void Win32PanelWindow::deleteFonts() {
    for (HFONT& font : fonts_) {
        if (font != nullptr) DeleteObject(font);
        font = nullptr;
    }
}

HWND Win32PanelWindow::gadgetWindow(int number) const {
    if (number <= 0 || number >= MaxGadgetNumber) return nullptr;
    return gadgets_[static_cast<std::size_t>(number)].window;
}

void Win32PanelWindow::setText(int gadget, std::string_view text) {
    HWND window = gadgetWindow(gadget);
    if (window == nullptr) return;
    OwnChange own(ownChanges_);
    const std::wstring wide = widen(text);
    if (gadget == gid::PortList) {
        SetWindowTextW(window, wide.c_str());
        return;
    }
    // The new text is painted with whatever colour the caller sets next, never
    // in the old one: drawing is held while the text changes, and the box is
    // repainted from the queue.
    SendMessageW(window, WM_SETREDRAW, FALSE, 0);
    SetWindowTextW(window, wide.c_str());
    SendMessageW(window, WM_SETREDRAW, TRUE, 0);
    repaint(gadget, window);
}

bool Win32PanelWindow::drawnWithoutBackground(int gadget) const {
    return isPlainText(gadget) && !gadgets_[static_cast<std::size_t>(gadget)].hasColour;
}

// Queues the repainting of a gadget whose text or font changed. A text drawn
// without a background of its own would leave the old text beneath the new
// one: MainWindow's background is repainted there first, and then every
// gadget with a part in that place, the earlier ones first, as they are
// stacked.
void Win32PanelWindow::repaint(int gadget, HWND window) {
    if (!drawnWithoutBackground(gadget)) {
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
        return;
    }
    RECT place{};
    GetWindowRect(window, &place);
    MapWindowPoints(nullptr, mainWindow_, reinterpret_cast<POINT*>(&place), 2);
    RedrawWindow(mainWindow_, &place, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

std::string Win32PanelWindow::readText(int gadget) {
    HWND window = gadgetWindow(gadget);
    if (window == nullptr) return {};
    return narrow(windowText(window));
}

void Win32PanelWindow::applyFont(int gadget, int font) {
    HWND window = gadgetWindow(gadget);
    if (window == nullptr) return;
    HFONT handle = font >= 1 && font < static_cast<int>(fonts_.size())
                       ? fonts_[static_cast<std::size_t>(font)]
                       : nullptr;
    OwnChange own(ownChanges_);
    // Repainted from the queue, as a changed text is, rather than at once:
    // start-up applies fonts to many gadgets that are still to be painted.
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(handle), FALSE);
    repaint(gadget, window);
}

void Win32PanelWindow::setTextColour(int gadget, Rgb colour) {
    HWND window = gadgetWindow(gadget);
    if (window == nullptr) return;
    GadgetSlot& slot = gadgets_[static_cast<std::size_t>(gadget)];
    slot.hasColour = true;
    slot.colour = RGB(colour.red, colour.green, colour.blue);
    OwnChange own(ownChanges_);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
}

void Win32PanelWindow::appendItem(int gadget, std::string_view text) {
    HWND window = gadgetWindow(gadget);
    if (window == nullptr || gadget != gid::PortList) return;
    OwnChange own(ownChanges_);
    const std::wstring wide = widen(text);
    SendMessageW(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

void Win32PanelWindow::selectItem(int gadget, int index) {
    HWND window = gadgetWindow(gadget);
    if (window == nullptr || gadget != gid::PortList) return;
    OwnChange own(ownChanges_);
    SendMessageW(window, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void Win32PanelWindow::showMessageBox(std::string_view title, std::string_view text) {
    // Owned by the foreground window when that is one of ours; otherwise the
    // box has no owner and disables every window of this thread instead.
    HWND owner = GetForegroundWindow();
    DWORD process = 0;
    if (owner != nullptr) GetWindowThreadProcessId(owner, &process);
    if (process != GetCurrentProcessId()) owner = nullptr;
    const std::wstring wideTitle = widen(title);
    const std::wstring wideText = widen(text);
    MessageBoxW(owner, wideText.c_str(), wideTitle.c_str(), owner != nullptr ? MB_OK : MB_OK | MB_TASKMODAL);
}

void Win32PanelWindow::showFocusCues() {
    cuesShown_ = true;
    if (mainWindow_ != nullptr) SendMessageW(mainWindow_, WM_CHANGEUISTATE, ShownCues, 0);
}

void Win32PanelWindow::hideFocusCues() {
    cuesShown_ = false;
    if (mainWindow_ != nullptr) SendMessageW(mainWindow_, WM_CHANGEUISTATE, HiddenCues, 0);
}

// Tab and Shift+Tab: the next or previous gadget of the Tab cycle that can
// take the focus, wrapping around; from nowhere, the first or the last.
void Win32PanelWindow::moveFocus(bool backwards) {
    const int count = static_cast<int>(TabCycle.size());
    HWND focus = GetFocus();
    int current = -1;
    for (int i = 0; i < count; ++i) {
        HWND window = gadgetWindow(TabCycle[static_cast<std::size_t>(i)]);
        if (window != nullptr && focus != nullptr && (window == focus || IsChild(window, focus))) current = i;
    }
    for (int step = 1; step <= count; ++step) {
        int index = 0;
        if (current < 0)
            index = backwards ? count - step : step - 1;
        else
            index = ((backwards ? current - step : current + step) % count + count) % count;
        HWND window = gadgetWindow(TabCycle[static_cast<std::size_t>(index)]);
        if (window != nullptr && IsWindowVisible(window) && IsWindowEnabled(window)) {
            SetFocus(window);
            break;
        }
    }
    showFocusCues();
}

bool Win32PanelWindow::restoreFocus() {
    if (savedFocus_ == nullptr || !IsWindow(savedFocus_) || !IsChild(mainWindow_, savedFocus_)) return false;
    SetFocus(savedFocus_);
    return true;
}

// Queues the event for the loop, and makes sure the loop sees it now. A
// message that another thread sends, or that the system sends as it hands
// the activation to another window, is handled inside GetMessage, which then
// goes on waiting: without a message of its own in the queue the event would
// wait for the next input.
void Win32PanelWindow::queueEvent(const Event& event) {
    events_.post(event);
    if (mainWindow_ != nullptr) PostMessageW(mainWindow_, WakeMessage, 0, 0);
}

void Win32PanelWindow::onCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const unsigned code = HIWORD(wParam);
    if (lParam == 0) {
        if (code == FromAccelerator && id == TabForwardCommand) moveFocus(false);
        if (code == FromAccelerator && id == TabBackwardCommand) moveFocus(true);
        return;
    }
    if (ownChanges_ > 0) return;
    if (isButton(id)) {
        if (code == BN_CLICKED) queueEvent(Event::gadgetEvent(id, GadgetSignal::Click));
        return;
    }
    if (id == gid::PortList) {
        switch (code) {
            case CBN_SELCHANGE:
            case CBN_EDITCHANGE:
                queueEvent(Event::gadgetEvent(id, GadgetSignal::Change));
                break;
            case CBN_SETFOCUS:
                queueEvent(Event::gadgetEvent(id, GadgetSignal::Focus));
                break;
            case CBN_KILLFOCUS:
                queueEvent(Event::gadgetEvent(id, GadgetSignal::LostFocus));
                break;
            default:
                break;
        }
    }
}

LRESULT Win32PanelWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            onCommand(wParam, lParam);
            return 0;
        case WM_CLOSE:
            // Only a request: the window stays as it is until shutdown destroys it.
            queueEvent(Event::close());
            return 0;
        case WM_CTLCOLORSTATIC: {
            HWND control = reinterpret_cast<HWND>(lParam);
            const int id = GetDlgCtrlID(control);
            if (gadgetWindow(id) != control) break;
            if (gadgets_[static_cast<std::size_t>(id)].hasColour) {
                HDC dc = reinterpret_cast<HDC>(wParam);
                SetTextColor(dc, gadgets_[static_cast<std::size_t>(id)].colour);
                SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
            }
            if (drawnWithoutBackground(id)) {
                // A plain text has no background of its own: only its
                // characters are drawn, in the system's colour for static
                // text, over the window's button-face colour. Where texts and
                // other gadgets overlap, a later text then leaves whole what
                // an earlier gadget drew beneath it.
                DefWindowProcW(mainWindow_, message, wParam, lParam);
                SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
                return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
            }
            break;
        }
        case WM_ACTIVATE: {
            const bool inactive = LOWORD(wParam) == WA_INACTIVE;
            const bool minimised = HIWORD(wParam) != 0;
            if (inactive || minimised) {
                // The gadget that has the focus now gets it back when the
                // window is active again, also after minimising and restoring.
                HWND focus = GetFocus();
                if (focus != nullptr && IsChild(mainWindow_, focus)) savedFocus_ = focus;
            }
            if (inactive) {
                hideFocusCues();
                return 0;
            }
            if (minimised) break;
            // Activated on the way back from minimised: the system is still
            // to give MainWindow itself the focus once the window has its
            // size back. A gadget given the focus now would lose it again at
            // once, and the port list would tell of a loss and a gain that
            // the user never saw; the focus goes back when the restoring is
            // over (FocusAfterRestoreMessage).
            if (minimised_) return 0;
            if (restoreFocus()) return 0;
            break;
        }
        case WM_SIZE:
            if (wParam == SIZE_MINIMIZED) {
                // Also saved here: a window can be minimised without being
                // deactivated (under Wine, when the window manager's focus
                // events come late), and the focus is lost on restoring.
                HWND focus = GetFocus();
                if (focus != nullptr && IsChild(mainWindow_, focus)) savedFocus_ = focus;
                minimised_ = true;
            } else if (minimised_) {
                minimised_ = false;
                PostMessageW(mainWindow_, FocusAfterRestoreMessage, 0, 0);
            }
            break;
        case WM_SETFOCUS:
            // MainWindow itself gets the focus when it is activated or
            // restored with no gadget focused: it hands it on, once the
            // window is no longer minimised (see WM_ACTIVATE).
            if (!minimised_ && restoreFocus()) return 0;
            break;
        case FocusAfterRestoreMessage: {
            HWND focus = GetFocus();
            if (GetActiveWindow() == mainWindow_ && (focus == nullptr || focus == mainWindow_))
                restoreFocus();
            return 0;
        }
        case WakeMessage:
            return 0;
        default:
            break;
    }
    return DefWindowProcW(mainWindow_, message, wParam, lParam);
}

LRESULT CALLBACK Win32PanelWindow::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* self = static_cast<Win32PanelWindow*>(create->lpCreateParams);
        self->mainWindow_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32PanelWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->mainWindow_ != window)
        return DefWindowProcW(window, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

}  // namespace kelvor::win32
