// The usage sampler: counters into meters every 200 ms on the main thread.
#include "core/usage/UsageMeters.h"

#include <gtest/gtest.h>

#include "LoopFixture.h"
#include "core/usage/CountingAllocator.h"
#include "core/usage/UsageCounters.h"

namespace bh {
namespace {

class UsageMetersTest : public test::LoopTest {
 protected:
  void SetUp() override {
    clock->AdvanceMilliseconds(1000 - MeterNow() % 1000);
    ResetUsageMeters();
  }
  void TearDown() override {
    StopUsageTracking();
    ResetUsageMeters();
  }
  // Runs the sampler's first run from the normal queue.
  void RunFirstSample() { ASSERT_TRUE(app.GetNormalQueue().Drain()); }
  // Moves the clock a period on and runs the due sampler run.
  void RunNextSample() {
    clock->Advance(kUsageSamplePeriodNs + 1000);
    ASSERT_TRUE(app.RunDueTimedTask());
  }
  static uint64_t Counted(const TrafficMeter& meter) {
    return meter.CurrentSecondBytes() + meter.NextSecondBytes();
  }
};

TEST_F(UsageMetersTest, AskingTwiceStartsOneSampler) {
  StartUsageTracking(app);
  StartUsageTracking(app);
  EXPECT_TRUE(UsageTagsOn());
  EXPECT_TRUE(UsageCountingOn());
  RunFirstSample();
  EXPECT_FALSE(app.GetNormalQueue().HasWork()) << "one first run only";
  EXPECT_EQ(app.TimedTaskCount(), 1u);
  RunNextSample();
  EXPECT_EQ(app.TimedTaskCount(), 1u) << "each run schedules the next";
}

TEST_F(UsageMetersTest, ARunFeedsAndResetsTheCounters) {
  StartUsageTracking(app);
  RunFirstSample();
  gUsageCounters.timeSinceSample[12] = 1'999'999;
  gUsageCounters.fileReadAmount[12] = 4096;
  gAllocationCounters.peakLiveBytes[12] = 12'345'678;
  gAllocationCounters.liveBytes[12] = 1'000'000;
  gUsageCounters.openFiles[12] = 2;
  gUsageCounters.openFilesPeak[12] = 5;
  RunNextSample();
  // 1,999,999 ns make 1 ms; the rest is dropped with the reset.
  EXPECT_EQ(Counted(*CpuTimeMeter(12)), 1u);
  EXPECT_EQ(gUsageCounters.timeSinceSample[12].load(), 0u);
  EXPECT_EQ(Counted(*FileReadBytesMeter(12)), 4096u);
  EXPECT_EQ(gUsageCounters.fileReadAmount[12].load(), 0u);
  EXPECT_EQ(LiveBytesMeter(12)->Level(), 12'345u);
  EXPECT_EQ(gAllocationCounters.peakLiveBytes[12].load(), 1'000'000u) << "the peak starts again from live";
  EXPECT_EQ(OpenFilesMeter(12)->Level(), 5u);
  EXPECT_EQ(gUsageCounters.openFilesPeak[12].load(), 2u);
  // Later runs see the current count as the peak; each second records the
  // level that held.
  for (int i = 0; i < 10; ++i) RunNextSample();
  EXPECT_EQ(OpenFilesMeter(12)->Series()[0].Size(), 2u);
  EXPECT_EQ(OpenFilesMeter(12)->Series()[0].At(0), 2u);
  gAllocationCounters.liveBytes[12] = 0;
  gAllocationCounters.peakLiveBytes[12] = 0;
  gUsageCounters.openFiles[12] = 0;
  gUsageCounters.openFilesPeak[12] = 0;
}

TEST_F(UsageMetersTest, MetersThatOnlySeeZeroStayUnstarted) {
  StartUsageTracking(app);
  RunFirstSample();
  for (int i = 0; i < 10; ++i) RunNextSample();
  // Without marker files nothing carries a header, so live figures are 0.
  EXPECT_FALSE(LiveBytesMeter(200)->IsStarted());
  EXPECT_FALSE(LiveBlocksMeter(200)->IsStarted());
  EXPECT_TRUE(LiveBytesMeter(200)->Series()[0].Points().empty());
}

TEST_F(UsageMetersTest, AfterAStopNoRunHappensAndAStartBeginsAfresh) {
  StartUsageTracking(app);
  RunFirstSample();
  gUsageCounters.fileWriteAmount[13] = 100;
  for (int i = 0; i < 10; ++i) RunNextSample();
  const size_t points = FileWriteBytesMeter(13)->Series()[0].Size();
  EXPECT_GT(points, 0u);

  SetUsageTag(3, 5);
  StopUsageTracking();
  EXPECT_FALSE(UsageTrackingRuns());
  EXPECT_EQ(app.TimedTaskCount(), 0u);
  EXPECT_FALSE(UsageTagsOn());
  EXPECT_FALSE(UsageCountingOn());
  EXPECT_EQ(GetUsageTag(), 0xFFFF) << "the stopping thread drops its tag";

  // Amounts gathered while stopped never reach a meter.
  gUsageCounters.fileWriteAmount[13] = 555;
  StartUsageTracking(app);
  EXPECT_EQ(gUsageCounters.fileWriteAmount[13].load(), 0u);
  EXPECT_TRUE(app.GetNormalQueue().HasWork());
  RunFirstSample();
  EXPECT_EQ(FileWriteBytesMeter(13)->Series()[0].Size(), points) << "meters keep their history";
}

TEST_F(UsageMetersTest, AStopBeforeTheFirstRunCancelsIt) {
  StartUsageTracking(app);
  StopUsageTracking();
  EXPECT_FALSE(app.GetNormalQueue().HasWork());
  EXPECT_EQ(app.TimedTaskCount(), 0u);
}

TEST_F(UsageMetersTest, KeysNameTheMetersOfTheirSlots) {
  EXPECT_EQ(FindUsageMeter(kCpuTimeMeterKey + 7).rate, CpuTimeMeter(7));
  EXPECT_EQ(FindUsageMeter(kFsChangeCostMeterKey + 255).rate, FsChangeCostMeter(255));
  EXPECT_EQ(FindUsageMeter(kLiveBytesMeterKey).level, LiveBytesMeter(0));
  EXPECT_EQ(FindUsageMeter(kDirWatchesMeterKey + 16).level, DirWatchesMeter(16));
  EXPECT_EQ(FindUsageMeter(kLiveObjectsMeterKey).level, LiveObjectsMeter());
  const UsageMeterRef none = FindUsageMeter(0x12345678);
  EXPECT_EQ(none.rate, nullptr);
  EXPECT_EQ(none.level, nullptr);
}

}  // namespace
}  // namespace bh
