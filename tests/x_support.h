// Helpers shared by the tests that run against an X server (tests/display and tests/editor).
#ifndef VEXA_TESTS_X_SUPPORT_H
#define VEXA_TESTS_X_SUPPORT_H

#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace x_test {

// Polls a condition every `poll_ms` until it holds or `deadline_ms` has passed, and returns
// whether it held. What the server shows changes asynchronously, so the tests wait on it with
// a deadline instead of sleeping for a guessed while.
inline bool poll_until(const std::function<bool()>& condition, int deadline_ms, int poll_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
    }
    return true;
}

// Reads from a descriptor until its end, until the byte `stop` (when not 0; it is not kept), or
// until `deadline_ms` has passed, whichever comes first: a program that never writes or never
// closes cannot hold the test.
inline std::string read_until(int fd, char stop, int deadline_ms) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return text;
        pollfd p = {fd, POLLIN, 0};
        const int ready = poll(&p, 1, (int)left.count());
        if (ready < 0) continue;
        if (ready == 0) return text;
        char c = 0;
        if (read(fd, &c, 1) != 1 || (stop && c == stop)) return text;
        text += c;
    }
}

// Waits up to `deadline_ms` for a child process to end; returns whether it did, with its wait
// status in `status`.
inline bool wait_for_exit(pid_t pid, int* status, int deadline_ms) {
    return poll_until([&] { return waitpid(pid, status, WNOHANG) == pid; }, deadline_ms, 2);
}

// The System V shared-memory segments that a process created and that still exist (attached or
// not), from the kernel's table.
inline std::vector<int> segments_of(pid_t pid) {
    std::vector<int> ids;
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line);  // the header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        long key = 0, id = 0, perms = 0, size = 0, cpid = 0;
        if (fields >> key >> id >> perms >> size >> cpid && cpid == (long)pid) ids.push_back((int)id);
    }
    return ids;
}

}  // namespace x_test

#endif
