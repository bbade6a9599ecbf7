// SPDX-License-Identifier: GPL-3.0-or-later
// Bad port names in bulk through the Qt window and the termios port, and a
// pseudo-terminal that vanishes while the panel holds it: each ends with the
// failure text naming the whole name, touches no file, leaves the window
// working, and the next good name opens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QClipboard>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "link/port_selector.h"
#include "panel_fixture.h"
#include "support/expected.h"
#include "support/pty.h"

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using gnulinux::serialDevicePath;
using testing::PseudoTerminal;
using testing::QtPanel;
using testing::TempDir;

// Every entry under `root` with its type, size, modification time and, for
// regular files, contents; symbolic links are described, not followed.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st{};
        if (lstat(entry.path().c_str(), &st) != 0) continue;
        std::ostringstream text;
        text << st.st_mode << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec;
        if (S_ISREG(st.st_mode)) text << ' ' << std::ifstream(entry.path()).rdbuf();
        if (S_ISLNK(st.st_mode)) text << " -> " << fs::read_symlink(entry.path()).string();
        entries[entry.path().string()] = text.str();
    }
    return entries;
}

// A name of exactly `length` bytes under `dir`, filled with `fill`: a folder
// of 200 characters first where the name is too long for one path component.
std::string nameOfLength(const fs::path& dir, std::size_t length, char fill) {
    std::string prefix = (dir / "").string();
    if (length - prefix.size() > 255) {
        const fs::path folder = dir / std::string(200, 'f');
        fs::create_directories(folder);
        prefix = (folder / "").string();
    }
    return prefix + std::string(length - prefix.size(), fill);
}

class BadPortNames : public ::testing::Test {
protected:
    void SetUp() override { panel.start(); }

    // Puts `name` into the port list's edit field as a user's paste over the
    // whole text does (one change of the field), and runs the passes.
    void enterName(const std::string& name) {
        panel.portEdit()->selectAll();
        if (name.empty()) {
            QTest::keyClick(panel.portEdit(), Qt::Key_Backspace);
        } else {
            QApplication::clipboard()->setText(QString::fromStdString(name));
            panel.portEdit()->paste();
        }
        panel.settle();
    }
    // The start portion's + or - pressed with the mouse, by turns: the window
    // still answers when its value box shows the new value.
    void expectResponsive() {
        const bool up = panel.text(gid::StartPortionBox) == " 0.1";
        panel.click(up ? gid::StartPortionUp : gid::StartPortionDown);
        panel.settle();
        EXPECT_EQ(panel.text(gid::StartPortionBox), up ? " 0.2" : " 0.1");
    }

    QtPanel panel;
    TempDir dir;
};

