// Helpers shared by the tests that run against an X server (tests/display and tests/editor).
#ifndef VEXA_TESTS_X_SUPPORT_H
#define VEXA_TESTS_X_SUPPORT_H

#include <chrono>
#include <functional>
#include <thread>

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

}  // namespace x_test

#endif
