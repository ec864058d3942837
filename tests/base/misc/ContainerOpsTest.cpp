#include "base/misc/ContainerOps.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "base/misc/DebugMode.h"
#include "core/object/PropertyMap.h"

namespace bh {
namespace {

TEST(ContainerOps, MoveRange) {
  struct Case {
    size_t first, last, target;
    std::vector<int> result;
    size_t returned;
  } cases[] = {
      {1, 3, 5, {0, 3, 4, 1, 2, 5}, 3},
      {1, 3, 0, {1, 2, 0, 3, 4, 5}, 2},
      {1, 3, 6, {0, 3, 4, 5, 1, 2}, 4},
      {1, 3, 2, {0, 1, 2, 3, 4, 5}, 2},  // inside the block
      {1, 3, 1, {0, 1, 2, 3, 4, 5}, 1},
      {2, 2, 0, {0, 1, 2, 3, 4, 5}, 0},  // empty block
  };
  for (const Case& c : cases) {
    std::vector<int> v = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(MoveRange(v, c.first, c.last, c.target), c.returned);
    EXPECT_EQ(v, c.result);
  }
}

TEST(ContainerOps, TakeUntilElement) {
  std::vector<uint32_t> v = {1, 2, 0, 3, 4};
  EXPECT_EQ(TakeUntilElement(v, 0u), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(v, (std::vector<uint32_t>{3, 4}));
  EXPECT_TRUE(TakeUntilElement(v, 9u).empty());
  EXPECT_EQ(v, (std::vector<uint32_t>{3, 4}));
}

TEST(ContainerOps, MergeProperties) {
  const PropertyMap overlay = MakePropertyMap(1u, "x", 3u, "z");
  const PropertyMap base = MakePropertyMap(1u, "a", 2u, "b");
  EXPECT_EQ(MergeProperties(overlay, base), MakePropertyMap(1u, "x", 2u, "b", 3u, "z"));
  // An integer key of another kind with the same number is the same key.
  EXPECT_EQ(MergeProperties(MakePropertyMap(int64_t{2}, "y"), base), MakePropertyMap(1u, "a", 2u, "y"));
  // Absent in the overlay is a value like any other here, not an erasure.
  PropertyMap absent;
  absent.emplace(Value(2u), Value(ValueType::Absent));
  EXPECT_TRUE(MergeProperties(absent, base).Get(Value(2u)).IsAbsent());
  EXPECT_EQ(MergeProperties(absent, base).size(), 2u);
}

TEST(BiasCurve, Points) {
  EXPECT_NEAR(BiasCurve(3, 1, 0.75), 0.5, 1e-12);
  EXPECT_NEAR(BiasCurve(1, 3, 0.25), 0.5, 1e-12);
  EXPECT_DOUBLE_EQ(BiasCurve(2, 2, 0.3), 0.3);
  EXPECT_DOUBLE_EQ(BiasCurve(0, 0, 0.3), 0.3);
  EXPECT_DOUBLE_EQ(BiasCurve(1, 0, 0.5), 0.0);
  EXPECT_DOUBLE_EQ(BiasCurve(1, 0, 1.0), 1.0);
  EXPECT_NEAR(BiasCurve(3, 1, 0.0), 0.0, 1e-12);
  EXPECT_NEAR(BiasCurve(3, 1, 1.0), 1.0, 1e-12);
}

TEST(DebugMode, StoreAndLoad) {
  EXPECT_EQ(IsDebugMode(), 0);
  SetDebugMode(1);
  EXPECT_EQ(IsDebugMode(), 1);
  SetDebugMode(0);
}

}  // namespace
}  // namespace bh
