#include "common/pause.h"

#include <condition_variable>
#include <mutex>

namespace mirrowin {

bool PauseFor(std::chrono::milliseconds duration, std::stop_token stop) {
    if (stop.stop_requested()) return false;
    if (duration <= std::chrono::milliseconds::zero()) return true;
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    return !cv.wait_for(lock, stop, duration, [] { return false; });
}

}  // namespace mirrowin
