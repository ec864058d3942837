#include <gtest/gtest.h>

#include "core/meter/RateHistory.h"
#include "core/time/Clock.h"
#include "tests/core/LoopFixture.h"

namespace bh {
namespace {

class RateHistoryTest : public ::testing::Test {
 protected:
  void Seconds(uint32_t n) { clock->Advance(uint64_t(n) * 1'000'000'000ull); }
  test::ScopedManualClock clock;
};

TEST(RateHistoryLevelTest, BucketsAverageTheirNonZeroSeconds) {
  RateHistoryLevel level;
  level.factor = 4;
  for (uint32_t v : {10u, 0u, 30u, 20u}) level.Push(1, v);
  ASSERT_EQ(level.Count(), 1u);
  EXPECT_EQ(level.At(0), 20u);
  level.Push(4, 0);
  EXPECT_EQ(level.At(0), 0u);
  EXPECT_EQ(level.bucketCount, 2u);
  // A ring of 8: the ninth sample overwrites the oldest; At counts from the newest.
  RateHistoryLevel ring;
  for (uint32_t v = 1; v <= 9; ++v) ring.Push(1, v);
  EXPECT_EQ(ring.Count(), 8u);
  EXPECT_EQ(ring.At(0), 9u);
  EXPECT_EQ(ring.At(7), 2u);
  EXPECT_EQ(ring.At(8), 0u);
}

TEST_F(RateHistoryTest, WarmUpThenWeightedAverage) {
  RateHistory history(8, 1, 1);
  ASSERT_EQ(history.Levels().size(), 1u);
  history.SetValue(0);  // nothing before the first non-zero value
  EXPECT_EQ(history.Levels()[0].Count(), 0u);
  history.SetValue(100);
  Seconds(1);
  EXPECT_EQ(history.Average(8), 0u);  // warming up
  Seconds(10);
  // Eleven seconds of 100 (8 kept): every weight is 8.
  EXPECT_EQ(history.Average(8), 100u);
  history.SetValue(200);
  Seconds(1);
  // Samples newest first: 200, 200, then 100s, all weighed 8.
  EXPECT_EQ(history.Average(8), (2 * 200 + 6 * 100) / 8u);
  EXPECT_EQ(history.WindowMax(8, 0, 2), 200u);
  EXPECT_EQ(history.WindowMin(8, 0, 2), 200u);  // the newest window
}

TEST_F(RateHistoryTest, LongPauseFillsEveryLevelAndRangeAddsLevels) {
  RateHistory history(8, 100, 1);
  ASSERT_EQ(history.Levels().size(), 4u);
  EXPECT_EQ(history.Levels()[3].factor, 128u);
  history.SetValue(7);
  Seconds(1'000'000);
  history.Advance(uint32_t(MonotonicMilliseconds()));
  for (const RateHistoryLevel& level : history.Levels()) {
    ASSERT_EQ(level.Count(), 8u);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(level.At(i), 7u);
  }
}

TEST_F(RateHistoryTest, SeriesIsAMovingAverageNewestFirst) {
  RateHistory history(8, 1, 1);
  for (uint32_t v : {10u, 20u, 30u, 40u}) {
    history.SetValue(v);
    Seconds(1);
  }
  const RateSeries series = history.GetSeries(uint32_t(MonotonicMilliseconds()), 3, 2, 1, 1, 1, 0);
  // Samples newest first: 40, 40 (the second just ended), 30, 20, 10.
  ASSERT_EQ(series.points.size(), 3u);
  EXPECT_EQ(series.points[0], 40u);
  EXPECT_EQ(series.points[1], 35u);
  EXPECT_EQ(series.points[2], 25u);
  EXPECT_EQ(series.factor, 1u);
  EXPECT_EQ(series.step, 1u);
}

TEST_F(RateHistoryTest, GrowingTheCapacityBackFillsFromCoarserLevels) {
  RateHistory history(8, 16, 1);
  history.SetValue(5);
  Seconds(100);
  history.Advance(uint32_t(MonotonicMilliseconds()));
  ASSERT_EQ(history.Levels().size(), 3u);
  EXPECT_EQ(history.Levels()[2].Count(), 6u);  // 101 seconds in 16-second buckets
  history.SetCapacity(40);
  // Factor 4 takes 6 coarse samples x 4; the finest then fills all 40.
  EXPECT_EQ(history.Levels()[1].Count(), 24u);
  ASSERT_EQ(history.Levels()[0].Count(), 40u);
  for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(history.Levels()[0].At(i), 5u) << i;
  // New samples keep going in at the newest end.
  history.SetValue(9);
  EXPECT_EQ(history.Levels()[0].At(0), 9u);
  EXPECT_EQ(history.Levels()[0].At(40), 0u);
}

}  // namespace
}  // namespace bh
