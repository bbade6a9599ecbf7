// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in for kernel32's GetThreadId that kelvor-panel.exe links in
// (xp_thread_id.cpp), for the Windows that lack it.
#pragma once

#include <windows.h>

namespace kelvor::win32 {

// The id of the thread that `thread` is a handle of, read from ntdll's thread
// information as Windows XP gives it; 0 (with ERROR_INVALID_HANDLE as the last
// error) where there is none.
DWORD threadIdFromThreadInformation(HANDLE thread);

}  // namespace kelvor::win32
