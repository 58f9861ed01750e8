#pragma once

// The polite pauses between requests. A pause ends at once when the stop request comes
// (within 50 ms).

#include <chrono>
#include <stop_token>

namespace mirrowin {

// Waits for the given time, or less when stop is requested. Returns false when it was cut
// short by the stop request.
bool PauseFor(std::chrono::milliseconds duration, std::stop_token stop);

}  // namespace mirrowin
