// SPDX-License-Identifier: GPL-3.0-or-later
// The GetThreadId stand-in of kelvor-panel.exe (src/win32/xp_thread_id.cpp),
// linked in here as there, so that this program's calls of GetThreadId go
// through it; and its own way for Windows XP, through ntdll, called directly
// (Wine, like every later Windows, has kernel32's).
#include "win32/xp_thread_id.h"

#include <gtest/gtest.h>

namespace {

DWORD WINAPI waitForRelease(void* release) {
    WaitForSingleObject(static_cast<HANDLE>(release), 30000);
    return 0;
}

}  // namespace

TEST(GetThreadIdStandIn, NamesTheThreadOfEachHandle) {
    const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(release, nullptr);
    DWORD otherId = 0;
    const HANDLE other = CreateThread(nullptr, 0, waitForRelease, release, 0, &otherId);
    ASSERT_NE(other, nullptr);

    EXPECT_EQ(GetThreadId(GetCurrentThread()), GetCurrentThreadId());
    EXPECT_EQ(GetThreadId(other), otherId);
    EXPECT_EQ(kelvor::win32::threadIdFromThreadInformation(GetCurrentThread()), GetCurrentThreadId());
    EXPECT_EQ(kelvor::win32::threadIdFromThreadInformation(other), otherId);
    SetLastError(0);
    EXPECT_EQ(kelvor::win32::threadIdFromThreadInformation(nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    SetEvent(release);
    EXPECT_EQ(WaitForSingleObject(other, 30000), WAIT_OBJECT_0);
    CloseHandle(other);
    CloseHandle(release);
}
