#include "platform/TimerThread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PlatformTestSupport.h"

namespace bh::platform {
namespace {

using test::Eventually;
using test::ScopedManualClock;

constexpr uint64_t kMs = 1'000'000;

TEST(TimerThread, PeriodicTimersFireAtTheirTimes) {
  ScopedManualClock clock;
  const uint64_t start = MonotonicNowNanoseconds();
  TimerThread timers;
  std::mutex mutex;
  std::vector<uint64_t> fired;
  auto record = [&] {
    std::lock_guard lock(mutex);
    fired.push_back((MonotonicNowNanoseconds() - start) / kMs);
  };
  auto count = [&] {
    std::lock_guard lock(mutex);
    return fired.size();
  };
  const TimerThread::TimerId id = timers.Create(record, 100 * kMs, 50 * kMs);
  ASSERT_NE(id, 0u);
  clock->AdvanceMilliseconds(99);
  clock->AdvanceMilliseconds(1);
  ASSERT_TRUE(Eventually([&] { return count() == 1; }));
  for (size_t n = 2; n <= 4; ++n) {
    clock->AdvanceMilliseconds(50);
    ASSERT_TRUE(Eventually([&] { return count() == n; }));
  }
  // Five periods late: one call now, the next one on the period grid.
  clock->AdvanceMilliseconds(250);
  ASSERT_TRUE(Eventually([&] { return count() == 5; }));
  clock->AdvanceMilliseconds(50);
  ASSERT_TRUE(Eventually([&] { return count() == 6; }));
  EXPECT_TRUE(timers.Delete(id));
  EXPECT_FALSE(timers.Delete(id));
  std::lock_guard lock(mutex);
  EXPECT_EQ(fired, (std::vector<uint64_t>{100, 150, 200, 250, 500, 550}));
}

TEST(TimerThread, AOneShotTimerFiresOnceAndIsGone) {
  ScopedManualClock clock;
  TimerThread timers;
  std::atomic<int> calls{0};
  timers.Create([&] { calls.fetch_add(1); }, 10 * kMs, 0);
  clock->AdvanceMilliseconds(10);
  ASSERT_TRUE(Eventually([&] { return calls == 1 && timers.TimerCount() == 0; }));
  clock->AdvanceMilliseconds(100);
  EXPECT_EQ(calls.load(), 1);
}

TEST(TimerThread, DeleteWaitsForARunningCallbackExceptOnTheTimerThread) {
  ScopedManualClock clock;
  TimerThread timers;
  std::mutex mutex;
  std::condition_variable cv;
  bool entered = false, release = false;
  std::atomic<bool> returned{false};
  const auto id = timers.Create(
      [&] {
        std::unique_lock lock(mutex);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        returned = true;
      },
      1 * kMs, 1 * kMs);
  clock->AdvanceMilliseconds(1);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return entered; }));
  }
  std::thread releaser([&] {
    std::lock_guard lock(mutex);
    release = true;
    cv.notify_all();
  });
  timers.Delete(id);
  EXPECT_TRUE(returned.load());
  releaser.join();

  // From inside its own callback: no wait, and no further calls.
  std::atomic<int> calls{0};
  TimerThread::TimerId self = 0;
  std::atomic<bool> created{false};
  self = timers.Create(
      [&] {
        while (!created.load()) std::this_thread::yield();
        calls.fetch_add(1);
        timers.Delete(self);
      },
      1 * kMs, 1 * kMs);
  created = true;
  clock->AdvanceMilliseconds(1);
  ASSERT_TRUE(Eventually([&] { return calls == 1 && timers.TimerCount() == 0; }));
  clock->AdvanceMilliseconds(10);
  EXPECT_EQ(calls.load(), 1);
}

}  // namespace
}  // namespace bh::platform
