// SPDX-License-Identifier: GPL-3.0-or-later
// MainWindow in Qt 6 Widgets: the window system and the gadget operations
// that the panel's core drives, posting the window's events into its queue.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/event_queue.h"
#include "ui/gadget_ops.h"
#include "ui/gadget_table.h"
#include "ui/window_system.h"

QT_BEGIN_NAMESPACE
class QComboBox;
class QFont;
class QMessageBox;
QT_END_NAMESPACE

namespace kelvor::qt {

class PanelWidget;

class QtPanelWindow final : public WindowSystem, public GadgetOps {
public:
    // To be called before the QApplication is made. The panel is laid out in
    // pixels and nothing of it follows the display's resolution: the toolkit
    // takes every display for 96 dpi (point sizes and the style's metrics
    // alike), and its automatic scaling stays off unless the user asks for
    // it (QT_ENABLE_HIGHDPI_SCALING=1, QT_SCALE_FACTOR), when it scales the
    // whole window, rectangles and fonts together. Where the environment
    // leaves the character type at the C locale, it becomes C.UTF-8, as Qt
    // would make it, without Qt's note about it.
    static void prepareApplication();

    explicit QtPanelWindow(EventQueue& events);
    QtPanelWindow(const QtPanelWindow&) = delete;
    QtPanelWindow& operator=(const QtPanelWindow&) = delete;
    ~QtPanelWindow();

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

    // A close request from outside the window (a termination signal): the
    // close event, and the message box dismissed if one is up.
    void requestClose();

    // MainWindow and its gadgets' widgets, while they exist; for the
    // program's tests and tools.
    QWidget* mainWindow() const;
    QWidget* gadgetWidget(int number) const;
    QComboBox* portList() const;

private:
    EventQueue& events_;
    std::unique_ptr<PanelWidget> window_;
    std::map<int, QPointer<QWidget>> gadgets_;
    std::array<std::unique_ptr<QFont>, Fonts.size()> fonts_;
    QMessageBox* messageBox_ = nullptr;  // while one is shown
};

}  // namespace kelvor::qt
