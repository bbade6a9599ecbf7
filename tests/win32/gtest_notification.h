// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest's Notification on a Win32 event, for the win32 thread model of
// the Windows toolchains, whose C++ library has no std::condition_variable
// for GoogleTest's own one. Included ahead of every file that GoogleTest is
// built into or included from (GTEST_HAS_NOTIFICATION_ tells it that this
// one is there).
#pragma once

#include <windows.h>

namespace testing::internal {

class Notification {
public:
    Notification() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Notification() { CloseHandle(event_); }
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { SetEvent(event_); }
    void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

private:
    HANDLE event_;
};

}  // namespace testing::internal
