#include "net/throttle/ThrottleShares.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace bh {
namespace {

ThrottleRequest Req(uint32_t demand, double weight, uint32_t key = 0, uint32_t cap = ThrottleRequest::kNoCap) {
  ThrottleRequest r;
  r.demand = demand;
  r.weight = weight;
  r.key = key;
  r.grant = cap;
  return r;
}

uint32_t Tier(uint32_t tier, uint32_t cls = 0) { return tier | (cls << 8); }

std::vector<uint32_t> Grants(const ThrottleRequestQueue& q) {
  std::vector<uint32_t> grants;
  for (const ThrottleRequest& r : q) grants.push_back(r.grant);
  return grants;
}

TEST(WaterFillSharesTest, EmptyRangeLeavesTheBudget) {
  ThrottleRequestQueue q;
  EXPECT_EQ(WaterFillShares(q.begin(), q.end(), 1234), 1234u);
  AllocateThrottleShares(q.begin(), q.end(), 1234, {});
  EXPECT_TRUE(q.empty());
}

TEST(WaterFillSharesTest, Cases) {
  struct Case {
    const char* name;
    std::vector<ThrottleRequest> in;
    uint32_t budget;
    std::vector<uint32_t> grants;
    uint32_t left;
  };
  const Case cases[] = {
      {"one small demand", {Req(100, 2)}, 1000, {100}, 900},
      {"smaller need per weight goes first", {Req(1'000'000, 2), Req(1'000'000, 6)}, 800, {200, 600}, 0},
      {"equal ratios: earlier first", {Req(1'000'000, 2), Req(1'000'000, 2)}, 3, {1, 2}, 0},
      {"cap 0 gets nothing", {Req(1000, 2, 0, 0), Req(1000, 2)}, 10'000, {0, 1000}, 9000},
      {"uncapped keeps its demand", {Req(50, 2)}, 1000, {50}, 950},
      {"cap below demand", {Req(1000, 2, 0, 30), Req(1'000'000, 2)}, 1000, {30, 970}, 0},
  };
  for (const Case& c : cases) {
    ThrottleRequestQueue q(c.in.begin(), c.in.end());
    EXPECT_EQ(WaterFillShares(q.begin(), q.end(), c.budget), c.left) << c.name;
    EXPECT_EQ(Grants(q), c.grants) << c.name;
  }
}

TEST(WaterFillSharesTest, RoundingNeverHandsOutMoreThanTheBudget) {
  // 2 vanishes next to 1e20 in a double, so the total weight reaches 0 while
  // the small entry is still unserved and it divides by 1.0.
  ThrottleRequestQueue q{Req(10, 1e20), Req(1'000'000, 2)};
  EXPECT_EQ(WaterFillShares(q.begin(), q.end(), 1000), 0u);
  EXPECT_EQ(Grants(q), (std::vector<uint32_t>{10, 990}));
}

TEST(AllocateThrottleSharesTest, TierBoostCases) {
  struct Case {
    const char* name;
    std::vector<ThrottleRequest> in;  // one request per tier, in key order
    uint32_t budget;
    std::vector<uint32_t> grants;
  };
  const Case cases[] = {
      // Tier 1 is raised to twice tier 0: weights 10 and 20.
      {"one tier above", {Req(1'000'000, 10, Tier(0)), Req(1'000'000, 5, Tier(1))}, 3000, {1000, 2000}},
      // An empty tier 1 still counts: tier 2 weighs twice 10 * 3, factor 12.
      {"an empty tier between", {Req(1'000'000, 10, Tier(0)), Req(1'000'000, 5, Tier(2))}, 7000, {1000, 6000}},
      // A tier already twice the ones below is not boosted.
      {"heavy enough", {Req(1'000'000, 10, Tier(0)), Req(1'000'000, 40, Tier(1))}, 5000, {1000, 4000}},
      // Nothing in tier 0: tier 1 is the base and tier 3 is boosted against 5 * 3.
      {"empty tier 0", {Req(1'000'000, 5, Tier(1)), Req(1'000'000, 5, Tier(3))}, 700, {100, 600}},
      // The factors come from all classes together.
      {"across classes", {Req(1'000'000, 10, Tier(0, 0)), Req(1'000'000, 5, Tier(1, 1))}, 3000, {1000, 2000}},
  };
  for (const Case& c : cases) {
    ThrottleRequestQueue q(c.in.rbegin(), c.in.rend());  // the allocation sorts by key
    AllocateThrottleShares(q.begin(), q.end(), c.budget, {});
    EXPECT_EQ(Grants(q), c.grants) << c.name;
  }
}

TEST(AllocateThrottleSharesTest, CapsActAtEveryLevelAndTheRestFlowsOn) {
  // Class 0 holds two capped requests; class 1 one uncapped. Equal class
  // weights would give 500 each, but class 0 can take only 150 in all.
  ThrottleRequestQueue q{Req(1'000'000, 2, Tier(0, 0), 100), Req(1'000'000, 2, Tier(0, 0), 50),
                         Req(1'000'000, 4, Tier(0, 1))};
  AllocateThrottleShares(q.begin(), q.end(), 1000, {});
  EXPECT_EQ(Grants(q), (std::vector<uint32_t>{100, 50, 850}));
  // A second run narrows: the grants are now the caps.
  AllocateThrottleShares(q.begin(), q.end(), 10'000, {});
  EXPECT_EQ(Grants(q), (std::vector<uint32_t>{100, 50, 850}));
}

TEST(AllocateThrottleSharesTest, ClassWeightHookReplacesTheClassWeights) {
  auto classes = [] {
    return ThrottleRequestQueue{Req(1'000'000, 2, Tier(0, 0)), Req(1'000'000, 2, Tier(0, 2))};
  };
  DoubleList seen;
  ClassWeightHook hook = [&](Value weights) {
    seen = weights.GetDoubleList();
    return Value(DoubleList{1.0, 0.0, 3.0});
  };
  ThrottleRequestQueue q = classes();
  AllocateThrottleShares(q.begin(), q.end(), 1000, hook);
  EXPECT_EQ(seen, (DoubleList{2.0, 0.0, 2.0}));  // indexed by class, gaps 0
  EXPECT_EQ(Grants(q), (std::vector<uint32_t>{250, 750}));

  // An answer too short, or not a list of doubles, keeps the weights.
  for (Value bad : {Value(DoubleList{1.0}), Value(uint32_t{7})}) {
    q = classes();
    AllocateThrottleShares(q.begin(), q.end(), 1000, [&](Value) { return bad; });
    EXPECT_EQ(Grants(q), (std::vector<uint32_t>{500, 500}));
  }
}

TEST(AllocateThrottleSharesTest, NeverGrantsMoreThanTheBudgetOrTheDemands) {
  ThrottleRequestQueue q;
  for (uint32_t i = 0; i < 60; ++i)
    q.push_back(Req(1 + i * 997 % 5000, 2.0 + i * 13 % 97, Tier(i % 13, i % 3), i % 7 == 0 ? 40 : ThrottleRequest::kNoCap));
  const uint32_t budget = 50'000;
  AllocateThrottleShares(q.begin(), q.end(), budget, {});
  uint64_t total = 0;
  for (const ThrottleRequest& r : q) {
    EXPECT_LE(r.grant, r.demand);
    total += r.grant;
  }
  EXPECT_LE(total, budget);
  EXPECT_TRUE(std::is_sorted(q.begin(), q.end(), [](auto& a, auto& b) { return a.key < b.key; }));
}

}  // namespace
}  // namespace bh
