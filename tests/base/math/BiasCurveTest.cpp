#include "base/math/BiasCurve.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(BiasCurveTest, MapsTheWeightRatioToOneHalf) {
  EXPECT_NEAR(BiasCurve(3, 1, 0.75), 0.5, 1e-12);
  EXPECT_NEAR(BiasCurve(1, 3, 0.25), 0.5, 1e-12);
  for (double t : {0.0, 0.3, 1.0}) EXPECT_DOUBLE_EQ(BiasCurve(2, 2, t), t);
  EXPECT_DOUBLE_EQ(BiasCurve(0, 0, 0.4), 0.4);
  // One weight zero: a step.
  EXPECT_EQ(BiasCurve(1, 0, 0.99), 0.0);
  EXPECT_EQ(BiasCurve(1, 0, 1.0), 1.0);
  EXPECT_EQ(BiasCurve(0, 1, 0.01), 1.0);
  EXPECT_EQ(BiasCurve(0, 1, 0.0), 0.0);
  // Monotonic in t.
  double previous = 0;
  for (int i = 1; i <= 10; ++i) {
    const double v = BiasCurve(5, 2, i / 10.0);
    EXPECT_GT(v, previous);
    previous = v;
  }
}

}  // namespace
}  // namespace bh
