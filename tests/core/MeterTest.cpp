// Traffic and level meters: seconds into series of points.
#include <gtest/gtest.h>

#include "LoopFixture.h"
#include "core/meter/LevelMeter.h"
#include "core/meter/TrafficMeter.h"

namespace bh {
namespace {

using test::ScopedManualClock;

std::vector<uint32_t> Newest(const TrafficSeries& series, uint32_t count) {
  std::vector<uint32_t> points;
  for (uint32_t i = 0; i < count; ++i) points.push_back(series.At(i));
  return points;
}

class MeterTest : public ::testing::Test {
 protected:
  // Puts the clock at the start of a whole second.
  void SetUp() override { clock->AdvanceMilliseconds(1000 - MeterNow() % 1000); }
  ScopedManualClock clock;
};

TEST_F(MeterTest, ABandwidthMeterHasSixSeriesOf2000Points) {
  TrafficMeter meter(2000, 4096, 1);
  std::vector<uint32_t> factors;
  for (const TrafficSeries& s : meter.Series()) {
    factors.push_back(s.Factor());
    EXPECT_EQ(s.Capacity(), 2000u);
  }
  EXPECT_EQ(factors, (std::vector<uint32_t>{1, 4, 16, 128, 1024, 8192}));
  TrafficMeter small;
  small.SetRange(100);
  EXPECT_EQ(small.Series().size(), 4u);
  EXPECT_EQ(small.Series().back().Factor(), 128u);
}

TEST_F(MeterTest, AmountsSplitBetweenThisSecondAndTheNext) {
  TrafficMeter meter;
  EXPECT_EQ(meter.AddBytes(0), 0u);
  EXPECT_FALSE(meter.IsActive()) << "a zero amount does not start a meter";
  clock->AdvanceMilliseconds(250);
  EXPECT_EQ(meter.AddBytes(1000), 250u);
  EXPECT_TRUE(meter.IsActive());
  EXPECT_EQ(meter.CurrentSecondBytes(), 750u);
  EXPECT_EQ(meter.NextSecondBytes(), 250u);
  clock->AdvanceMilliseconds(2000);
  meter.Advance(MeterNow());
  EXPECT_EQ(Newest(meter.Series()[0], 2), (std::vector<uint32_t>{250, 750}));
}

TEST_F(MeterTest, APointIsTheAverageOfItsSeconds) {
  TrafficSeries series(4, 8);
  for (uint32_t v : {10, 0, 30, 20}) series.AddSample(v);
  EXPECT_EQ(series.Size(), 1u);
  EXPECT_EQ(series.At(0), 15u);
  // A level series leaves zero seconds out of the average.
  TrafficSeries levels(4, 8, TrafficSeries::ZeroSeconds::LeftOut);
  for (uint32_t v : {10, 0, 30, 20}) levels.AddSample(v);
  EXPECT_EQ(levels.At(0), 20u);
}

TEST_F(MeterTest, ALongPauseCostsOneBulkPushPerSeries) {
  TrafficMeter meter(2000, 4096, 1);
  meter.Advance(MeterNow() + 1'000'000'000u);  // a million seconds later
  const auto& series = meter.Series();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(series[size_t(i)].Size(), 2000u);
    EXPECT_EQ(series[size_t(i)].WritePosition(), 0u);
  }
  EXPECT_EQ(series[4].Size(), 976u);
  EXPECT_EQ(series[5].Size(), 122u);
  EXPECT_EQ(series[4].OpenSeconds(), 576u);
  EXPECT_EQ(series[5].OpenSeconds(), 576u);
}

TEST_F(MeterTest, TheRingOverwritesItsOldestPoint) {
  TrafficSeries series(1, 3);
  for (uint32_t v : {1, 2, 3, 4, 5}) series.AddSample(v);
  EXPECT_EQ(Newest(series, 4), (std::vector<uint32_t>{5, 4, 3, 0}));
  series.GrowCapacity(5);
  EXPECT_EQ(series.Points(), (std::vector<uint32_t>{3, 4, 5})) << "made linear, oldest first";
  EXPECT_EQ(series.WritePosition(), 0u);
}

TEST_F(MeterTest, CoarserSeriesBackFillFinerOnes) {
  TrafficMeter meter(8, 4, 1);  // factors 1 and 4, eight points each
  for (int second = 0; second < 40; ++second) {
    meter.AddBytes(40);
    clock->AdvanceMilliseconds(1000);
  }
  meter.Advance(MeterNow());
  ASSERT_EQ(meter.Series()[0].Size(), 8u);
  ASSERT_EQ(meter.Series()[1].Size(), 8u);
  meter.SetCapacity(16);
  // The finer series keeps its eight points and gets eight older ones from
  // the coarser series' points.
  const TrafficSeries& fine = meter.Series()[0];
  EXPECT_EQ(fine.Capacity(), 16u);
  EXPECT_EQ(fine.Points(), std::vector<uint32_t>(16, 40));
  EXPECT_EQ(meter.Series()[1].Size(), 8u);
}

TEST_F(MeterTest, ALevelRepeatsForEverySecondThatPasses) {
  LevelMeter meter;
  meter.SetLevel(7);
  meter.Advance(MeterNow());  // remembers the second only
  EXPECT_EQ(meter.Series()[0].Size(), 0u);
  meter.Advance(MeterNow() + 3000);
  EXPECT_EQ(Newest(meter.Series()[0], 3), (std::vector<uint32_t>{7, 7, 7}));
  meter.Advance(MeterNow() + 103'000);
  EXPECT_EQ(meter.Series()[0].Points(), std::vector<uint32_t>(8, 7));
  EXPECT_EQ(meter.Series()[0].WritePosition(), 0u);
  meter.Reset(MeterNow());
  EXPECT_EQ(meter.Series()[0].Size(), 0u);
  EXPECT_FALSE(meter.IsStarted());
}

}  // namespace
}  // namespace bh
