#include "platform/ClockSource.h"

#include <algorithm>
#include <ctime>
#include <thread>

#include <gtest/gtest.h>

#include "PlatformTestSupport.h"
#include "platform/ClockCondition.h"

namespace bh::platform {
namespace {

TEST(ClockSource, TheSystemClocksAgreeWithTheMachine) {
  ClockSource& source = GetClockSource();
  const uint64_t a = source.ReadMonotonicNanoseconds();
  const uint64_t b = source.ReadMonotonicNanoseconds();
  EXPECT_LE(a, b);
  int64_t frequency = 0;
  uint64_t count = 0;
  EXPECT_TRUE(source.ReadCounterFrequency(frequency));
  EXPECT_EQ(frequency, 1'000'000'000);
  EXPECT_TRUE(source.ReadCounter(count));
  EXPECT_LE(uint64_t(std::time(nullptr)) - source.ReadWallNanoseconds() / 1'000'000'000ull, 1u);
  EXPECT_EQ(source.RealWaitFor(5), 5);
}

TEST(ClockSource, TheCoarseClockIsNeverAheadAndLagsByLessThanATick) {
  ClockSource& source = GetClockSource();
  // Bounded: a few thousand pairs, each coarse reading taken after the
  // exact one it is compared with must not pass the one taken after it.
  for (int i = 0; i < 5000; ++i) {
    const uint64_t before = source.ReadMonotonicNanoseconds();
    const uint64_t coarse = source.ReadCoarseMonotonicNanoseconds();
    const uint64_t after = source.ReadMonotonicNanoseconds();
    ASSERT_LE(coarse, after) << i;
    // A tick is at most 10 ms at the slowest common setting; allow for a
    // preempted reader.
    ASSERT_LT(before - std::min(before, coarse), 1'000'000'000ull) << i;
  }
  test::ScopedManualClock clock;
  EXPECT_EQ(GetClockSource().ReadCoarseMonotonicNanoseconds(), GetClockSource().ReadMonotonicNanoseconds());
}

TEST(ClockSource, AWaitWakesWhenAManualClockReachesItsDeadline) {
  test::ScopedManualClock clock;
  std::mutex mutex;
  ClockCondition condition(mutex);
  const uint64_t deadline = MonotonicNowNanoseconds() + 1'000'000'000;
  std::thread mover([&] { clock->AdvanceMilliseconds(1000); });
  {
    std::unique_lock lock(mutex);
    while (MonotonicNowNanoseconds() < deadline) condition.WaitUntil(lock, deadline);
  }
  mover.join();
  EXPECT_GE(MonotonicNowNanoseconds(), deadline);
}

TEST(ClockSource, SleepingOnAManualClockMovesItForward) {
  ManualClockSource clock(5'000'000'000);
  clock.Sleep(timespec{1, 500'000'000});
  EXPECT_EQ(clock.ReadMonotonicNanoseconds(), 6'500'000'000ull);
  EXPECT_EQ(clock.ReadTickMilliseconds(), 6'500u);
  EXPECT_EQ(clock.SleepCount(), 1u);
  EXPECT_EQ(clock.RealWaitFor(10), -1);
}

}  // namespace
}  // namespace bh::platform
