// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt window built from the gadget table, and the panel driven through
// real widget events: clicks, keys, focus, the message box and closing.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <functional>

#include "app/panel_table.h"
#include "panel_fixture.h"
#include "support/expected.h"
#include "support/pty.h"
#include "support/same_numbers.h"

namespace kelvor {
namespace {

using testing::PseudoTerminal;
using testing::QtPanel;
using testing::TempDir;

// The fonts as the panel asks for them: face and character height in pixels,
// the same at every resolution of the display (font 0 is the default GUI font
// of 8 points at 96 pixels per inch).
struct ExpectedFont {
    const char* face;  // nullptr: the toolkit's sans-serif face
    int pixels;
    const char* shownFace;
};
const ExpectedFont ExpectedFonts[] = {
    {nullptr, testing::ExpectedDefaultFontPixelHeight, nullptr},
    {testing::ExpectedFonts[0].face.data(), testing::ExpectedFonts[0].pixelHeight, "Liberation Serif"},
    {testing::ExpectedFonts[1].face.data(), testing::ExpectedFonts[1].pixelHeight, "Liberation Serif"},
    {testing::ExpectedFonts[2].face.data(), testing::ExpectedFonts[2].pixelHeight, "Liberation Sans"},
    {testing::ExpectedFonts[3].face.data(), testing::ExpectedFonts[3].pixelHeight, "Liberation Serif"},
};

int gadgetNumber(const QWidget* widget) {
    if (widget == nullptr) return 0;
    const QString name = widget->objectName();
    return name.startsWith(u"gadget") ? name.mid(6).toInt() : -1;
}

QColor textColour(QLabel* label) { return label->palette().color(QPalette::WindowText); }
QColor qColour(Rgb c) { return {c.red, c.green, c.blue}; }

class PanelWindowTest : public ::testing::Test {
protected:
    void SetUp() override { panel.start(); }
    QtPanel panel;
};

TEST_F(PanelWindowTest, MainWindowHasItsCaptionPlaceAndSize) {
    QWidget* main = panel.window.mainWindow();
    EXPECT_EQ(main->windowTitle().toStdString(), std::string(MainWindow.caption));
    EXPECT_EQ(main->size(), QSize(testing::ExpectedClientWidth, testing::ExpectedClientHeight));
    EXPECT_EQ(main->frameGeometry().topLeft(), QPoint(testing::ExpectedWindowX, testing::ExpectedWindowY));
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->palette().color(QPalette::Window), main->palette().color(QPalette::Button));
    EXPECT_TRUE(main->autoFillBackground());
}

TEST_F(PanelWindowTest, EveryGadgetMatchesTheTable) {
    for (int absent : {1, 24, 39}) EXPECT_EQ(panel.widget(absent), nullptr) << absent;

    // The gadgets' widgets, in the order in which they were created, each as
    // written out in the table of expected values, not as the program's own
    // table has it.
    std::vector<int> creationOrder;
    for (QObject* child : panel.window.mainWindow()->children()) {
        const int number = gadgetNumber(qobject_cast<QWidget*>(child));
        if (number > 0) creationOrder.push_back(number);
    }
    std::vector<int> expectedOrder;
    for (const testing::ExpectedGadget& g : testing::ExpectedGadgets) expectedOrder.push_back(g.number);
    EXPECT_TRUE(testing::sameNumbers(creationOrder, expectedOrder)) << "MainWindow's gadget widgets";

    for (const testing::ExpectedGadget& g : testing::ExpectedGadgets) {
        SCOPED_TRACE("gadget " + std::to_string(g.number));
        QWidget* w = panel.widget(g.number);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), QRect(g.rect.x, g.rect.y, g.rect.width, g.rect.height));
        EXPECT_TRUE(w->isVisible());
        switch (g.kind) {
            case GadgetKind::Text:
            case GadgetKind::BorderedText: {
                auto* label = qobject_cast<QLabel*>(w);
                ASSERT_NE(label, nullptr);
                EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
                EXPECT_TRUE(label->wordWrap());
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
                EXPECT_EQ(label->indent(), 0);
                EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
                if (g.kind == GadgetKind::BorderedText) {
                    EXPECT_EQ(label->frameShape(), QFrame::WinPanel);
                    EXPECT_EQ(label->frameShadow(), QFrame::Sunken);
                    EXPECT_EQ(label->frameWidth(), 2);
                } else {
                    EXPECT_EQ(label->frameShape(), QFrame::NoFrame);
                }
                if (g.number != gid::PortStatus) {
                    EXPECT_EQ(label->text().toStdString(), std::string(g.text));
                }
                // A label's text is what a screen reader reads.
                EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name),
                          label->text());
                break;
            }
            case GadgetKind::Button: {
                auto* button = qobject_cast<QPushButton*>(w);
                ASSERT_NE(button, nullptr);
                EXPECT_EQ(button->text().toStdString(), std::string(g.text));
                EXPECT_FALSE(button->autoDefault());
                EXPECT_FALSE(button->isDefault());
                EXPECT_EQ(button->focusPolicy(), Qt::StrongFocus);
                break;
            }
            case GadgetKind::PortList: {
                QComboBox* box = panel.portList();
                ASSERT_EQ(box, w);
                EXPECT_TRUE(box->isEditable());
                EXPECT_EQ(box->insertPolicy(), QComboBox::NoInsert);
                EXPECT_EQ(box->completer(), nullptr);
                ASSERT_EQ(box->count(), 20);
                for (int k = 0; k < 20; ++k) EXPECT_EQ(box->itemText(k), QStringLiteral("COM%1").arg(k + 1));
                EXPECT_EQ(box->currentIndex(), 0);
                EXPECT_EQ(box->currentText(), u"COM1");
                break;
            }
        }
        const QFont font = w->font();
        const ExpectedFont& expected = ExpectedFonts[static_cast<std::size_t>(g.font)];
        EXPECT_EQ(font.pixelSize(), expected.pixels);
        if (expected.face != nullptr) {
            EXPECT_EQ(font.family().toStdString(), expected.face);
            EXPECT_EQ(font.weight(), QFont::Normal);
            EXPECT_FALSE(font.italic());
            // The metric-compatible faces of fonts-liberation2 stand in.
            EXPECT_EQ(QFontInfo(font).family().toStdString(), expected.shownFace);
        }
    }
    // COM1 is not opened in the tests, so the status line reports the failure.
    EXPECT_EQ(panel.text(gid::PortStatus), testing::expectedPortFailedText("COM1"));
    EXPECT_EQ(textColour(panel.label(gid::PortStatus)), qColour(LinkRed));
    EXPECT_EQ(textColour(panel.label(gid::LinkStatus)), qColour(LinkRed));
    EXPECT_TRUE(panel.label(gid::LinkStatus)->autoFillBackground());
}

