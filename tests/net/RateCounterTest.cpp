#include <gtest/gtest.h>

#include "net/address/AddressGroupKey.h"
#include "net/limit/RateCounter.h"
#include "tests/core/LoopFixture.h"

namespace bh {
namespace {

TEST(AddressGroupKeyTest, KeysOfEachFamily) {
  struct Case {
    const char* address;
    const char* wide;
    const char* narrow;
  };
  const Case cases[] = {
      {"10.0.15.77", "10.0.0.0", "10.0.15.64"},
      {"10.0.16.1", "10.0.16.0", "10.0.16.0"},
      {"203.0.113.255", "203.0.112.0", "203.0.113.192"},
      {"2001:db8:1234:5678::1", "2001:db8:1234::", "2001:db8:1234:5600::"},
      {"2002:cb00:714d::1", "2002:cb00:7000::", "2002:cb00:7140::"},
      {"::1", "::", "::"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    PackedAddress address = ParseAddress(c.address, 8080);
    ASSERT_FALSE(address.empty());
    PackedAddress wide = AddressGroupKey(address);
    PackedAddress narrow = AddressGroupKeyNarrow(address);
    EXPECT_EQ(AddressToString(wide), c.wide);
    EXPECT_EQ(AddressToString(narrow), c.narrow);
    EXPECT_EQ(PackedPort(wide), 0);
    EXPECT_EQ(PackedPort(narrow), 0);
    EXPECT_EQ(wide.size(), address.size());
  }
  for (std::string odd : {std::string(), std::string("abc"), std::string(7, '\x7f')}) {
    EXPECT_EQ(AddressGroupKey(odd), odd);
    EXPECT_EQ(AddressGroupKeyNarrow(odd), odd);
  }
}

class RateCounterTest : public ::testing::Test {
 protected:
  void Advance(uint32_t ms) { clock_->AdvanceMilliseconds(ms); }
  bool CheckAndAdd(RateCounter& counter, const std::string& key) {
    if (!counter.Check(key)) return false;
    counter.Add(key);
    return true;
  }
  test::ScopedManualClock clock_;
};

TEST_F(RateCounterTest, FirstRuleRefusesWithinWindowAndRecovers) {
  RateCounter counter;
  counter.SetRules({1000, 3, 0}, {});
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(CheckAndAdd(counter, "k"));
    Advance(100);
  }
  EXPECT_FALSE(counter.Check("k"));
  EXPECT_FALSE(counter.IsBlocked("k"));
  EXPECT_TRUE(counter.Check("other"));
  Advance(1000 - 300);  // exactly one window after the first of the last three
  EXPECT_TRUE(counter.Check("k"));
  EXPECT_EQ(counter.HistorySize("k"), 3u);
}

TEST_F(RateCounterTest, TrippedRuleBlocksUntilTheBlockEnds) {
  RateCounter counter;
  counter.SetRules({1000, 3, 60000}, {});
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(CheckAndAdd(counter, "k"));
    Advance(100);
  }
  EXPECT_FALSE(counter.Check("k"));
  EXPECT_TRUE(counter.IsBlocked("k"));
  Advance(30000);  // the history alone would allow it now
  EXPECT_FALSE(counter.Check("k"));
  Advance(30002);  // the stored end is made odd, so one more millisecond
  EXPECT_TRUE(counter.Check("k"));
  EXPECT_FALSE(counter.IsBlocked("k"));
}

TEST_F(RateCounterTest, WindowsAndBlocksHoldAcrossTheMillisecondWrap) {
  // The counters keep the low 32 bits of the millisecond clock: start 500 ms
  // before they wrap, so the history and the block straddle it.
  Advance(uint32_t(0x100000000ull - 500 - (MonotonicMilliseconds() & 0xFFFFFFFFull)));
  RateCounter counter;
  counter.SetRules({1000, 3, 60000}, {});
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(CheckAndAdd(counter, "k"));
    Advance(300);
  }
  EXPECT_FALSE(counter.Check("k")) << "three events within one window across the wrap";
  EXPECT_TRUE(counter.IsBlocked("k"));
  Advance(59000);
  EXPECT_FALSE(counter.Check("k"));
  Advance(1002);
  EXPECT_TRUE(counter.Check("k"));
}

TEST_F(RateCounterTest, SecondRuleAndBlocksWithoutEnd) {
  RateCounter counter;
  counter.SetRules({100, 5, 0}, {10000, 2, 0});
  EXPECT_TRUE(CheckAndAdd(counter, "k"));
  Advance(500);
  EXPECT_TRUE(CheckAndAdd(counter, "k"));
  Advance(500);
  EXPECT_FALSE(counter.Check("k"));  // second rule: 2 within 10 s
  EXPECT_EQ(counter.HistorySize("k"), 2u);

  counter.Block("forever", 0);
  Advance(1'000'000);
  counter.Prune();
  EXPECT_FALSE(counter.Check("forever"));
}

