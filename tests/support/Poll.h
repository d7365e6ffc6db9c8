#pragma once
// Waiting for what another process or thread does at its own pace (a file it writes, a
// window it maps, a line of its log): the look is repeated until it holds or a minute has
// passed, a limit no loaded machine should reach. What a test drives itself runs on the
// platform clock the test sets, never through this.
#include <chrono>
#include <thread>

namespace testsupport {

constexpr std::chrono::milliseconds kPollLimit = std::chrono::minutes(1);

// True once `done()` holds; false when the limit passed first. `between` runs after each
// look that failed (a message pump, say).
template <typename Done, typename Between>
bool PollUntil(Done done, Between between, std::chrono::milliseconds limit = kPollLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        between();
        // This only paces the look.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

template <typename Done>
bool PollUntil(Done done) {
    return PollUntil(done, [] {});
}

}  // namespace testsupport