TEST_F(PanelWindowTest, NoGadgetHasTheFocusUntilTheUserGivesIt) {
    EXPECT_EQ(gadgetNumber(QApplication::focusWidget()), -1) << "MainWindow itself holds the focus";
    testing::MessageBoxDismisser dismisser;  // had gid::ReadSettings the focus, Space would show its box
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(panel.settle(), 0) << "Space presses no button";
    EXPECT_EQ(panel.text(gid::StartPortionBox), " 0.1");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(panel.settle(), 0);
    EXPECT_EQ(gadgetNumber(QApplication::focusWidget()), gid::ReadSettings)
        << "Tab goes to the first tab stop";
}

// Every text whole in its box, measured with the font of the gadget's own
// widget: the texts of start-up and those that the panel writes later, at
// whatever resolution the display reports (the test command runs these at
// 96, 120, 144 and 192 dpi).
TEST_F(PanelWindowTest, EveryTextFitsItsBoxAtThisResolution) {
    const std::pair<int, const char*> laterTexts[] = {
        {4, " 2.5"},
        {4, "  ---"},
        {9, " 2.50"},
        {9, "  ---"},
        {27, " 1.00"},
        {34, " 1.00"},
        {15, "  40"},
        {40, "  90"},
        {40, "  ---"},
        {46, "  35"},
        {116, "Экономайзер выключен"},
        {50, " Реакция на педаль отключена"},
        {50, "        Педаль задействована"},
        {92, "Порт COM20 открыт"},
        {92, "Не удалось открыть порт COM20"},
    };
    std::vector<std::pair<int, std::string>> texts;
    for (const Gadget& g : Gadgets) {
        if (g.kind != GadgetKind::PortList) texts.emplace_back(g.number, panel.text(g.number));
    }
    for (const auto& [number, text] : laterTexts) texts.emplace_back(number, text);

    for (const auto& [number, text] : texts) {
        SCOPED_TRACE("gadget " + std::to_string(number) + " '" + text + "'");
        QWidget* w = panel.widget(number);
        const QFontMetrics metrics(w->font());
        const QString shown = QString::fromStdString(text);
        QRect room = w->contentsRect();
        if (panel.button(number) != nullptr) room.adjust(3, 3, -3, -3);  // the button's frame
        // The separator lines of underscores run to the end of their boxes
        // and are cut there, as on the window system the panel was drawn on.
        if (!text.starts_with("___")) {
            EXPECT_LE(metrics.horizontalAdvance(shown), room.width());
        }
        // The ink, drawn from the top of the box, ends inside it.
        EXPECT_LE(metrics.ascent() + metrics.tightBoundingRect(shown).bottom(), room.height());
    }
    // The port list's edit field holds the longest item.
    const QFontMetrics metrics(panel.portEdit()->font());
    EXPECT_LE(metrics.horizontalAdvance(QStringLiteral("COM20")), panel.portEdit()->contentsRect().width());
    EXPECT_LE(metrics.height(), panel.portEdit()->height());
}

