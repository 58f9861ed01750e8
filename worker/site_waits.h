#pragma once

// The waits of a run while the site does not answer: 30 s, 60 s, 2 min, 4 min, then 5 minutes
// each, up to a limit in all, the last one shortened to end at the limit. Pure.

#include <chrono>
#include <optional>

namespace mirrowin {

// Requests in a row that found no usable answer after their retries (no HTTP answer, a 5xx, a
// 429) before the run takes the site for gone and holds.
inline constexpr int kOutageStreak = 5;

// How long a run waits for the site in all, unless asked otherwise.
inline constexpr std::chrono::minutes kDefaultOutageLimit{30};

class TSiteWaits {
  public:
    explicit TSiteWaits(std::chrono::milliseconds limit) : Limit(limit) {}

    // The next wait, or nothing when the waits have reached the limit.
    std::optional<std::chrono::milliseconds> Next();

    // The site has answered: the next outage starts the waits afresh.
    void Reset() noexcept {
        Waited = {};
        Count = 0;
    }

  private:
    std::chrono::milliseconds Limit;
    std::chrono::milliseconds Waited{0};
    int Count = 0;
};

}  // namespace mirrowin
