// SPDX-License-Identifier: GPL-3.0-or-later
// MainWindow and its gadgets on the Win32 API (wide-character functions).
#pragma once

#include <windows.h>

#include <array>
#include <string>
#include <string_view>

#include "app/event_queue.h"
#include "app/panel_table.h"
#include "ui/gadget_ops.h"
#include "ui/window_system.h"

namespace kelvor::win32 {

// The window class of MainWindow, by which tools may also find it.
inline constexpr wchar_t MainWindowClass[] = L"KelvorPanelMainWindow";

class Win32PanelWindow final : public WindowSystem, public GadgetOps {
public:
    Win32PanelWindow(HINSTANCE instance, EventQueue& events) : instance_(instance), events_(events) {}
    ~Win32PanelWindow();
    Win32PanelWindow(const Win32PanelWindow&) = delete;
    Win32PanelWindow& operator=(const Win32PanelWindow&) = delete;

    // WindowSystem
    void prepare() override;
    bool openMainWindow(const MainWindowLayout& layout) override;
    void createFont(const FontDefinition& font) override;
    void createGadget(const Gadget& gadget) override;
    void waitForEvents() override;
    void destroyMainWindow() override;
    void deleteFonts() override;

    // GadgetOps
    void setText(int gadget, std::string_view text) override;
    std::string readText(int gadget) override;
    void applyFont(int gadget, int font) override;
    void setTextColour(int gadget, Rgb colour) override;
    void appendItem(int gadget, std::string_view text) override;
    void selectItem(int gadget, int index) override;
    void showMessageBox(std::string_view title, std::string_view text) override;

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void onCommand(WPARAM wParam, LPARAM lParam);
    void queueEvent(const Event& event);
    void moveFocus(bool backwards);
    // Gives the focus back to the gadget that had it when the window was last
    // deactivated or minimised; false when there is none.
    bool restoreFocus();
    void showFocusCues();
    void hideFocusCues();
    HWND gadgetWindow(int number) const;
    // A plain text without a text colour: only its characters are drawn.
    bool drawnWithoutBackground(int gadget) const;
    void repaint(int gadget, HWND window);
    void createDefaultFont();
    HFONT defaultFont() const;

    // Gadget numbers are small; one slot per number up to the table's highest.
    static constexpr int MaxGadgetNumber = highestGadgetNumber() + 1;
    struct GadgetSlot {
        HWND window = nullptr;
        bool hasColour = false;
        COLORREF colour = 0;
    };

    HINSTANCE instance_;
    EventQueue& events_;
    HWND mainWindow_ = nullptr;
    ATOM windowClass_ = 0;
    HACCEL accelerators_ = nullptr;
    // By font number: fonts 1 to 4, and at DefaultFont the program's own copy
    // of the default GUI font.
    std::array<HFONT, Fonts.size() + 1> fonts_{};
    std::array<GadgetSlot, MaxGadgetNumber> gadgets_{};
    HWND savedFocus_ = nullptr;
    // From the moment the window is minimised until it has its size back.
    bool minimised_ = false;
    bool cuesShown_ = false;
    // Above zero while the program itself works on its gadgets: whatever
    // notification that causes is the program's, not the user's.
    int ownChanges_ = 0;
};

}  // namespace kelvor::win32
