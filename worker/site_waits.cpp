/*
 * Next hands out each wait and adds it to Waited, giving nothing once Waited reaches Limit, until
 * Reset starts the count again.
 */
#include "worker/site_waits.h"

#include <algorithm>

namespace mirrowin {

std::optional<std::chrono::milliseconds> TSiteWaits::Next() {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    if (Waited >= Limit) return std::nullopt;
    const milliseconds wait =
        Count < 4 ? milliseconds(seconds(30 << Count)) : milliseconds(seconds(300));
    // With a 10-minute limit the waits are 30, 60, 120 and 240 s, then 150 s to reach 600 s; a
    // zero limit gives none.
    const milliseconds shortened = std::min(wait, Limit - Waited);
    Waited += shortened;
    ++Count;
    return shortened;
}

}  // namespace mirrowin
