// SPDX-License-Identifier: GPL-3.0-or-later
// Deferred deletes while the panel runs. The panel never enters Qt's own
// event loop: its wait hands Qt's dispatcher one round at a time. A delete
// that a widget asks for from within an event that Qt delivers, Qt's
// dispatcher carries out by itself in its next round; one asked for outside
// any event (where the panel's passes and its start-up run) Qt keeps for an
// event loop to carry out, and the only one that the panel enters is the
// data-error box's: the wait must ask for it. Over hundreds of turns through the real wait neither kind may
// pile up: the port list's context menu, which Qt deletes later as the user closes it, and a menu deleted
// later outside any event.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "panel_fixture.h"

namespace kelvor {
namespace {

using testing::QtPanel;

constexpr int Rounds = 300;
// How long one round may take before it counts as lost.
constexpr int RoundDeadlineMs = 10000;

// The menus that exist now, shown or waiting to be deleted.
long menusAlive() {
    const QWidgetList widgets = QApplication::allWidgets();
    return std::count_if(widgets.begin(), widgets.end(),
                         [](QWidget* widget) { return qobject_cast<QMenu*>(widget) != nullptr; });
}

class DeferredDeletes : public ::testing::Test {
protected:
    void SetUp() override { panel.start(); }

    // Runs turns of the panel's loop, each blocking in the panel's wait,
    // while `action` runs inside that wait; then the round ends with the
    // event that a click on a "+" button posts, posted as the button does.
    // (A click through QTest would not do: it hands Qt's dispatcher a round
    // from within the event that runs the action, and a round inside an
    // event carries out every delete that waits, as a message box's does.)
    // False when the round did not end within its deadline.
    bool roundInTheWait(const std::function<void()>& action) {
        bool done = false, lost = false;
        QTimer::singleShot(0, [&] {
            action();
            QTimer::singleShot(0, [&] {
                panel.events.post(Event::gadgetEvent(gid::StartPortionUp, GadgetSignal::Click));
                done = true;
            });
        });
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [&] {
            lost = true;
            panel.events.post(Event::gadgetEvent(gid::StartPortionUp, GadgetSignal::Click));
        });
        deadline.start(RoundDeadlineMs);
        do {
            panel.app.turn();
        } while (!(done || lost) || !panel.events.empty());
        return !lost;
    }

    QtPanel panel;
};

// The user opens the port list's context menu with the right button and
// closes it with Escape; Qt deletes each menu later as it closes.
TEST_F(DeferredDeletes, TheContextMenusOfThePortListDoNotPileUp) {
    QLineEdit* edit = panel.portEdit();
    int opened = 0;
    for (int round = 0; round < Rounds; ++round) {
        ASSERT_TRUE(roundInTheWait([&] {
            QTest::mouseClick(panel.window.mainWindow()->windowHandle(), Qt::RightButton, {},
                              edit->mapTo(panel.window.mainWindow(), edit->rect().center()));
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                ++opened;
                QTest::keyClick(menu, Qt::Key_Escape);
            }
        })) << "round "
            << round << " did not end";
    }
    EXPECT_EQ(opened, Rounds) << "the port list's context menu did not open each time";
    EXPECT_EQ(menusAlive(), 0L) << "context menus left after " << Rounds << " rounds";
}

// A menu deleted later outside any event, as a pass or start-up would ask:
// the next wait deletes it.
TEST_F(DeferredDeletes, WhatIsDeletedLaterOutsideAnyEventGoesInTheNextWait) {
    for (int round = 0; round < Rounds; ++round) {
        auto* menu = new QMenu(panel.window.mainWindow());
        menu->addAction(QStringLiteral("COM1"));
        menu->deleteLater();
        ASSERT_EQ(menusAlive(), 1L) << "round " << round << ": menus left from before";
        ASSERT_TRUE(roundInTheWait([] {})) << "round " << round << " did not end";
        ASSERT_EQ(menusAlive(), 0L) << "round " << round << ": the wait left the menu";
    }
}

}  // namespace
}  // namespace kelvor
