#include "base/text/BSpline.h"

#include <vector>

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(BSplineTest, WholePositionsWeighOneSixthFourSixthsOneSixth) {
  std::vector<BSplineTap> taps(5);
  ComputeBSplineTaps(taps, 5);  // x = 0, 1, 2, 3, 4
  for (const BSplineTap& tap : taps) {
    EXPECT_DOUBLE_EQ(tap.weight[0], 1.0 / 6);
    EXPECT_DOUBLE_EQ(tap.weight[1], 4.0 / 6);
    EXPECT_DOUBLE_EQ(tap.weight[2], 1.0 / 6);
    EXPECT_DOUBLE_EQ(tap.weight[3], 0.0);
  }
  // Clamped at both ends.
  EXPECT_EQ(std::vector<int32_t>(taps[0].index, taps[0].index + 4), std::vector<int32_t>({0, 0, 1, 2}));
  EXPECT_EQ(std::vector<int32_t>(taps[4].index, taps[4].index + 4), std::vector<int32_t>({3, 4, 4, 4}));
}

TEST(BSplineTest, SingleOutputSitsInTheMiddle) {
  std::vector<BSplineTap> one(1);
  ComputeBSplineTaps(one, 5);
  EXPECT_EQ(std::vector<int32_t>(one[0].index, one[0].index + 4), std::vector<int32_t>({1, 2, 3, 4}));
  ComputeBSplineTaps(one, 1);
  EXPECT_EQ(std::vector<int32_t>(one[0].index, one[0].index + 4), std::vector<int32_t>({0, 0, 0, 0}));
}

TEST(BSplineTest, WeightsAreNonNegativeAndSumToOne) {
  for (unsigned source : {1u, 2u, 7u, 100u}) {
    for (unsigned target : {1u, 3u, 10u, 333u}) {
      std::vector<BSplineTap> taps(target);
      ComputeBSplineTaps(taps, source);
      for (const BSplineTap& tap : taps) {
        double sum = 0;
        for (int k = 0; k < 4; ++k) {
          EXPECT_GE(tap.weight[k], 0.0);
          EXPECT_GE(tap.index[k], 0);
          EXPECT_LT(tap.index[k], int32_t(source));
          sum += tap.weight[k];
        }
        EXPECT_NEAR(sum, 1.0, 1e-12);
      }
    }
  }
  // Halfway between two pixels the middle taps weigh 23/48 each.
  std::vector<BSplineTap> taps(3);
  ComputeBSplineTaps(taps, 2);
  EXPECT_DOUBLE_EQ(taps[1].weight[0], 1.0 / 48);
  EXPECT_DOUBLE_EQ(taps[1].weight[1], 23.0 / 48);
}

}  // namespace
}  // namespace bh
