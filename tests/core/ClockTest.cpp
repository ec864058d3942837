#include "core/time/Clock.h"

#include <ctime>

#include <gtest/gtest.h>

#include "LoopFixture.h"
#include "core/app/Application.h"
#include "core/time/ClockSampler.h"

namespace bh {
namespace {

using test::ScopedManualClock;
using ClockSamplerTest = test::LoopTest;

TEST(Clock, NanosecondsStrictlyIncreaseWithinOneCounterTick) {
  ScopedManualClock clock;
  const uint64_t a = MonotonicNanoseconds();
  const uint64_t b = MonotonicNanoseconds();
  EXPECT_EQ(b, a + 1);
  clock->Advance(1000);
  EXPECT_EQ(MonotonicNanoseconds(), a + 1000);
  const uint64_t us = MonotonicMicroseconds();
  EXPECT_EQ(MonotonicMicroseconds(), us + 1);
}

TEST(Clock, CounterTimeIsSplitByTheFrequency) {
  ScopedManualClock clock;
  clock->SetFrequency(3);
  clock->SetCounterOverride(10);  // 3 whole seconds and a third
  EXPECT_EQ(MonotonicNanoseconds(), 3'333'333'333ull);
  EXPECT_EQ(MonotonicMicroseconds(), 3'333'333ull);
  // Large counts do not overflow on the way.
  ResetClockState();
  clock->SetFrequency(10'000'000);
  clock->SetCounterOverride(uint64_t(1) << 56);
  EXPECT_EQ(MonotonicNanoseconds(), (uint64_t(1) << 56) * 100);
  // Counters that tick in whole nanoseconds or a multiple of them, up to
  // the largest count, come out as the general split gives them.
  for (const uint64_t frequency : {1'000'000'000ull, 4'000'000'000ull}) {
    ResetClockState();
    clock->SetFrequency(int64_t(frequency));
    const uint64_t count = ~uint64_t(0) - 12345;
    clock->SetCounterOverride(count);
    EXPECT_EQ(MonotonicNanoseconds(), count / frequency * 1'000'000'000 + count % frequency * 1'000'000'000 / frequency)
        << frequency;
    EXPECT_EQ(MonotonicMicroseconds(), count / frequency * 1'000'000 + count % frequency * 1'000'000 / frequency)
        << frequency;
  }
}

TEST(Clock, AFailedCounterFallsBackToTheTickForGood) {
  struct Case {
    bool failFrequency;
    bool failCounter;
  };
  for (const Case c : {Case{true, false}, Case{false, true}}) {
    ScopedManualClock clock;
    clock->FailFrequency(c.failFrequency);
    clock->FailCounter(c.failCounter);
    const uint64_t ms = MonotonicMilliseconds();
    EXPECT_EQ(MonotonicNanoseconds(), ms * 1'000'000);
    EXPECT_EQ(MonotonicMicroseconds(), ms * 1'000);
    clock->FailFrequency(false);
    clock->FailCounter(false);
    clock->AdvanceMilliseconds(7);
    // Not tried again, and no strictly-increasing step on this path.
    EXPECT_EQ(MonotonicNanoseconds(), (ms + 7) * 1'000'000);
    EXPECT_EQ(MonotonicNanoseconds(), (ms + 7) * 1'000'000);
  }
}

TEST(Clock, TheTickTotalCountsOnAcrossAWrap) {
  ScopedManualClock clock;
  // The first reading is the whole tick: time since the machine started.
  clock->SetTickOffset(0xFFFFFF00u - uint32_t(1'000'000));  // start is 1,000,000 ms
  EXPECT_EQ(MonotonicMilliseconds(), 0xFFFFFF00ull);
  clock->AdvanceMilliseconds(0x200);  // the tick wraps to 0x100
  EXPECT_EQ(MonotonicMilliseconds(), 0xFFFFFF00ull + 0x200);
  EXPECT_EQ(MonotonicSeconds(), (0xFFFFFF00ull + 0x200) / 1000);
}

TEST(Clock, WallTime) {
  ScopedManualClock clock;
  clock->SetWallNanoseconds(1'700'000'000'123'456'789ull);
  EXPECT_EQ(UnixTimeNow(), 1'700'000'000u);
  EXPECT_EQ(UnixTimeMillisecondsNow(), 1'700'000'000'123ull);
  clock->SetWallSeconds(0x1'0000'0005ull);  // after 2106: the low 32 bits
  EXPECT_EQ(UnixTimeNow(), 5u);
  platform::SetClockSource(nullptr);
  EXPECT_EQ(UnixTimeNow() >> 32, 0u);
  // time() reads a coarse clock that can lag a second behind the precise one.
  const int64_t apart = int64_t(std::time(nullptr)) - int64_t(UnixTimeNow());
  EXPECT_LE(apart < 0 ? -apart : apart, 1);
}

TEST(Clock, StepCountFollowsTheWallClock) {
  ScopedManualClock clock;
  clock->SetWallSeconds(1000);
  struct Step {
    int64_t seconds;  // moved before the reading
    uint32_t count;
  };
  const Step steps[] = {
      {0, 0},   // the first sample
      {0, 0},   // the same second twice: no change
      {1, 1},  {1, 2}, {6, 3},  // six seconds ahead is still normal
      {7, 0},   // a jump
      {1, 1},  {-1, 0},  // back by any amount
      {2, 1},
  };
  uint64_t wall = 1000;
  for (const Step& s : steps) {
    wall = uint64_t(int64_t(wall) + s.seconds);
    clock->SetWallSeconds(wall);
    EXPECT_EQ(ClockStepCount(), s.count) << "at " << wall;
  }
}

TEST_F(ClockSamplerTest, TheClockSamplerSamplesEveryHalfSecondUntilStopped) {
  clock->SetWallSeconds(5000);
  ClockSampler::Start(app);
  EXPECT_TRUE(ClockSampler::IsRunning());
  EXPECT_EQ(ClockStepCount(), 0u);
  app.GetHighQueue().RunAll();  // the first run re-arms it
  EXPECT_EQ(app.TimedTaskCount(), 1u);
  for (int second = 1; second <= 3; ++second) {
    for (int half = 0; half < 2; ++half) {
      // Each run re-arms half a second after the moment it ran.
      clock->AdvanceMilliseconds(501);
      EXPECT_TRUE(app.RunDueTimedTask());
      EXPECT_EQ(app.TimedTaskCount(), 1u);
    }
  }
  EXPECT_EQ(ClockStepCount(), 3u);
  ClockSampler::Stop();
  EXPECT_EQ(app.TimedTaskCount(), 0u);
  EXPECT_FALSE(ClockSampler::IsRunning());
  ClockSampler::Stop();  // nothing pending: nothing happens
}

TEST_F(ClockSamplerTest, StoppingTheClockSamplerBeforeItsFirstRunWithdrawsIt) {
  ClockSampler::Start(app);
  EXPECT_TRUE(app.GetHighQueue().HasWork());
  ClockSampler::Stop();
  EXPECT_FALSE(app.GetHighQueue().HasWork());
  EXPECT_EQ(app.TimedTaskCount(), 0u);
}

}  // namespace
}  // namespace bh
