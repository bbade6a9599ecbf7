// SPDX-License-Identifier: GPL-3.0-or-later
// A program that imports only what the oldest supported Windows has, and
// whose build asks for a later minor version of Windows in its PE header than
// that Windows is: the import check must refuse it for its versions alone.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return 0; }
