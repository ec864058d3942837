#pragma once
#include <chrono>
#include <thread>

#include "platform/ClockSource.h"

namespace bh::platform::test {

class ScopedManualClock {
 public:
  ScopedManualClock() { SetClockSource(&clock_); }
  ~ScopedManualClock() { SetClockSource(nullptr); }
  ManualClockSource* operator->() { return &clock_; }

 private:
  ManualClockSource clock_;
};

// Polls a condition that another thread makes true, within a bound.
template <class Condition>
bool Eventually(Condition condition) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace bh::platform::test
