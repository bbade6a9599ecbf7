// SPDX-License-Identifier: GPL-3.0-or-later
// GDK's part in a lost display, played at a moment of the test's choosing:
// preloaded into kelvor-panel (and only into it) under GTK's platform theme,
// once the program's standard input ends it does on the main thread, in one
// callback of GLib's main loop (so that GDK's own code cannot run in
// between), what KELVOR_GDK_TROUBLE names:
//   hang-up       GDK's socket hung up with no read failed on it, and GDK's
//                 message for that ("Lost connection to Wayland compositor."
//                 on Wayland, "kelvor-panel: Fatal IO error 11 ..." on X11),
//                 then _exit(1), as GDK does
//   while-ending  Qt's X11 connection broken and a message of Qt's on another
//                 thread, which then ends the program for the loss; while it
//                 does (its line held up, standard error being full), GDK's
//                 message on the main thread, then _exit(1)
//   warnings      warnings of GTK, GLib and GDK that are not about the display
#include <dirent.h>
#include <dlfcn.h>
#include <glib.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QtGlobal>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "at_the_end_of_input.h"

namespace kelvor {
namespace {

template <typename Function>
Function loaded(const char* library, const char* name) {
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return nullptr;
    auto* function = reinterpret_cast<Function>(dlsym(handle, name));
    dlclose(handle);
    return function;
}

// GDK's socket, and whether GDK talks Wayland; -1 without GDK.
int gdkSocket(bool& wayland) {
    const auto defaultDisplay = loaded<void* (*)()>("libgdk-3.so.0", "gdk_display_get_default");
    void* display = defaultDisplay != nullptr ? defaultDisplay() : nullptr;
    if (display == nullptr) return -1;
    const auto wlDisplayOf = loaded<void* (*)(void*)>("libgdk-3.so.0", "gdk_wayland_display_get_wl_display");
    const auto wlFd = loaded<int (*)(void*)>("libwayland-client.so.0", "wl_display_get_fd");
    const auto isA = loaded<gboolean (*)(void*, gsize)>("libgobject-2.0.so.0", "g_type_check_instance_is_a");
    const auto waylandType = loaded<gsize (*)()>("libgdk-3.so.0", "gdk_wayland_display_get_type");
    if (waylandType != nullptr && isA != nullptr && isA(display, waylandType()) && wlDisplayOf && wlFd) {
        wayland = true;
        return wlFd(wlDisplayOf(display));
    }
    wayland = false;
    const auto xDisplayOf = loaded<void* (*)(void*)>("libgdk-3.so.0", "gdk_x11_display_get_xdisplay");
    const auto xcbOf = loaded<xcb_connection_t* (*)(void*)>("libX11-xcb.so.1", "XGetXCBConnection");
    if (xDisplayOf == nullptr || xcbOf == nullptr) return -1;
    return xcb_get_file_descriptor(xcbOf(xDisplayOf(display)));
}

// Whether a thread other than the main one is inside write(2) on standard
// error, as /proc shows it: "1 0x2 ..." on x86-64, the call's number first.
bool anotherThreadWritesToStandardError() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return false;
    bool writing = false;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.' || std::stoi(task->d_name) == getpid()) continue;
        std::ifstream syscall(std::string("/proc/self/task/") + task->d_name + "/syscall");
        std::string number, fd;
        if (syscall >> number >> fd && number == std::to_string(SYS_write) && fd == "0x2") writing = true;
    }
    closedir(tasks);
    return writing;
}

void* reportFromAnotherThread(void*) {
    qWarning("kelvor-test: a report of Qt's from another thread");
    return nullptr;
}

int actNow(void*) {
    const char* trouble = std::getenv("KELVOR_GDK_TROUBLE");
    const std::string_view what = trouble != nullptr ? trouble : "";
    bool wayland = false;
    const int gdk = gdkSocket(wayland);
    if (gdk < 0) _exit(70);
    if (what == "hang-up") {
        shutdown(gdk, SHUT_RDWR);
        if (wayland) {
            g_log("Gdk", G_LOG_LEVEL_MESSAGE, "Lost connection to Wayland compositor.");
        } else {
            g_log("Gdk", G_LOG_LEVEL_MESSAGE,
                  "%s: Fatal IO error 11 (Resource temporarily unavailable) on X server %s.", g_get_prgname(),
                  std::getenv("DISPLAY"));
        }
        _exit(1);
    }
    if (what == "while-ending") {
        const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (x11 == nullptr) _exit(71);
        xcb_connection_t* qt = x11->connection();
        shutdown(xcb_get_file_descriptor(qt), SHUT_RDWR);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Qt's reading thread finds the connection broken.
        while (xcb_connection_has_error(qt) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pthread_t thread;
        if (pthread_create(&thread, nullptr, reportFromAnotherThread, nullptr) != 0) _exit(72);
        while (!anotherThreadWritesToStandardError() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        shutdown(gdk, SHUT_RDWR);
        g_log("Gdk", G_LOG_LEVEL_MESSAGE, "Error reading events from display: Broken pipe");
        _exit(1);
    }
    if (what == "warnings") {
        g_log("Gtk", G_LOG_LEVEL_WARNING, "kelvor-test: a warning of GTK's");
        g_log("GLib", G_LOG_LEVEL_WARNING, "kelvor-test: a warning of GLib's");
        g_log("Gdk", G_LOG_LEVEL_WARNING, "kelvor-test: a warning of GDK's");
        return G_SOURCE_REMOVE;
    }
    _exit(73);
}

__attribute__((constructor)) void startWatching() { testing::atTheEndOfInput(actNow); }

}  // namespace
}  // namespace kelvor
