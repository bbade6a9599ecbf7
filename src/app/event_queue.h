// SPDX-License-Identifier: GPL-3.0-or-later
// The queue of events between the window system and the event loop.
#pragma once

#include <cstddef>
#include <deque>

namespace kelvor {

enum class EventKind {
    Gadget,  // a gadget raised an event; it carries the gadget number
    Close,   // a request to close MainWindow
};

// What a gadget event stands for. The loop never looks at it; the queue uses
// it to merge equal waiting events.
enum class GadgetSignal {
    Click,      // a completed press of a push button
    Change,     // the port list's selection or text changed
    Focus,      // the port list got the keyboard focus
    LostFocus,  // the port list lost the keyboard focus
};

struct Event {
    EventKind kind = EventKind::Gadget;
    int gadget = 0;
    GadgetSignal signal = GadgetSignal::Click;

    static constexpr Event gadgetEvent(int number, GadgetSignal signal) {
        return {EventKind::Gadget, number, signal};
    }
    static constexpr Event close() { return {EventKind::Close, 0, GadgetSignal::Click}; }
    friend constexpr bool operator==(const Event&, const Event&) = default;
};

// First in, first out. An event equal to the one waiting at the tail is not
// queued again, so notifications of one kind that pile up before the loop's
// next wait lead to one pass. Button presses are never merged: every
// completed press is the user's and steps its setting once.
class EventQueue {
public:
    void post(const Event& event) {
        const bool mergeable = event.kind == EventKind::Close || event.signal != GadgetSignal::Click;
        if (mergeable && !events_.empty() && events_.back() == event) return;
        events_.push_back(event);
    }
    bool empty() const { return events_.empty(); }
    std::size_t size() const { return events_.size(); }
    // The oldest event; the queue must not be empty.
    Event take() {
        const Event event = events_.front();
        events_.pop_front();
        return event;
    }
    void clear() { events_.clear(); }

private:
    std::deque<Event> events_;
};

}  // namespace kelvor
