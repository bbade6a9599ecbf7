// SPDX-License-Identifier: GPL-3.0-or-later
// GetThreadId where Windows lacks it. From gcc 13 on, libgcc's win32 thread
// support (linked in because libstdc++'s exception handling takes its
// mutexes) compares threads with GetThreadId, which Windows XP SP3 does not
// have: a program that imports it does not load there. The program defines
// the import's pointer itself, so that the linker takes it instead of
// kernel32's, and points it at a function that calls kernel32's GetThreadId
// where that exists and otherwise asks ntdll for the thread's basic
// information, whose client id holds the same number. It is linked into the
// program as an object of its own: a library member would be looked at
// before libgcc asks for the pointer, and left out.
#include "win32/xp_thread_id.h"

namespace kelvor::win32 {
namespace {

struct ThreadBasicInformation {  // ntdll's THREAD_BASIC_INFORMATION
    LONG exitStatus;
    void* tebBaseAddress;
    struct {
        HANDLE uniqueProcess;
        HANDLE uniqueThread;
    } clientId;
    ULONG_PTR affinityMask;
    LONG priority;
    LONG basePriority;
};

using GetThreadIdFunction = DWORD(WINAPI*)(HANDLE);
using NtQueryInformationThreadFunction = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);

template <typename Function>
Function lookUp(const wchar_t* module, const char* name) {
    const HMODULE handle = GetModuleHandleW(module);
    if (handle == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

}  // namespace

DWORD threadIdFromThreadInformation(HANDLE thread) {
    const auto query = lookUp<NtQueryInformationThreadFunction>(L"ntdll.dll", "NtQueryInformationThread");
    ThreadBasicInformation information{};
    constexpr int threadBasicInformation = 0;
    if (query == nullptr ||
        query(thread, threadBasicInformation, &information, sizeof information, nullptr) < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(information.clientId.uniqueThread));
}

namespace {

DWORD WINAPI threadIdOf(HANDLE thread) {
    if (const auto own = lookUp<GetThreadIdFunction>(L"kernel32.dll", "GetThreadId")) return own(thread);
    return threadIdFromThreadInformation(thread);
}

}  // namespace
}  // namespace kelvor::win32

// The import pointer's own name: __imp_ and the function's linker name, which
// on x86 is _GetThreadId@4 (stdcall).
#if defined(_WIN64)
#define KELVOR_GET_THREAD_ID_IMPORT "__imp_GetThreadId"
#else
#define KELVOR_GET_THREAD_ID_IMPORT "__imp__GetThreadId@4"
#endif
extern "C" {
extern DWORD(WINAPI* const kelvorGetThreadIdImport)(HANDLE) __asm__(KELVOR_GET_THREAD_ID_IMPORT);
DWORD(WINAPI* const kelvorGetThreadIdImport)(HANDLE) = kelvor::win32::threadIdOf;
}