TEST_F(BadPortNames, EachFailsWholeTouchesNothingAndTheNextGoodNameOpens) {
    PseudoTerminal good;
    const fs::path file = dir.path() / "settings.txt";
    std::ofstream(file) << "keep me";
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path loopA = dir.path() / "loop-a";
    const fs::path loopB = dir.path() / "loop-b";
    fs::create_symlink(loopB, loopA);
    fs::create_symlink(loopA, loopB);
    const fs::path folder = dir.path() / "folder";
    fs::create_directory(folder);

    // Names one character longer than a link to the good terminal: a name
    // cut short anywhere would open it.
    std::vector<std::string> oneLonger;
    for (const auto& [length, fill] : {std::pair{59u, 'a'}, std::pair{60u, 'b'}, std::pair{300u, 'c'}}) {
        const std::string name = nameOfLength(dir.path(), length, fill);
        fs::create_symlink(good.slavePath(), name.substr(0, name.size() - 1));
        oneLonger.push_back(name);
    }
    const std::string cyrillic = (dir.path() / "порт-которого-нет").string();
    fs::create_symlink(good.slavePath(), (dir.path() / "порт-которого-не").string());
    const std::string control = (dir.path() / "tty").string();
    fs::create_symlink(good.slavePath(), control);

    // A device that vanishes between two openings: a terminal reached
    // through a link, opened once, then closed at its far end and the link
    // removed.
    std::optional<PseudoTerminal> vanishing(std::in_place);
    const std::string vanishingName = (dir.path() / "unplugged").string();
    fs::create_symlink(vanishing->slavePath(), vanishingName);
    enterName(vanishingName);
    ASSERT_EQ(panel.text(gid::PortStatus), testing::expectedPortOpenedText(vanishingName));
    enterName(good.slavePath());
    vanishing.reset();
    fs::remove(vanishingName);

    const std::vector<std::string> names{
        "",
        "   ",
        oneLonger[0],
        oneLonger[1],
        oneLonger[2],
        nameOfLength(dir.path(), 10000, 'd'),
        cyrillic,
        "ПОРТ1",
        control + "\t",
        control + "\x01\x02",
        control + "\n",
        "\x1b[2J",
        "..",
        file.string(),
        folder.string(),
        fifo.string(),
        "/dev/null",
        "/dev/zero",
        loopA.string(),
        vanishingName,
    };
    const auto before = snapshot(dir.path());
    for (const std::string& name : names) {
        SCOPED_TRACE("name '" + name.substr(0, 80) + "' of " + std::to_string(name.size()) + " bytes");
        ASSERT_NE(serialDevicePath(name), good.slavePath());
        const auto exists = [](const std::string& path) {
            std::error_code error;  // a name too long to exist is not there
            return !path.empty() && fs::exists(fs::symlink_status(path, error));
        };
        const bool existed = exists(serialDevicePath(name));
        panel.log.clear();
        enterName(name);
        EXPECT_EQ(panel.portList()->currentText().toStdString(), name) << "the field holds the whole name";
        EXPECT_EQ(panel.log, (testing::Log{"close", "failed " + name}));
        EXPECT_EQ(panel.text(gid::PortStatus), testing::expectedPortFailedText(name));
        EXPECT_FALSE(panel.port.isOpen());
        EXPECT_EQ(exists(serialDevicePath(name)), existed) << "nothing created";
        expectResponsive();

        enterName(good.slavePath());
        EXPECT_EQ(panel.text(gid::PortStatus), testing::expectedPortOpenedText(good.slavePath()));
        EXPECT_TRUE(panel.port.isOpen());
    }
    EXPECT_EQ(snapshot(dir.path()), before) << "no file created, changed or removed";
}

// The terminal hung up at its far end while the panel holds it, as an
// unplugged USB adapter does. Linux removes the terminal's path as soon as
// its master end closes, even while the slave end is still open, so the
// next reopening by that name fails with the failure text once the held
// descriptor has been released; a new terminal then opens as usual.
TEST_F(BadPortNames, TerminalVanishingWhileHeldFailsTheNextReopeningCleanly) {
    PseudoTerminal held;
    const std::string name = held.slavePath();
    enterName(name);
    ASSERT_EQ(panel.text(gid::PortStatus), testing::expectedPortOpenedText(name));

    // The edit field has the focus, so leaving it reopens the port.
    panel.portEdit()->setFocus(Qt::MouseFocusReason);
    panel.settle();
    ASSERT_EQ(panel.text(gid::PortStatus), testing::expectedPortOpenedText(name));
    panel.log.clear();

    held.closeMaster();
    ASSERT_FALSE(fs::exists(name));
    panel.button(gid::ReadSettings)->setFocus(Qt::TabFocusReason);
    panel.settle();
    EXPECT_EQ(panel.log, (testing::Log{"close", "failed " + name})) << "the hung-up terminal released first";
    EXPECT_EQ(panel.text(gid::PortStatus), testing::expectedPortFailedText(name));
    EXPECT_FALSE(panel.port.isOpen());
    expectResponsive();

    PseudoTerminal fresh;
    enterName(fresh.slavePath());
    EXPECT_EQ(panel.text(gid::PortStatus), testing::expectedPortOpenedText(fresh.slavePath()));
    EXPECT_TRUE(panel.port.isOpen());
    int exclusive = 0;
    ASSERT_EQ(ioctl(fresh.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_NE(exclusive, 0) << "held as usual";
}

}  // namespace
}  // namespace kelvor