TEST_F(PanelWindowTest, TabAndShiftTabFollowTheCycle) {
    panel.button(gid::ReadSettings)->setFocus(Qt::OtherFocusReason);
    std::vector<int> forward{gadgetNumber(QApplication::focusWidget())};
    for (std::size_t k = 0; k < testing::ExpectedTabCycle.size(); ++k) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward.push_back(gadgetNumber(QApplication::focusWidget()));
    }
    std::vector<int> expected(testing::ExpectedTabCycle.begin(), testing::ExpectedTabCycle.end());
    expected.push_back(expected.front());
    EXPECT_EQ(forward, expected);

    std::vector<int> backward{gadgetNumber(QApplication::focusWidget())};
    for (std::size_t k = 0; k < testing::ExpectedTabCycle.size(); ++k) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        backward.push_back(gadgetNumber(QApplication::focusWidget()));
    }
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(backward, expected);
}

TEST_F(PanelWindowTest, ButtonsRaiseOneEventPerCompletedPress) {
    QPushButton* plus = panel.button(gid::StartPortionUp);
    QWindow* window = panel.window.mainWindow()->windowHandle();
    QTest::mousePress(window, Qt::LeftButton, {}, plus->geometry().center());
    QApplication::processEvents();
    EXPECT_TRUE(panel.events.empty()) << "nothing on press";
    QTest::mouseRelease(window, Qt::LeftButton, {}, plus->geometry().center());
    EXPECT_EQ(panel.settle(), 1);
    EXPECT_EQ(panel.text(4), " 0.2");

    // Two quick clicks: Qt makes the second press a double click.
    panel.click(gid::StartPortionUp);
    panel.click(gid::StartPortionUp);
    EXPECT_EQ(panel.settle(), 2) << "a double click is two clicks";
    EXPECT_EQ(panel.text(4), " 0.4");

    // Space presses the focused button; Enter and Escape do nothing.
    plus->setFocus(Qt::TabFocusReason);
    QTest::keyClick(plus, Qt::Key_Space);
    EXPECT_EQ(panel.settle(), 1);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) QTest::keyClick(plus, key);
    EXPECT_EQ(panel.settle(), 0);
    EXPECT_EQ(panel.text(4), " 0.5");

    // Texts raise nothing.
    panel.click(4);
    panel.click(gid::PortLabel);
    EXPECT_EQ(panel.settle(), 0);
    EXPECT_EQ(QApplication::focusWidget(), plus) << "labels take no focus";
}

