#pragma once
// A condition variable whose timed waits are measured on the installed clock:
// a wait for a deadline ends when the clock reaches it, also when a test moves
// a manual clock by hand.
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/ClockSource.h"

namespace bh::platform {

class ClockCondition final : private ClockObserver {
 public:
  // `mutex` guards the waiters' state. Neither the constructor nor the
  // destructor may run with it held.
  explicit ClockCondition(std::mutex& mutex);
  ~ClockCondition();
  ClockCondition(const ClockCondition&) = delete;
  ClockCondition& operator=(const ClockCondition&) = delete;

  // Waits until notified, the clock changed, or `deadline` (monotonic
  // nanoseconds of the installed clock) passed. Wakes may be spurious: the
  // caller checks its condition and the clock again.
  void WaitUntil(std::unique_lock<std::mutex>& lock, uint64_t deadline);
  void Wait(std::unique_lock<std::mutex>& lock) { cv_.wait(lock); }
  void NotifyOne() { cv_.notify_one(); }
  void NotifyAll() { cv_.notify_all(); }

 private:
  void OnClockChanged() override;

  std::mutex& mutex_;
  std::condition_variable cv_;
};

}  // namespace bh::platform
