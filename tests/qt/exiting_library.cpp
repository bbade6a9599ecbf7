// SPDX-License-Identifier: GPL-3.0-or-later
// A library that ends the process with exit() from a callback of its own on
// the main thread, as libraries do: preloaded into kelvor-panel (and only
// into it), it watches the program's standard input on a thread of its own
// and, once the input ends, has GLib's main loop (Qt's event dispatcher)
// call exit(3).
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace {

int exitNow(void*) { std::exit(3); }

void* exitAtTheEndOfInput(void*) {
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    using IdleAdd = unsigned (*)(int (*)(void*), void*);
    if (const auto idleAdd = reinterpret_cast<IdleAdd>(dlsym(RTLD_DEFAULT, "g_idle_add"));
        idleAdd != nullptr) {
        idleAdd(exitNow, nullptr);
    } else {
        std::exit(3);
    }
    return nullptr;
}

__attribute__((constructor)) void startWatching() {
    char program[4096];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program);
    if (length <= 0 ||
        !std::string_view(program, static_cast<std::size_t>(length)).ends_with("/kelvor-panel"))
        return;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, exitAtTheEndOfInput, nullptr) == 0) pthread_detach(thread);
}

}  // namespace