TEST_F(PanelWindowTest, SteppersStopAtTheirLimits) {
    for (const testing::ExpectedStepper& s : testing::ExpectedSteppers) {
        SCOPED_TRACE(s.name);
        for (int k = 0; k < 60; ++k) panel.click(s.plusButton);
        panel.settle();
        EXPECT_EQ(panel.text(s.valueBox), s.highestText);
        for (int k = 0; k < 60; ++k) panel.click(s.minusButton);
        panel.settle();
        EXPECT_EQ(panel.text(s.valueBox), s.bottomText);
    }
}

TEST_F(PanelWindowTest, SwitchesWriteTheirStatusTextsAndValueBoxes) {
    panel.click(gid::EconomizerOff);
    panel.settle();
    EXPECT_EQ(panel.text(gid::EconomizerStatus), "Экономайзер выключен");
    EXPECT_EQ(panel.text(gid::EconomizerDelayBox), "  ---");
    panel.click(gid::EconomizerDelayUp);  // switched off: no step
    panel.click(gid::EconomizerOn);
    panel.settle();
    EXPECT_EQ(panel.text(gid::EconomizerStatus), " Экономайзер включен");
    EXPECT_EQ(panel.text(gid::EconomizerDelayBox), " 0.35");

    panel.click(gid::PedalReactionOff);
    panel.settle();
    EXPECT_EQ(panel.text(gid::PedalReactionStatus), " Реакция на педаль отключена");
    EXPECT_EQ(panel.text(gid::PetrolSwitchLevelBox), "  ---");
    EXPECT_EQ(panel.text(gid::GasSwitchLevelBox), "  ---");
    panel.click(gid::PedalReactionOn);
    EXPECT_EQ(panel.settle(), 1);
    EXPECT_EQ(panel.text(gid::PedalReactionStatus), "        Педаль задействована");
    EXPECT_EQ(panel.text(gid::PetrolSwitchLevelBox), "  40");
    EXPECT_EQ(panel.text(gid::GasSwitchLevelBox), "  30");
    EXPECT_EQ(panel.label(gid::PedalReactionStatus)->font().pixelSize(), 23) << "font 4 re-applied";
}

