// SPDX-License-Identifier: GPL-3.0-or-later
// A crowd of processes for the port opening benchmark: `processes` children
// that each hold `descriptors` descriptors of pipes and sleep, so that
// the port layer's scan of /proc has a busy machine to look through.
//
//   kelvor_port_open_crowd PROCESSES DESCRIPTORS [DEADLINE_SECONDS]
//
// Prints "ready N D" once every child holds its descriptors (N: the children
// started, D: the descriptors of each, fewer than asked for where the limit
// of descriptors per process cannot be raised so far), then waits until its standard input ends, SIGTERM or
// SIGINT arrives or the deadline passes (600 s unless given), ends every child by its id and waits for each.
// A child also ends by itself when the crowd's process goes away however it ends: it waits on a pipe whose
// writing end only the crowd holds, and on SIGKILL at its parent's death.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

volatile sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

[[noreturn]] void child(int ready, int parentGone, int descriptors) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1) _exit(0);
    // Pipes, each a file of its own as most descriptors of a desktop's
    // processes are (sockets, pipes, files), and /dev/null for an odd one.
    for (int k = 0; k + 1 < descriptors; k += 2) {
        int ends[2];
        if (pipe(ends) != 0) _exit(1);
    }
    if (descriptors % 2 != 0 && open("/dev/null", O_RDONLY) < 0) _exit(1);
    const char byte = 'y';
    if (write(ready, &byte, 1) != 1) _exit(2);
    close(ready);
    char ignored;
    while (read(parentGone, &ignored, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PROCESSES DESCRIPTORS [DEADLINE_SECONDS]\n", argv[0]);
        return 2;
    }
    const int processes = std::atoi(argv[1]);
    int descriptors = std::atoi(argv[2]);
    const int deadlineSeconds = argc > 3 ? std::atoi(argv[3]) : 600;

    // Room for the descriptors of one child and the few it inherits.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t wanted = static_cast<rlim_t>(descriptors) + 64;
    if (limit.rlim_cur < wanted) {
        rlimit raised{wanted, limit.rlim_max < wanted ? wanted : limit.rlim_max};
        // Without the right to raise the hard limit, as many as it allows.
        if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
            limit.rlim_cur = limit.rlim_max;
            if (limit.rlim_max < 128 || setrlimit(RLIMIT_NOFILE, &limit) != 0) {
                std::perror("port_open_crowd: setrlimit");
                return 1;
            }
            descriptors = static_cast<int>(limit.rlim_max - 64) & ~1;
        }
    }
    struct sigaction stop{};
    stop.sa_handler = requestStop;
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);

    int ready[2], gone[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(gone, O_CLOEXEC) != 0) return 1;
    std::vector<pid_t> children;
    children.reserve(static_cast<std::size_t>(processes));
    for (int k = 0; k < processes && !stopRequested; ++k) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(gone[1]);
            child(ready[1], gone[0], descriptors);
        }
        if (pid < 0) {
            std::perror("port_open_crowd: fork");
            break;
        }
        children.push_back(pid);
    }
    close(ready[1]);
    close(gone[0]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadlineSeconds);
    const auto left = [&] {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
    };
    std::size_t readyCount = 0;
    bool ok = children.size() == static_cast<std::size_t>(processes);
    while (ok && readyCount < children.size() && !stopRequested && left() > 0) {
        pollfd p{ready[0], POLLIN, 0};
        if (poll(&p, 1, left()) != 1) continue;
        char bytes[4096];
        const ssize_t n = read(ready[0], bytes, sizeof bytes);
        if (n <= 0) {
            ok = false;  // a child ended before it was ready
            break;
        }
        readyCount += static_cast<std::size_t>(n);
    }
    ok = ok && readyCount == children.size();
    if (ok) {
        std::printf("ready %zu %d\n", children.size(), descriptors);
        std::fflush(stdout);
        // Until standard input ends, a stop signal or the deadline.
        while (!stopRequested && left() > 0) {
            pollfd p{STDIN_FILENO, POLLIN, 0};
            const int got = poll(&p, 1, left() < 1000 ? left() : 1000);
            if (got == 1) {
                char byte;
                if (read(STDIN_FILENO, &byte, 1) <= 0) break;
            }
        }
    } else {
        std::fprintf(stderr, "port_open_crowd: %zu of %d children ready\n", readyCount, processes);
    }
    for (const pid_t pid : children) kill(pid, SIGKILL);
    for (const pid_t pid : children) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    return ok ? 0 : 1;
}
