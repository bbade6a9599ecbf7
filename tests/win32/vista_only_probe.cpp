// SPDX-License-Identifier: GPL-3.0-or-later
// A program that Windows XP cannot load: it calls GetTickCount64, which
// exists from Vista on. The import check must refuse it.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return static_cast<int>(GetTickCount64() & 1U); }
