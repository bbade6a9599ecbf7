// SPDX-License-Identifier: GPL-3.0-or-later
// Coverage-guided fuzzer of the core: drives the real start-up, loop and
// shutdown with events and port-opening outcomes read from the input, and
// checks the settings, the value boxes, the status lines and the port after
// every pass.
//
// The input is read as a stream of operations; what is left when it runs out
// is taken as zeros, and the panel is then closed.
//   start-up:  byte 0 == 0 makes MainWindow fail to open; byte 1 is a set of
//              gadgets whose creation fails (one bit each, FailableGadgets);
//              byte 2, bit 0, is the outcome of the first opening.
//   then, per operation, a byte `op`; op % 8 is:
//     0, 1, 2  one gadget event: a byte picks the number (EventNumbers, or a
//              raw 32-bit number from the next four bytes), op / 8 % 4 the
//              signal; the turn runs at once.
//     3        a burst: 2 to 5 equal events posted, then all turns run (equal
//              notifications merge in the queue, button presses do not).
//     4        the outcome of every later opening: the next byte, bit 0.
//     5        the user types into the port list's edit field: a length byte
//              (0-199 as is, 200-255 in steps of 180 up to 10 080 characters)
//              and a pattern of up to 32 bytes repeated to that length.
//     6        the user picks item (signed byte) of the port list.
//     7        a close event: the loop ends, shutdown runs, and a new panel
//              is started from the next start-up bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/event_queue.h"
#include "app/panel_app.h"
#include "link/port_selector.h"
#include "link/serial_port.h"
#include "settings/controller_settings.h"
#include "support/expected.h"
#include "support/fakes.h"
#include "support/invariants.h"
#include "ui/gadget_table.h"

