#pragma once
#include <chrono>
#include <thread>

#include "platform/ClockSource.h"

namespace bh::platform::test {

inline void NoClockReset() {}

// Installs a manual clock source for the life of the object. `Reset` runs
// after each change of source: layers above that remember clock readings pass
// their own reset, so a test starts and ends with a clean state.
template <void (*Reset)() = &NoClockReset>
class BasicScopedManualClock {
 public:
  BasicScopedManualClock() {
    SetClockSource(&clock_);
    Reset();
  }
  ~BasicScopedManualClock() {
    SetClockSource(nullptr);
    Reset();
  }
  BasicScopedManualClock(const BasicScopedManualClock&) = delete;
  BasicScopedManualClock& operator=(const BasicScopedManualClock&) = delete;
  ManualClockSource& operator*() { return clock_; }
  ManualClockSource* operator->() { return &clock_; }

 private:
  ManualClockSource clock_;
};

using ScopedManualClock = BasicScopedManualClock<>;

// How long a test waits for another thread, process or peer before it
// gives up. Measured in real time, never in turns or tries: a loaded or
// two-core machine may leave the other side unscheduled for seconds.
inline constexpr std::chrono::seconds kPatience{60};

// Polls a condition that another thread makes true, within a bound.
template <class Condition>
bool Eventually(Condition condition) {
  const auto limit = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace bh::platform::test
