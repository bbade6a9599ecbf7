// SPDX-License-Identifier: GPL-3.0-or-later
// The event queue: order, and the merging of equal waiting events.
#include "app/event_queue.h"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

std::vector<Event> drain(EventQueue& queue) {
    std::vector<Event> out;
    while (!queue.empty()) out.push_back(queue.take());
    return out;
}

TEST(EventQueue, KeepsOrderAndMergesOnlyAnEqualTail) {
    const Event change = Event::gadgetEvent(91, GadgetSignal::Change);
    const Event focus = Event::gadgetEvent(91, GadgetSignal::Focus);
    const Event lost = Event::gadgetEvent(91, GadgetSignal::LostFocus);
    EventQueue queue;
    queue.post(focus);
    queue.post(change);
    queue.post(change);  // equal to the tail: merged
    queue.post(lost);
    queue.post(change);  // tail is lost focus: queued
    queue.post(Event::close());
    queue.post(Event::close());
    EXPECT_EQ(drain(queue), (std::vector<Event>{focus, change, lost, change, Event::close()}));
}

TEST(EventQueue, NeverMergesButtonPresses) {
    EventQueue queue;
    const Event plus = Event::gadgetEvent(112, GadgetSignal::Click);
    queue.post(plus);
    queue.post(plus);  // a double click is two presses
    EXPECT_EQ(queue.size(), 2u);
}

TEST(EventQueue, MergesOnlyWhileTheEqualEventIsStillWaiting) {
    EventQueue queue;
    const Event change = Event::gadgetEvent(91, GadgetSignal::Change);
    queue.post(change);
    EXPECT_EQ(queue.take(), change);
    queue.post(change);  // the first one was taken: a new event
    EXPECT_EQ(queue.size(), 1u);
}

}  // namespace
}  // namespace kelvor
