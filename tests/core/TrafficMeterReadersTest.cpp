// The readers of a traffic meter (rate, window extremes, chart series) and
// its saved form, on a manual clock.
#include <gtest/gtest.h>

#include "LoopFixture.h"
#include "core/meter/TrafficMeter.h"

namespace bh {
namespace {

using test::ScopedManualClock;

class TrafficMeterReadersTest : public ::testing::Test {
 protected:
  void SetUp() override { clock->AdvanceMilliseconds(1000 - MeterNow() % 1000); }
  // One second of `bytes` counted at the start of the second, then the
  // clock moves to the next second.
  void Second(TrafficMeter& meter, uint64_t bytes) {
    meter.AddBytes(bytes);
    clock->AdvanceMilliseconds(1000);
  }
  ScopedManualClock clock;
};

TEST_F(TrafficMeterReadersTest, RateWeighsTheOldestQuarterLessAndWaitsForTheWarmUp) {
  TrafficMeter meter(2000, 4096, 1);
  Second(meter, 1000);
  EXPECT_EQ(meter.GetRate(8), 0u);  // within two seconds of the first bytes
  clock->AdvanceMilliseconds(1000);
  EXPECT_EQ(meter.GetRate(8), 0u);
  TrafficMeter steady(2000, 4096, 1);
  for (int i = 0; i < 30; ++i) Second(steady, 500);
  EXPECT_EQ(steady.GetRate(8), 500u);
  // Eight newest points of equal weight.
  TrafficMeter mixed(2000, 4096, 1);
  for (int i = 0; i < 10; ++i) Second(mixed, 100);
  for (int i = 0; i < 4; ++i) Second(mixed, 300);
  for (int i = 0; i < 4; ++i) Second(mixed, 100);
  EXPECT_EQ(mixed.GetRate(8), (4 * 300 + 4 * 100) / 8u);
  // Twenty points: the seventeen newest weigh 20, the three oldest 16, 12, 8.
  TrafficMeter weighed(2000, 4096, 1);
  for (int i = 0; i < 2; ++i) Second(weighed, 5);  // the warm-up
  for (int i = 0; i < 3; ++i) Second(weighed, 1000);
  for (int i = 0; i < 17; ++i) Second(weighed, 100);
  EXPECT_EQ(weighed.GetRate(20), (17 * 20 * 100 + (16 + 12 + 8) * 1000) / uint64_t(17 * 20 + 16 + 12 + 8));
}

TEST_F(TrafficMeterReadersTest, WindowExtremes) {
  TrafficMeter meter(2000, 4096, 1);
  // Oldest first: 10 quiet-ish seconds, a burst of 3, then 10 steady.
  for (int i = 0; i < 10; ++i) Second(meter, 10);
  for (int i = 0; i < 3; ++i) Second(meter, 1000);
  for (int i = 0; i < 10; ++i) Second(meter, 100);
  // Over all 23 points, windows of 3: the burst is the busiest.
  EXPECT_EQ(meter.WindowMax(23, 0, 3), 1000u);
  EXPECT_EQ(meter.WindowMin(23, 0, 3), 100u);  // only the newest window counts outside a fade zone
  // The last 10 seconds alone.
  EXPECT_EQ(meter.WindowMax(10, 0, 3), 100u);
  // With the burst in the fade zone, it counts less the older it lies.
  const uint64_t faded = meter.WindowMax(10, 13, 3);
  EXPECT_GT(faded, 100u);
  EXPECT_LT(faded, 1000u);
  // A quiet old window in the fade zone lowers the minimum.
  EXPECT_EQ(meter.WindowMin(10, 13, 3), 10u);
  TrafficMeter empty(2000, 4096, 1);
  EXPECT_EQ(empty.WindowMax(10, 0, 3), 0u);
  EXPECT_EQ(empty.WindowMin(10, 0, 0), 0u);
}

TEST_F(TrafficMeterReadersTest, ChartSeries) {
  TrafficMeter meter(2000, 4096, 1);
  for (uint32_t i = 1; i <= 12; ++i) Second(meter, i * 40);
  const uint32_t now = MeterNow();
  const TrafficPoints plain = meter.GetSeries(now, 10, 1, 1, 1, 1, 0);
  EXPECT_EQ(plain.values, (std::vector<uint32_t>{480, 440, 400, 360, 320, 280, 240, 200, 160, 120}));
  EXPECT_EQ(plain.step, 1u);
  EXPECT_EQ(plain.factor, 1u);
  // Four values per point, sliding a quarter point at a time.
  const TrafficPoints quarter = meter.GetSeries(now, 9, 1, 4, 0, 1, 0);
  EXPECT_EQ(quarter.values, (std::vector<uint32_t>{480, 470, 460, 450, 440, 430, 420, 410, 400}));
  // Scaled, and a resolution of 4 picks the series of factor 4.
  EXPECT_EQ(meter.GetSeries(now, 2, 1, 1, 1, 3, 0).values, (std::vector<uint32_t>{1440, 1320}));
  const TrafficPoints coarse = meter.GetSeries(now, 3, 1, 1, 4, 1, 0);
  EXPECT_EQ(coarse.factor, 4u);
  EXPECT_EQ(coarse.values, (std::vector<uint32_t>{(360 + 400 + 440 + 480) / 4, (200 + 240 + 280 + 320) / 4,
                                                  (40 + 80 + 120 + 160) / 4}));
  // A resolution of 2 under factor 4: two values per point.
  const TrafficPoints halves = meter.GetSeries(now, 2, 1, 1, 2, 1, 0);
  EXPECT_EQ(halves.factor, 4u);
  EXPECT_EQ(halves.step, 2u);
}

TEST_F(TrafficMeterReadersTest, SavedFormRestoresSeriesAndAddsTheGapAsSilence) {
  TrafficMeter meter(2000, 4096, 1);
  for (uint32_t i = 1; i <= 2100; ++i) Second(meter, i);  // the finest ring wraps
  clock->AdvanceMilliseconds(300);
  const uint64_t unixNow = 1'750'000'000;
  const PropertyMap saved = meter.Save(MeterNow(), unixNow);
  EXPECT_EQ(saved.Get(Value("b")), Value(2000u));
  EXPECT_EQ(saved.Get(Value("c")), Value(uint64_t(unixNow)));
  EXPECT_EQ(saved.Get(Value("t")).GetList().size(), 6u * 6u);

  TrafficMeter same(2000, 4096, 1);
  same.Restore(saved, unixNow);
  ASSERT_EQ(same.Series().size(), meter.Series().size());
  for (size_t i = 0; i < meter.Series().size(); ++i) {
    const TrafficSeries& a = meter.Series()[i];
    const TrafficSeries& b = same.Series()[i];
    EXPECT_EQ(a.Points(), b.Points()) << i;
    EXPECT_EQ(a.WritePosition(), b.WritePosition()) << i;
    EXPECT_EQ(a.OpenSeconds(), b.OpenSeconds()) << i;
    EXPECT_EQ(a.OpenSum(), b.OpenSum()) << i;
  }
  EXPECT_FALSE(same.IsActive());
  EXPECT_EQ(same.GetRate(10), 0u);  // a new warm-up

  // An hour later: an hour of zero seconds after the restored points.
  TrafficMeter later(2000, 4096, 1);
  later.Restore(saved, unixNow + 3600);
  const TrafficSeries& finest = later.Series()[0];
  EXPECT_EQ(finest.At(0), 0u);
  EXPECT_EQ(finest.At(1999), 0u);
  const TrafficSeries& quarterHours = later.Series()[3];  // 128 s per point
  EXPECT_EQ(quarterHours.At(0), 0u);
  // 2100 s left 52 s open; the first 76 s of the gap complete that point,
  // the remaining 3524 s make 27 zero points.
  EXPECT_EQ(quarterHours.At(26), 0u);
  EXPECT_EQ(quarterHours.At(27), (2049u + 2100u) * 52u / 2u / 128u);
  EXPECT_EQ(quarterHours.OpenSeconds(), 3524u % 128u);
}

TEST_F(TrafficMeterReadersTest, RestoreSkipsWhatDoesNotFit) {
  auto group = [](uint32_t factor, uint32_t open, uint32_t zeros, uint32_t position, UInt32List points) {
    return ValueList{Value(factor), Value(open), Value(zeros), Value(uint64_t(0)), Value(position),
                     Value(std::move(points))};
  };
  ValueList all;
  for (ValueList g : {group(5, 0, 0, 0, {1, 2}),              // no series has factor 5
                      group(4, 4, 0, 0, {1, 2}),              // open seconds equal the factor
                      group(16, 1, 2, 0, {1}),                // more zero seconds than open ones
                      group(1, 0, 0, 3, {7, 8}),              // write position past the points
                      group(0x40000, 0, 0, 0, {1}),           // too coarse
                      group(1, 0, 0, 0, UInt32List(40000, 1)),  // too many points
                      group(128, 0, 0, 0, {9, 9, 9})}) {
    all.insert(all.end(), g.begin(), g.end());
  }
  all.emplace_back(1u);  // an incomplete last group
  PropertyMap saved;
  saved.Set(Value("t"), Value(std::move(all)));
  saved.Set(Value("b"), Value(0xFFFFFFFFu));
  TrafficMeter meter(2000, 4096, 1);
  meter.Restore(saved, 0);
  ASSERT_EQ(meter.Series().size(), 6u);
  EXPECT_TRUE(meter.Series()[0].Points().empty());
  EXPECT_TRUE(meter.Series()[1].Points().empty());
  EXPECT_TRUE(meter.Series()[2].Points().empty());
  EXPECT_EQ(meter.Series()[3].Points(), (UInt32List{9, 9, 9}));
  // A damaged capacity is held to the largest saved series.
  EXPECT_EQ(meter.Capacity(), 32767u);
  // A map of nothing resets.
  meter.Restore(PropertyMap(), 0);
  EXPECT_TRUE(meter.Series()[3].Points().empty());
}

}  // namespace
}  // namespace bh