namespace {

using namespace kelvor;
using namespace kelvor::testing;

[[noreturn]] void fail(int line, const char* condition, const std::string& detail) {
    std::fprintf(stderr, "core_fuzzer.cpp:%d: check failed: %s\n  %s\n", line, condition, detail.c_str());
    std::abort();
}

#define CHECK(condition, detail)                              \
    do {                                                      \
        if (!(condition)) fail(__LINE__, #condition, detail); \
    } while (false)

// The bytes of the input, one at a time; zeros once it is used up.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return position_ >= size_; }
    std::uint8_t byte() { return done() ? 0 : data_[position_++]; }
    std::int32_t int32() {
        std::uint32_t value = 0;
        for (int k = 0; k < 4; ++k) value = value << 8 | byte();
        return static_cast<std::int32_t>(value);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// The numbers that raise events (the Tab cycle), then numbers that no handler
// claims: the value boxes, the status texts, and 0, which names no gadget.
const std::vector<int> EventNumbers = [] {
    std::vector<int> numbers(ExpectedTabCycle.begin(), ExpectedTabCycle.end());
    numbers.insert(numbers.end(), ExpectedValueBoxOrder.begin(), ExpectedValueBoxOrder.end());
    numbers.insert(numbers.end(),
                   {gid::PedalReactionStatus, gid::EconomizerStatus, gid::PortStatus, gid::LinkStatus, 0});
    return numbers;
}();

// Gadgets whose creation the input may make fail, one bit each: the first
// two and the last value box, the status texts, the port row.
constexpr std::array FailableGadgets{
    ExpectedValueBoxOrder[0], ExpectedValueBoxOrder[1], ExpectedValueBoxOrder.back(),
    gid::PedalReactionStatus, gid::EconomizerStatus,    gid::PortList,
    gid::PortStatus,          gid::LinkStatus};

// A serial port whose every opening succeeds or fails as the input says. It
// checks on its own that it is never opened while open, and that it is given
// the whole text of the port list's edit field.
class FuzzPort final : public SerialPort {
public:
    explicit FuzzPort(FakeWindow& window) : window_(window) {}

    bool nextOutcome = false;
    std::string lastName;
    bool lastOutcome = false;
    int openings = 0;

    bool isOpen() const override { return open_; }
    OpenResult open(std::string_view name, const PortParameters& parameters) override {
        CHECK(!open_, "opened while already open: " + std::string(name));
        CHECK(name == window_.readText(gid::PortList), "opened a name other than the edit field's");
        const PortParameters& want = ExpectedPortParameters;
        CHECK(parameters.baudRate == want.baudRate && parameters.dataBits == want.dataBits &&
                  parameters.parity == want.parity && parameters.stopBits == want.stopBits &&
                  parameters.handshake == want.handshake &&
                  parameters.inputBufferSize == want.inputBufferSize &&
                  parameters.outputBufferSize == want.outputBufferSize,
              "line settings");
        lastName = std::string(name);
        lastOutcome = nextOutcome;
        ++openings;
        open_ = nextOutcome;
        return open_ ? OpenResult::Opened : OpenResult::NotFound;
    }
    void close() override {
        CHECK(open_, "closed while not open");
        open_ = false;
    }

private:
    FakeWindow& window_;
    bool open_ = false;
};

bool writtenSince(const Log& log, std::size_t from, int gadget) {
    const std::string prefix = "text " + std::to_string(gadget) + " '";
    for (std::size_t k = from; k < log.size(); ++k) {
        if (log[k].rfind(prefix, 0) == 0) return true;
    }
    return false;
}

std::string expectedPortStatus(const std::string& name, bool opened) {
    return opened ? expectedPortOpenedText(name) : expectedPortFailedText(name);
}

// One panel from start-up to shutdown over the fakes.
class Session {
public:
    explicit Session(Input& input) : input_(input) {
        window_.windowCanBeCreated = input.byte() != 0;
        const std::uint8_t failing = input.byte();
        for (std::size_t k = 0; k < FailableGadgets.size(); ++k) {
            if ((failing >> k & 1U) != 0) window_.gadgetsThatFail.insert(FailableGadgets[k]);
        }
        port_.nextOutcome = (input.byte() & 1U) != 0;
        window_.onMessageBox = [this] { checkInsideBox(); };
    }

    // Start-up, the operations until a close event or the end of the input,
    // shutdown.
    void run() {
        if (!app_.startUp()) {
            CHECK(port_.openings == 0, "a port was opened without a window");
            app_.shutDown();
            return;
        }
        CHECK(port_.openings == 1, "start-up opens the port once");
        checkState();
        log_.clear();
        while (!input_.done() && operate()) {
        }
        if (open_) {
            events_.post(Event::close());
            CHECK(!app_.turn(), "a close event ends the loop");
        }
        app_.shutDown();
        CHECK(!port_.isOpen(), "the port is open after shutdown");
        CHECK(!window_.windowOpen, "MainWindow outlived shutdown");
    }

private:
    // One operation; false once the panel has been closed.
    bool operate() {
        const std::uint8_t op = input_.byte();
        const auto signal = static_cast<GadgetSignal>(op / 8 % 4);
        switch (op % 8) {
            case 0:
            case 1:
            case 2: {
                const int gadget = number();
                events_.post(Event::gadgetEvent(gadget, signal));
                drain(gadget);
                return true;
            }
            case 3: {
                const int count = 2 + input_.byte() % 4;
                const int gadget = number();
                for (int k = 0; k < count; ++k) events_.post(Event::gadgetEvent(gadget, signal));
                CHECK(
                    events_.size() == (signal == GadgetSignal::Click ? static_cast<std::size_t>(count) : 1U),
                    "equal notifications merge, presses do not");
                drain(gadget);
                return true;
            }
            case 4:
                port_.nextOutcome = (input_.byte() & 1U) != 0;
                return true;
            case 5:
                window_.typeIntoPortList(typedText());
                return true;
            case 6:
                window_.selectItem(gid::PortList, static_cast<std::int8_t>(input_.byte()));
                return true;
            default:
                events_.post(Event::close());
                CHECK(!app_.turn(), "a close event ends the loop");
                open_ = false;
                return false;
        }
    }

    int number() {
        const std::uint8_t pick = input_.byte();
        if (pick % (EventNumbers.size() + 1) == EventNumbers.size()) return input_.int32();
        return EventNumbers[pick % (EventNumbers.size() + 1)];
    }

    std::string typedText() {
        const std::uint8_t lengthCode = input_.byte();
        const std::size_t length =
            lengthCode < 200 ? lengthCode : static_cast<std::size_t>(lengthCode - 199) * 180;
        std::string pattern;
        for (int k = input_.byte() % 33; k > 0; --k) pattern.push_back(static_cast<char>(input_.byte()));
        if (pattern.empty()) pattern = "COM";
        std::string text;
        text.reserve(length);
        while (text.size() < length) text.push_back(pattern[text.size() % pattern.size()]);
        return text;
    }

    // Runs every waiting event, each in its own turn, checking after each
    // pass; all of them carry `gadget`.
    void drain(int gadget) {
        current_ = gadget;
        while (!events_.empty()) {
            boxes_ = 0;
            const int openingsBefore = port_.openings;
            CHECK(app_.turn(), "a gadget event ended the loop");
            const bool exchange = current_ == gid::ReadSettings || current_ == gid::WriteSettings;
            CHECK(boxes_ == (exchange ? 1 : 0), "data-error box shown " + std::to_string(boxes_) +
                                                    " times for " + std::to_string(current_));
            CHECK(port_.openings - openingsBefore == (current_ == gid::PortList ? 1 : 0),
                  "openings in the pass for " + std::to_string(current_));
            for (const int box : ExpectedValueBoxOrder) {
                CHECK(writtenSince(log_, 0, box), "value box " + std::to_string(box) + " not rewritten");
            }
            checkState();
            log_.clear();
        }
    }

    // Inside the pass of gid::ReadSettings or gid::WriteSettings: the value
    // boxes of the steppers before the commands in the chain have been
    // rewritten, the others not yet.
    void checkInsideBox() {
        ++boxes_;
        for (std::size_t k = 0; k < ExpectedValueBoxOrder.size(); ++k) {
            const int box = ExpectedValueBoxOrder[k];
            if (k < ExpectedValueBoxesBeforeTheCommands)
                CHECK(writtenSince(log_, 0, box), "box shown before value box " + std::to_string(box));
            else
                CHECK(!writtenSince(log_, 0, box), "value box " + std::to_string(box) + " before the box");
        }
    }

    void checkState() {
        const ControllerSettings& s = app_.settings();
        const std::string broken = brokenInvariant(s, window_);
        CHECK(broken.empty(), broken);

        if (s.pedalReactionOn == 0) pedalWasOff_ = true;
        if (window_.find(gid::EconomizerStatus) != nullptr) {
            CHECK(window_.text(gid::EconomizerStatus) ==
                      (s.economizerOn != 0 ? ExpectedEconomizerOnText : ExpectedEconomizerOffText),
                  "economizer status '" + window_.text(gid::EconomizerStatus) + "'");
        }
        if (window_.find(gid::PedalReactionStatus) != nullptr) {
            const std::string_view want = s.pedalReactionOn == 0 ? ExpectedPedalReactionOffText
                                          : pedalWasOff_         ? ExpectedPedalReactionOnText
                                                                 : ExpectedPedalReactionInitialText;
            CHECK(window_.text(gid::PedalReactionStatus) == want,
                  "pedal status '" + window_.text(gid::PedalReactionStatus) + "'");
        }
        if (window_.find(gid::LinkStatus) != nullptr) {
            const FakeGadget& link = window_.at(gid::LinkStatus);
            CHECK(link.hasColour && link.colour == ExpectedLinkRed, "link status not red");
            CHECK(link.text == ExpectedLinkStatusText, "link status text changed");
        }

        CHECK(port_.isOpen() == port_.lastOutcome, "port state differs from the last opening's outcome");
        if (window_.find(gid::PortStatus) != nullptr) {
            const FakeGadget& status = window_.at(gid::PortStatus);
            CHECK(status.text == expectedPortStatus(port_.lastName, port_.lastOutcome),
                  "port status '" + status.text.substr(0, 200) + "' after opening '" +
                      port_.lastName.substr(0, 200) + "' " + (port_.lastOutcome ? "succeeded" : "failed"));
            CHECK(status.hasColour &&
                      status.colour == (port_.lastOutcome ? ExpectedPortOpenGreen : ExpectedLinkRed),
                  "port status colour");
        }
    }

    Input& input_;
    Log log_;
    EventQueue events_;
    FakeWindow window_{events_, log_};
    FuzzPort port_{window_};
    PanelApp app_{window_, window_, port_, events_};
    bool open_ = true;
    bool pedalWasOff_ = false;
    int current_ = 0;
    int boxes_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    do {
        auto session = std::make_unique<Session>(input);
        session->run();
    } while (!input.done());
    return 0;
}