TEST_F(PanelWindowTest, MessageBoxIsModalAndThePassGoesOnAfterIt) {
    // Value boxes that the pass rewrites before and after the box.
    panel.label(4)->setText("x");
    panel.label(46)->setText("x");
    testing::MessageBoxDismisser dismisser([&](QMessageBox& box) {
        EXPECT_EQ(box.windowTitle(), u"Ошибка данных");
        EXPECT_EQ(box.text(), u"Нет связи с контроллером!");
        EXPECT_EQ(box.icon(), QMessageBox::NoIcon);
        EXPECT_EQ(box.buttons().size(), 1);
        EXPECT_EQ(box.parentWidget(), panel.window.mainWindow());
        EXPECT_EQ(panel.text(4), " 0.1") << "handlers before the box have run";
        EXPECT_EQ(panel.text(46), "x") << "handlers after it have not";
        // MainWindow takes no input meanwhile.
        panel.click(gid::WriteSettings);
        panel.click(gid::StartPortionUp);
        QApplication::processEvents();
        EXPECT_TRUE(panel.events.empty());
    });
    panel.click(gid::ReadSettings);
    panel.settle();
    EXPECT_EQ(dismisser.boxes, 1);
    EXPECT_EQ(panel.text(46), "  30") << "the pass went on after the box";
    EXPECT_EQ(panel.text(4), " 0.1");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

class PortListTest : public PanelWindowTest {
protected:
    void SetUp() override {
        PanelWindowTest::SetUp();
        panel.button(gid::GasSwitchLevelDown)->setFocus(Qt::OtherFocusReason);
        panel.settle();
        panel.log.clear();
    }
    // The port list gets the focus by a click into its edit field.
    void clickIntoPortList() {
        panel.click(gid::PortList);
        panel.settle();
    }
    // The port list with the focus and its list dropped down, the reopening
    // of the focus change forgotten; the dropped-down list.
    QAbstractItemView* dropDownWithTheFocus() {
        clickIntoPortList();
        panel.log.clear();
        panel.portList()->showPopup();
        QApplication::processEvents();
        return panel.portList()->view();
    }
    PseudoTerminal pty;
};

TEST_F(PortListTest, TypedNameOpensTheTerminalWithItsLineSettings) {
    clickIntoPortList();
    EXPECT_EQ(panel.log, (testing::Log{"failed COM1"})) << "focus gained reopens";
    panel.log.clear();

    panel.typePortName(pty.slavePath());
    EXPECT_EQ(panel.settle(), 1) << "equal waiting change events are merged";
    EXPECT_EQ(panel.text(gid::PortStatus), testing::expectedPortOpenedText(pty.slavePath()));
    EXPECT_EQ(textColour(panel.label(gid::PortStatus)), qColour(PortOpenGreen));
    termios t{};
    ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B19200);
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD),
              static_cast<tcflag_t>(CS8 | CLOCAL | CREAD));

    // Enter adds nothing and raises nothing.
    QTest::keyClick(panel.portEdit(), Qt::Key_Return);
    EXPECT_EQ(panel.settle(), 0);
    EXPECT_EQ(panel.portList()->count(), 20);

    // Focus out by Tab reopens the same port; Tab lands on the tab stop after
    // the port list in the cycle (gid::ReadSettings, where it wraps).
    panel.log.clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(panel.settle(), 1);
    EXPECT_EQ(panel.log, (testing::Log{"close", "opened " + pty.slavePath()}));
    const auto portStop =
        std::find(testing::ExpectedTabCycle.begin(), testing::ExpectedTabCycle.end(), gid::PortList);
    ASSERT_NE(portStop, testing::ExpectedTabCycle.end());
    const int afterPortList =
        portStop + 1 == testing::ExpectedTabCycle.end() ? testing::ExpectedTabCycle.front() : *(portStop + 1);
    EXPECT_EQ(gadgetNumber(QApplication::focusWidget()), afterPortList);
    EXPECT_EQ(panel.text(gid::PortStatus), testing::expectedPortOpenedText(pty.slavePath()));

    // Clearing the field closes the port and fails on the empty name.
    clickIntoPortList();
    panel.log.clear();
    panel.portEdit()->selectAll();
    QTest::keyClick(panel.portEdit(), Qt::Key_Backspace);
    panel.settle();
    EXPECT_EQ(panel.log, (testing::Log{"close", "failed "}));
    EXPECT_EQ(panel.text(gid::PortStatus), "Не удалось открыть порт ");
    int exclusive = 1;
    ASSERT_EQ(ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the terminal was released";
}

TEST_F(PortListTest, OnlyTheUsersFourActionsRaiseEvents) {
    // The program's own changes raise nothing.
    panel.window.selectItem(gid::PortList, 4);
    panel.window.appendItem(gid::PortList, "extra");
    panel.window.setText(gid::PortList, "COM7");
    EXPECT_EQ(panel.settle(), 0);
    panel.window.selectItem(gid::PortList, 0);

    clickIntoPortList();
    panel.log.clear();
    // Opening and closing the drop-down is no focus change...
    panel.portList()->showPopup();
    QApplication::processEvents();
    panel.portList()->hidePopup();
    EXPECT_EQ(panel.settle(), 0);
    // ...also where the window system's reports of the opening are handled
    // only after the list has closed again, as in a busy program or on a slow
    // display connection.
    panel.portList()->showPopup();
    panel.portList()->hidePopup();
    QTest::qWait(200);  // the reports come in meanwhile
    EXPECT_EQ(panel.settle(), 0) << "opened and closed in one turn";
    // An X server gives MainWindow the activation back with its last report;
    // Qt's offscreen platform leaves it with the closed list's window.
    panel.window.mainWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.window.mainWindow()));
    EXPECT_EQ(panel.settle(), 0);

    // Arrow keys move the selection: one change each.
    QTest::keyClick(panel.portList(), Qt::Key_Down);
    EXPECT_EQ(panel.settle(), 1);
    EXPECT_EQ(panel.log, (testing::Log{"failed COM2"}));
    // Typing an item's name and leaving selects no item by itself.
    panel.typePortName("COM3");
    panel.settle();
    panel.log.clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(panel.settle(), 1) << "focus lost only";
    EXPECT_EQ(panel.log, (testing::Log{"failed COM3"}));
    EXPECT_EQ(panel.portList()->currentIndex(), 1);
}

