// SPDX-License-Identifier: GPL-3.0-or-later
// Recording fakes of the window system, the gadgets and the serial port, for
// driving the real start-up, loop and handler chain without a window system.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/event_queue.h"
#include "link/serial_port.h"
#include "ui/gadget_ops.h"
#include "ui/gadget_table.h"
#include "ui/window_system.h"

namespace kelvor::testing {

// One log that every fake writes to, so the order across them shows.
using Log = std::vector<std::string>;

inline std::string colourName(Rgb c) {
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

struct FakeGadget {
    std::string text;
    int font = DefaultFont;
    bool hasColour = false;
    Rgb colour{};
    std::vector<std::string> items;  // port list only
};

class FakeWindow final : public WindowSystem, public GadgetOps {
public:
    FakeWindow(EventQueue& events, Log& log) : events_(events), log_(log) {}

    // Behaviour switches for a test.
    bool windowCanBeCreated = true;
    std::set<int> gadgetsThatFail;
    // Run when the message box is shown, before it is "dismissed".
    std::function<void()> onMessageBox;
    // Events that waitForEvents() posts one at a time; when none is left it
    // posts a close event, so a test can never hang in the loop.
    std::vector<Event> script;

    // WindowSystem
    void prepare() override { log_.push_back("prepare"); }
    bool openMainWindow(const MainWindowLayout& layout) override {
        log_.push_back("window " + std::string(layout.caption));
        windowOpen = windowCanBeCreated;
        return windowCanBeCreated;
    }
    void createFont(const FontDefinition& font) override {
        log_.push_back("create font " + std::to_string(font.number));
    }
    void createGadget(const Gadget& gadget) override {
        log_.push_back("create " + std::to_string(gadget.number));
        if (gadgetsThatFail.count(gadget.number) != 0) return;
        gadgets_[gadget.number] = FakeGadget{std::string(gadget.text), DefaultFont, false, Rgb{}, {}};
    }
    void waitForEvents() override {
        ++waits;
        if (scriptPosition_ < script.size()) {
            events_.post(script[scriptPosition_++]);
        } else {
            events_.post(Event::close());
        }
    }
    void destroyMainWindow() override {
        log_.push_back("destroy window");
        windowOpen = false;
        gadgets_.clear();
    }
    void deleteFonts() override { log_.push_back("delete fonts"); }

    // GadgetOps
    void setText(int gadget, std::string_view text) override {
        log_.push_back("text " + std::to_string(gadget) + " '" + std::string(text) + "'");
        if (auto* g = find(gadget)) {
            g->text = text;
            if (gadget == gid::PortList) selection = -1;
        }
    }
    std::string readText(int gadget) override {
        if (auto* g = find(gadget)) return g->text;
        return {};
    }
    void applyFont(int gadget, int font) override {
        log_.push_back("font " + std::to_string(gadget) + " " + std::to_string(font));
        if (auto* g = find(gadget)) g->font = font;
    }
    void setTextColour(int gadget, Rgb colour) override {
        log_.push_back("colour " + std::to_string(gadget) + " " + colourName(colour));
        if (auto* g = find(gadget)) {
            g->hasColour = true;
            g->colour = colour;
        }
    }
    void appendItem(int gadget, std::string_view text) override {
        log_.push_back("append " + std::to_string(gadget) + " " + std::string(text));
        if (auto* g = find(gadget)) g->items.emplace_back(text);
    }
    void selectItem(int gadget, int index) override {
        log_.push_back("select " + std::to_string(gadget) + " " + std::to_string(index));
        if (auto* g = find(gadget);
            g != nullptr && index >= 0 && static_cast<std::size_t>(index) < g->items.size()) {
            selection = index;
            g->text = g->items[static_cast<std::size_t>(index)];
        }
    }
    void showMessageBox(std::string_view title, std::string_view text) override {
        log_.push_back("box '" + std::string(title) + "' '" + std::string(text) + "'");
        if (onMessageBox) onMessageBox();
        log_.push_back("box dismissed");
    }

    // For the user's typing into the port list's edit field.
    void typeIntoPortList(std::string_view text) {
        if (auto* g = find(gid::PortList)) {
            g->text = text;
            selection = -1;
        }
    }

    FakeGadget* find(int number) {
        const auto it = gadgets_.find(number);
        return it == gadgets_.end() ? nullptr : &it->second;
    }
    const FakeGadget& at(int number) { return gadgets_.at(number); }
    std::string text(int number) { return at(number).text; }

    bool windowOpen = false;
    int selection = -1;
    int waits = 0;

private:
    EventQueue& events_;
    Log& log_;
    std::map<int, FakeGadget> gadgets_;
    std::size_t scriptPosition_ = 0;
};

class FakeSerialPort final : public SerialPort {
public:
    explicit FakeSerialPort(Log& log) : log_(log) {}

    // Names that open; every other name fails.
    std::set<std::string> openable{"COM1"};

    bool isOpen() const override { return open_; }
    OpenResult open(std::string_view name, const PortParameters& parameters) override {
        log_.push_back("open " + std::string(name));
        if (open_) log_.push_back("ERROR: opened while open");
        lastName = std::string(name);
        lastParameters = parameters;
        ++openings;
        open_ = openable.count(std::string(name)) != 0;
        return open_ ? OpenResult::Opened : OpenResult::NotFound;
    }
    void close() override {
        log_.push_back("close");
        open_ = false;
    }

    std::string lastName;
    PortParameters lastParameters{};
    int openings = 0;

private:
    Log& log_;
    bool open_ = false;
};

}  // namespace kelvor::testing
