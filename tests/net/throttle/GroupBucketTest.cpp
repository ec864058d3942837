#include "net/throttle/GroupBucket.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(GroupBucketTest, WithoutARateItIsUnlimitedAndBooksNothing) {
  GroupBucket bucket;
  EXPECT_EQ(bucket.Refill(1000), GroupBucket::kUnlimited);
  bucket.Consume(5000);
  EXPECT_EQ(bucket.Tokens(), 0u);
  EXPECT_EQ(bucket.Debt(), 0u);
  EXPECT_EQ(bucket.LastRefill(), 0u);
}

TEST(GroupBucketTest, RefillsByElapsedTimeAtLeastTenAndAtMostOneSecond) {
  GroupBucket bucket(1000);
  EXPECT_EQ(bucket.Refill(5000), 1000u);  // long gap: capped at the rate
  bucket.Consume(1000);
  EXPECT_EQ(bucket.Refill(5000), 0u);     // same millisecond: nothing
  EXPECT_EQ(bucket.Refill(5001), 10u);    // 1 ms at 1000/s is 1, raised to 10
  EXPECT_EQ(bucket.Refill(5101), 110u);   // 100 ms: 100 more
  GroupBucket slow(5);
  EXPECT_EQ(slow.Refill(1), 5u);          // the minimum of 10 still stops at the rate
}

TEST(GroupBucketTest, ConsumeBeyondTokensBecomesDebtPaidFromThreeQuartersOfARefill) {
  GroupBucket bucket(400);
  ASSERT_EQ(bucket.Refill(1000), 400u);
  bucket.Consume(300);
  EXPECT_EQ(bucket.Tokens(), 100u);
  bucket.Consume(1100);
  EXPECT_EQ(bucket.Tokens(), 0u);
  EXPECT_EQ(bucket.Debt(), 1000u);
  // Refilled to 400; only 300 of them pay debt and the rest is forgiven.
  EXPECT_EQ(bucket.Refill(2000), 100u);
  EXPECT_EQ(bucket.Debt(), 0u);
}

TEST(GroupBucketTest, FastRatesDoNotOverflow) {
  const uint32_t rate = 4'000'000'000u;
  GroupBucket bucket(rate);
  EXPECT_EQ(bucket.Refill(1000), rate);
  bucket.Consume(rate - 1);
  // 3 s at 4 GB/s is 12 GB, far past 32 bits; the bucket still holds one second.
  EXPECT_EQ(bucket.Refill(4000), rate);
  bucket.Consume(UINT32_MAX);
  bucket.Consume(UINT32_MAX);
  EXPECT_EQ(bucket.Debt(), UINT32_MAX);  // saturates rather than wrapping to little
  EXPECT_EQ(bucket.Refill(4500), 500'000'000u);  // 2e9 earned, 1.5e9 of them pay debt
}

}  // namespace
}  // namespace bh
