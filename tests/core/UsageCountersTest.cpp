// Usage counters: time and file work charged to the thread's usage tag.
#include "core/usage/UsageCounters.h"

#include <thread>

#include <gtest/gtest.h>

#include "LoopFixture.h"

namespace bh {
namespace {

// Tests use categories no other code of the test binary charges.
class UsageCountersTest : public ::testing::Test {
 protected:
  void SetUp() override { SetUsageTag(kNoUsageTag, kNoUsageTag); }
  void TearDown() override {
    SetUsageCounting(false);
    SetUsageTag(kNoUsageTag, kNoUsageTag);
  }
  static uint64_t Get(UsageTable& table, uint8_t slot) { return table[slot].load(); }
};

TEST(UsageSlots, FollowTheSlotRule) {
  struct Case {
    uint8_t category, subcategory;
    UsageSlots expected;
  };
  const Case cases[] = {
      {3, 5, {{3, 53}, 2}},
      {3, kNoUsageTag, {{3, 0}, 1}},
      {kNoUsageTag, 7, {{0, 0}, 1}},
      {kNoUsageTag, kNoUsageTag, {{0, 0}, 1}},
      {15, 8, {{15, 248}, 2}},
      {0, 4, {{0, 4}, 2}},
      {17, 1, {{17, 17}, 2}},  // the pair slot wraps modulo 256
  };
  for (const Case& c : cases) {
    const UsageSlots s = ChargeSlots(c.category, c.subcategory);
    EXPECT_EQ(s.count, c.expected.count) << int(c.category) << "/" << int(c.subcategory);
    for (uint8_t i = 0; i < s.count; ++i) EXPECT_EQ(s.slot[i], c.expected.slot[i]);
  }
}

TEST_F(UsageCountersTest, TimeIsChargedToTheTagBeingLeft) {
  test::ScopedManualClock clock;
  UsageTable& time = gUsageCounters.timeSinceSample;
  UsageTable& switches = gUsageCounters.switchesSinceSample;
  uint64_t t3 = 0, t53 = 0, s53 = 0;
  // A fresh thread: its first switch charges nothing; the second, 5 ms
  // later, charges the 5 ms to the first call's tag.
  std::thread([&] {
    t3 = Get(time, 3);
    t53 = Get(time, 53);
    s53 = Get(switches, 53);
    SetUsageTag(3, 5);
    EXPECT_EQ(Get(time, 3), t3);
    clock->AdvanceMilliseconds(5);
    SetUsageTag(3, kNoUsageTag);
    EXPECT_NEAR(double(Get(time, 53) - t53), 5'000'000.0, 10.0);
    EXPECT_NEAR(double(Get(time, 3) - t3), 5'000'000.0, 10.0);
    EXPECT_EQ(Get(switches, 53), s53 + 1);
    // (3, none) charges the category alone.
    const uint64_t t53Before = Get(time, 53);
    clock->AdvanceMilliseconds(2);
    SetUsageTag(kNoUsageTag, 7);
    EXPECT_EQ(Get(time, 53), t53Before);
    EXPECT_NEAR(double(Get(time, 3) - t3), 7'000'000.0, 20.0);
    // (none, 7) charges no time at all.
    const uint64_t t7 = Get(time, 7);
    clock->AdvanceMilliseconds(2);
    SetUsageTag(kNoUsageTag, kNoUsageTag);
    EXPECT_EQ(Get(time, 7), t7);
  }).join();
}

TEST_F(UsageCountersTest, FileWorkCountsOnlyWhileCounting) {
  SetUsageTag(15, 8);
  const uint64_t q15 = Get(gUsageCounters.fsQueryAmount, 15), q248 = Get(gUsageCounters.fsQueryAmount, 248);
  const uint64_t ops248 = Get(gUsageCounters.fsQueryOps, 248);
  CountFileSystemQuery(kFileSystemQueryCost);
  EXPECT_EQ(Get(gUsageCounters.fsQueryAmount, 15), q15);
  SetUsageCounting(true);
  CountFileSystemQuery(kFileSystemQueryCost);
  EXPECT_EQ(Get(gUsageCounters.fsQueryAmount, 15), q15 + 1024);
  EXPECT_EQ(Get(gUsageCounters.fsQueryAmount, 248), q248 + 1024);
  EXPECT_EQ(Get(gUsageCounters.fsQueryOps, 248), ops248 + 1);

  // Each kind has its own tables; a tag of (none, 7) charges slot 0 only.
  SetUsageTag(kNoUsageTag, 7);
  const uint64_t r0 = Get(gUsageCounters.fileReadAmount, 0), r7 = Get(gUsageCounters.fileReadAmount, 7);
  const uint64_t w0 = Get(gUsageCounters.fileWriteAmount, 0), c0 = Get(gUsageCounters.fsChangeOps, 0);
  CountFileRead(300);
  CountFileWrite(40);
  CountFileSystemChange(kFileSystemChangeCost);
  EXPECT_GE(Get(gUsageCounters.fileReadAmount, 0), r0 + 300);
  EXPECT_EQ(Get(gUsageCounters.fileReadAmount, 7), r7);
  EXPECT_GE(Get(gUsageCounters.fileWriteAmount, 0), w0 + 40);
  EXPECT_GE(Get(gUsageCounters.fsChangeOps, 0), c0 + 1);
}

TEST_F(UsageCountersTest, AGaugeReleasesExactlyWhatItCharged) {
  UsageTable& open = gUsageCounters.openFiles;
  SetUsageTag(14, 2);
  // Obtained while counting is off: does nothing, even once it is on.
  UsageRelease idle = TrackOpenFile();
  SetUsageCounting(true);
  const uint64_t before14 = Get(open, 14), before226 = Get(open, 226);
  idle();
  EXPECT_EQ(Get(open, 14), before14);

  UsageRelease held = TrackOpenFile();
  EXPECT_EQ(Get(open, 226), before226 + 1);
  EXPECT_GE(Get(gUsageCounters.openFilesPeak, 226), before226 + 1);
  // Released on another thread with another tag, after counting stopped.
  SetUsageCounting(false);
  std::thread([&] {
    SetUsageTag(9, 9);
    held();
  }).join();
  EXPECT_EQ(Get(open, 14), before14);
  EXPECT_EQ(Get(open, 226), before226);

  SetUsageCounting(true);
  const uint64_t enums = Get(gUsageCounters.dirEnums, 226), watches = Get(gUsageCounters.dirWatches, 226);
  UsageRelease listing = TrackDirectoryEnumeration();
  UsageRelease watch = TrackDirectoryWatch();
  EXPECT_EQ(Get(gUsageCounters.dirEnums, 226), enums + 1);
  EXPECT_EQ(Get(gUsageCounters.dirWatches, 226), watches + 1);
  listing();
  watch();
  EXPECT_EQ(Get(gUsageCounters.dirEnums, 226), enums);
  EXPECT_EQ(Get(gUsageCounters.dirWatches, 226), watches);
}

}  // namespace
}  // namespace bh
