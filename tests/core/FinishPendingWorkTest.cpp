#include <gtest/gtest.h>

#include "LoopFixture.h"

namespace bh {
namespace {

using test::CountingTask;
using test::LoopTest;

TEST_F(LoopTest, FinishingReturnsAtOnceWhenNothingIsLeft) {
  EXPECT_EQ(app.FinishPendingWork(), 1u);
  EXPECT_EQ(clock->SleepCount(), 0u);
}

TEST_F(LoopTest, FinishingRunsWhatIsLeftInEveryQueue) {
  std::vector<std::string> log;
  Post(app.GetIdleQueue(), [&] { log.push_back("idle"); });
  Post(app.GetNormalQueue(), [&] {
    log.push_back("normal");
    Post(app.GetNormalQueue(), [&] { log.push_back("posted while finishing"); });
  });
  Post(app.GetUrgentQueue(), [&] { log.push_back("urgent"); });
  CountingTask tick(&app.GetSlowTickList());
  tick.Post();
  app.AddTimedTask(MonotonicNanoseconds(), [&] { log.push_back("timed"); });
  EXPECT_EQ(app.FinishPendingWork(), 1u);
  EXPECT_EQ(tick.runs, 1);
  EXPECT_EQ(log.size(), 5u);
  EXPECT_EQ(log.front(), "urgent");
  // One cycle ran work, so one more cycle looked for more.
  EXPECT_EQ(clock->SleepCount(), 1u);
}

TEST_F(LoopTest, FinishingStopsAtItsTimeLimit) {
  int runs = 0;
  app.AddTimedTask(MonotonicNanoseconds() + 3600ull * 1'000'000'000, [&] { ++runs; });
  app.SetFinishTimeLimit(6);
  const uint64_t start = MonotonicSeconds();
  const uint32_t result = app.FinishPendingWork();
  EXPECT_EQ(result, 6u);
  EXPECT_EQ(MonotonicSeconds() - start, 6u);
  EXPECT_EQ(runs, 0);
  // It sleeps in 200 ms steps.
  EXPECT_EQ(clock->LastSleep().tv_sec, 0);
  EXPECT_EQ(clock->LastSleep().tv_nsec, 200'000'000);
  EXPECT_EQ(clock->SleepCount(), 30u);
}

TEST_F(LoopTest, FinishingWaitsWhileABusyCheckReportsWork) {
  int busyAnswers = 3;
  int calls = 0;
  app.AddBusyCheck([&] {
    ++calls;
    return busyAnswers-- > 0;
  });
  EXPECT_EQ(app.FinishPendingWork(), 1u);
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(clock->SleepCount(), 3u);
}

TEST_F(LoopTest, ATickTaskThatPushesItselfDoesNotHoldUpFinishing) {
  CountingTask repeating(&app.GetFastTickList());
  repeating.SetOnRun([&] { repeating.Post(); });
  repeating.Post();
  app.GetFastTickList().GetTickTask().Post();  // a tick still queued from the loop
  EXPECT_EQ(app.FinishPendingWork(), 1u);
  EXPECT_GE(repeating.runs, 1);
  EXPECT_LE(clock->SleepCount(), 1u);
  app.GetFastTickList().Cancel(&repeating);
}

}  // namespace
}  // namespace bh
