#pragma once
// The once-a-second tick that counts down to the next settings reload of
// the sites service and of each site. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>

namespace bh {

// Runs `tick` on the main thread once a second until the returned cancel is
// called or `alive` is gone or false. The first run comes `firstDelayMs`
// after the call, or as the next posted task when it is 0. The next run is
// armed when `tick` returns, unless `tick` called the cancel (as a reload
// that starts does when it takes the owner's pending step over).
[[nodiscard]] std::function<void()> StartReloadTick(std::weak_ptr<bool> alive, int64_t firstDelayMs,
                                                    std::function<void()> tick);

}  // namespace bh