TEST_F(RateCounterTest, BothCountsZeroKeepsNoHistory) {
  RateCounter counter;
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(CheckAndAdd(counter, "k"));
  EXPECT_EQ(counter.HistorySize("k"), 0u);
  counter.Block("k", 10);
  EXPECT_FALSE(counter.Check("k"));
}

TEST_F(RateCounterTest, AddAppendsToAnEntryNotLastLookedUp) {
  RateCounter counter;
  counter.SetRules({1000, 4, 0}, {});
  counter.Add("a");
  counter.Add("b");
  EXPECT_TRUE(counter.Check("b"));
  counter.Add("a");
  EXPECT_EQ(counter.HistorySize("a"), 2u);
  EXPECT_EQ(counter.HistorySize("b"), 1u);
}

// The kept times wrap around many times; each rule still looks its count
// of events back, also after the rules change the number kept.
TEST_F(RateCounterTest, LongHistoriesStayExactAcrossWrapsAndRuleChanges) {
  RateCounter counter;
  counter.SetRules({1000, 3, 0}, {5000, 5, 0});
  // One event every 300 ms: three span 600 ms (< 1000), five span 1200 ms.
  for (int i = 0; i < 37; ++i) {
    counter.Add("k");
    Advance(300);
  }
  EXPECT_EQ(counter.HistorySize("k"), 5u);
  EXPECT_FALSE(counter.Check("k"));  // the third-last event is 900 ms old
  Advance(101);
  EXPECT_FALSE(counter.Check("k"));  // the fifth-last, 1601 ms old, trips the second rule
  counter.SetRules({1000, 3, 0}, {1500, 5, 0});
  EXPECT_TRUE(counter.Check("k"));
  // Fewer kept: the newest two remain, the oldest are dropped.
  counter.SetRules({1000, 2, 0}, {});
  counter.Add("k");
  EXPECT_EQ(counter.HistorySize("k"), 2u);
  EXPECT_FALSE(counter.Check("k"));  // two within 1000 ms (401 ms apart)
  Advance(600);
  EXPECT_TRUE(counter.Check("k"));  // the older of the two is 1001 ms old
  // More kept again: the history grows from the two it has, in order.
  counter.SetRules({1000, 4, 0}, {});
  for (int i = 0; i < 2; ++i) counter.Add("k");
  EXPECT_EQ(counter.HistorySize("k"), 4u);
  EXPECT_TRUE(counter.Check("k"));  // the oldest of four is 1001 ms old
  Advance(1);
  counter.Add("k");
  EXPECT_FALSE(counter.Check("k"));  // now the oldest of four is 601 ms old
}

TEST_F(RateCounterTest, PruneDropsStaleHistoryAndExpiredBlocks) {
  RateCounter counter;
  counter.SetRules({1000, 2, 0}, {});
  Advance(25000);
  counter.Add("old");
  EXPECT_TRUE(counter.Check("old"));  // remembered as the last lookup
  counter.Block("brief", 10);
  Advance(2001);
  counter.Add("fresh");
  counter.Prune();
  EXPECT_EQ(counter.HistorySize("old"), 0u);
  EXPECT_EQ(counter.HistorySize("fresh"), 1u);
  EXPECT_FALSE(counter.IsBlocked("brief"));
  counter.Add("old");  // the forgotten lookup must not be reused
  EXPECT_EQ(counter.HistorySize("old"), 1u);
  counter.Add("gone");
  Advance(5000);
  counter.Prune();  // too soon after the last pass: nothing dropped
  EXPECT_EQ(counter.HistorySize("gone"), 1u);
}

TEST_F(RateCounterTest, AddressLimiterUsesNeighbourhoods) {
  auto tripped = [&](size_t index) {
    AddressRateLimiter limiter;
    limiter.Counter(index).SetRules({1000, 1, 0}, {});
    limiter.Add(ParseAddress("10.0.0.9", 1234));
    return limiter;
  };
  {
    AddressRateLimiter limiter = tripped(AddressRateLimiter::kNarrowGroup);
    EXPECT_FALSE(limiter.Check(ParseAddress("10.0.0.5", 80)));
    EXPECT_TRUE(limiter.Check(ParseAddress("10.0.0.64", 80)));
  }
  {
    AddressRateLimiter limiter = tripped(AddressRateLimiter::kWideGroup);
    EXPECT_FALSE(limiter.Check(ParseAddress("10.0.15.1", 80)));
    EXPECT_TRUE(limiter.Check(ParseAddress("10.0.16.1", 80)));
  }
  {
    AddressRateLimiter limiter = tripped(AddressRateLimiter::kAddress);
    EXPECT_FALSE(limiter.Check(ParseAddress("10.0.0.9", 999)));  // the port does not matter
    EXPECT_TRUE(limiter.Check(ParseAddress("10.0.0.8", 1234)));
  }
  {
    AddressRateLimiter limiter = tripped(AddressRateLimiter::kEverybody);
    EXPECT_FALSE(limiter.Check(ParseAddress("192.0.2.1", 80)));
  }
}

}  // namespace
}  // namespace bh
