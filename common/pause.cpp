#include "common/pause.h"

#include <algorithm>
#include <thread>

namespace mirrowin {

namespace {

// How often a pause looks at the stop request.
constexpr std::chrono::milliseconds Step{50};

}  // namespace

// In short sleeps, with the stop request looked at between them, rather than on a condition
// variable that the stop request wakes: that needs a stop_callback, and with GCC 12's
// libstdc++ on MinGW, destroying a stop_callback while the stop request runs it can wait
// forever (its semaphore misses the wake-up). A step of 50 ms is still at once to the user.
bool PauseFor(std::chrono::milliseconds duration, std::stop_token stop) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (!stop.stop_requested()) {
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, Step));
    }
    return false;
}

}  // namespace mirrowin