TEST_F(PortListTest, EachArrowKeyMoveInTheOpenListReopensAndEscapeKeepsTheLast) {
    QAbstractItemView* list = dropDownWithTheFocus();
    ASSERT_TRUE(list->isVisible());
    for (const char* name : {"COM2", "COM3"}) {
        QTest::keyClick(list, Qt::Key_Down);
        EXPECT_EQ(panel.settle(), 1) << name;
        EXPECT_EQ(panel.portList()->currentText().toStdString(), name) << "the edit field shows the item";
    }
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(panel.settle(), 1);
    EXPECT_EQ(panel.log, (testing::Log{"failed COM2", "failed COM3", "failed COM2"}));
    EXPECT_EQ(panel.text(gid::PortStatus), testing::expectedPortFailedText("COM2"));

    panel.log.clear();
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_EQ(panel.settle(), 0) << "Escape raises nothing";
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(panel.portList()->currentText(), u"COM2") << "the last item moved to stays";
    EXPECT_EQ(panel.portList()->currentIndex(), 1);
    EXPECT_EQ(QApplication::focusWidget(), panel.portList());

    // Enter after a move selects nothing new and raises nothing more.
    panel.portList()->showPopup();
    QApplication::processEvents();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(panel.settle(), 1);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(panel.settle(), 0);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(panel.portList()->currentText(), u"COM3");
}

// Page Down and Page Up in the dropped-down list move the selection by a
// page of the list's visible items less one (as the arrow keys move it by
// one), clamped to the ends: each move selects the item and reopens the port
// once; at an end there is nothing to move and nothing happens. All twenty
// items are visible, so one page reaches either end.
TEST_F(PortListTest, PageKeysInTheOpenListMoveAPageAndReopenOnceEach) {
    QAbstractItemView* list = dropDownWithTheFocus();
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->indexAt(QPoint(1, list->viewport()->height() - 1)).row(), 19)
        << "all twenty items visible";
    const struct {
        const char* what;
        Qt::Key key;
        const char* shown;
        int reopenings;
    } presses[] = {
        {"Page Down", Qt::Key_PageDown, "COM20", 1},
        {"Page Down at the end", Qt::Key_PageDown, "COM20", 0},
        {"Up", Qt::Key_Up, "COM19", 1},
        {"Page Up", Qt::Key_PageUp, "COM1", 1},
        {"Page Up at the top", Qt::Key_PageUp, "COM1", 0},
    };
    for (const auto& press : presses) {
        SCOPED_TRACE(press.what);
        QTest::keyClick(list, press.key);
        EXPECT_EQ(panel.settle(), press.reopenings);
        EXPECT_EQ(panel.portList()->currentText().toStdString(), press.shown)
            << "the edit field shows the item";
        EXPECT_TRUE(list->isVisible()) << "the list stays down";
    }
    EXPECT_EQ(panel.log, (testing::Log{"failed COM20", "failed COM19", "failed COM1"}));
    EXPECT_EQ(panel.text(gid::PortStatus), testing::expectedPortFailedText("COM1"));
}

