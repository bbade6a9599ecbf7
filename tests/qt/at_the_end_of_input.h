// SPDX-License-Identifier: GPL-3.0-or-later
// The cue of the libraries that the program tests preload into kelvor-panel:
// the end of the program's standard input, which the test chooses.
#pragma once

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace kelvor::testing {

// Once standard input ends, GLib's main loop (Qt's event dispatcher) runs
// `callback` on the main thread; only in kelvor-panel itself, not in the
// tools that the test starts with the same environment. Without GLib the
// process ends with exit code 3. For a library's constructor.
inline void atTheEndOfInput(int (*callback)(void*)) {
    char program[4096];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program);
    if (length <= 0 ||
        !std::string_view(program, static_cast<std::size_t>(length)).ends_with("/kelvor-panel"))
        return;
    static int (*cued)(void*) = callback;
    cued = callback;
    const auto watch = [](void*) -> void* {
        char buffer[64];
        while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        using IdleAdd = unsigned (*)(int (*)(void*), void*);
        if (const auto idleAdd = reinterpret_cast<IdleAdd>(dlsym(RTLD_DEFAULT, "g_idle_add"));
            idleAdd != nullptr) {
            idleAdd(cued, nullptr);
        } else {
            std::exit(3);
        }
        return nullptr;
    };
    pthread_t thread;
    if (pthread_create(&thread, nullptr, watch, nullptr) == 0) pthread_detach(thread);
}

}  // namespace kelvor::testing