// A wheel turn with the mouse over `widget`, given to MainWindow's window as
// the window system's input is, so that Qt finds the widget under the mouse
// (the port list's edit field) and passes the event on as it does.
void turnWheelOver(QWidget* widget, int clicks) {
    QWidget* main = widget->window();
    const QPointF at = widget->mapTo(main, QRectF(widget->rect()).center());
    QWheelEvent wheel(at, main->mapToGlobal(at), {}, QPoint(0, -120 * clicks), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(main->windowHandle(), &wheel);
}

TEST_F(PortListTest, TheWheelChangesThePortOnlyWhileTheListHasTheFocus) {
    turnWheelOver(panel.portEdit(), 1);
    EXPECT_EQ(panel.settle(), 0);
    EXPECT_EQ(panel.portList()->currentText(), u"COM1");
    EXPECT_EQ(panel.log, testing::Log{});

    clickIntoPortList();
    panel.log.clear();
    turnWheelOver(panel.portEdit(), 1);
    EXPECT_EQ(panel.settle(), 1) << "a selection change, as on the focused closed list";
    EXPECT_EQ(panel.portList()->currentText(), u"COM2");
    EXPECT_EQ(panel.log, (testing::Log{"failed COM2"}));
}

TEST_F(PortListTest, LeavingAndReturningToTheWindowReopensAndRestoresTheFocus) {
    clickIntoPortList();
    panel.log.clear();
    QWidget other;
    other.setGeometry(300, 300, 100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(panel.settle(), 1);
    panel.window.mainWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.window.mainWindow()));
    EXPECT_EQ(panel.settle(), 1);
    EXPECT_EQ(panel.log, (testing::Log{"failed COM1", "failed COM1"}));
    EXPECT_EQ(QApplication::focusWidget(), panel.portList()) << "the focus returns where it was";
}

TEST_F(PortListTest, LongAndCyrillicNamesAreUsedWhole) {
    TempDir dir;
    const std::filesystem::path folder = dir.path() / std::string(200, 'p');
    std::filesystem::create_directory(folder);
    const std::string prefix = (folder / "").string();
    const std::string longName = prefix + std::string(300 - prefix.size(), 'n');
    std::filesystem::create_symlink(pty.slavePath(), longName);
    const std::string cyrillicName = (dir.path() / "последовательный-порт").string();
    std::filesystem::create_symlink(pty.slavePath(), cyrillicName);

    clickIntoPortList();
    for (const std::string& name : {longName, cyrillicName}) {
        panel.typePortName(name);
        panel.settle();
        EXPECT_EQ(panel.text(gid::PortStatus), testing::expectedPortOpenedText(name));
        EXPECT_EQ(panel.portList()->currentText().toStdString(), name);
    }
    panel.typePortName(cyrillicName + "ж");
    panel.settle();
    EXPECT_EQ(panel.text(gid::PortStatus), testing::expectedPortFailedText(cyrillicName + "ж"));
    EXPECT_EQ(textColour(panel.label(gid::PortStatus)), qColour(LinkRed));
}

TEST(PanelClosing, CloseRequestEndsTheRunWithTheWindowUntilThePortIsClosed) {
    QtPanel panel;
    PseudoTerminal pty;
    bool visibleAfterRequest = false;
    QTimer::singleShot(0, [&] {
        QObject::connect(panel.window.mainWindow(), &QObject::destroyed,
                         [&] { panel.log.push_back("window destroyed"); });
        panel.click(gid::PortList);
        panel.typePortName(pty.slavePath());
        QTimer::singleShot(0, [&] {
            panel.window.mainWindow()->close();  // as the close box does
            visibleAfterRequest = panel.window.mainWindow()->isVisible();
        });
    });
    EXPECT_EQ(panel.app.run(), ExitNormal);
    EXPECT_TRUE(visibleAfterRequest);
    ASSERT_GE(panel.log.size(), 3u);
    EXPECT_EQ(panel.log[panel.log.size() - 3], "opened " + pty.slavePath());
    EXPECT_EQ(panel.log[panel.log.size() - 2], "close");
    EXPECT_EQ(panel.log.back(), "window destroyed");
    EXPECT_EQ(panel.window.mainWindow(), nullptr);
}

}  // namespace
}  // namespace kelvor
