#pragma once
// GroupBucket: the token bucket that the bandwidth consumers of one group
// (a site, a user level, a configured group) share on top of their
// throttle. The bandwidth module creates and configures the buckets; the
// throttle reads the weight and level and refills them when it divides its
// budget per group; consumers book what they moved with Consume. Main
// thread only. Consumers and throttles hold plain pointers, valid while the
// bucket is configured.
#include <cstdint>

namespace bh {

class GroupBucket {
 public:
  // Answer of Refill for a bucket that does not limit.
  static constexpr uint32_t kUnlimited = 0xFFFFFFFFu;

  GroupBucket() = default;
  // `rate` bytes per second, 0 = no limit; `weightPercent` scales the
  // weights of the bucket's consumers (100 = neutral); the low 4 bits of
  // `level` add priority levels.
  explicit GroupBucket(uint32_t rate, uint32_t weightPercent = 100, uint32_t level = 0) noexcept
      : weight_(weightPercent), level_(level), rate_(rate) {}

  // Adds the tokens earned since the last refill (at least 10 bytes when
  // time has passed, never more than one second's worth in all), pays off
  // debt from at most three quarters of them, and answers the tokens;
  // kUnlimited when the rate is 0.
  uint32_t Refill(uint32_t now) noexcept;
  // Books bytes moved; what exceeds the tokens becomes debt. Nothing when
  // the rate is 0.
  void Consume(uint32_t bytes) noexcept;

  uint32_t WeightPercent() const noexcept { return weight_; }
  uint32_t Level() const noexcept { return level_; }
  uint32_t Rate() const noexcept { return rate_; }
  uint32_t Tokens() const noexcept { return tokens_; }
  uint32_t Debt() const noexcept { return debt_; }
  uint32_t LastRefill() const noexcept { return lastRefill_; }

  void SetWeightPercent(uint32_t percent) noexcept { weight_ = percent; }
  void SetLevel(uint32_t level) noexcept { level_ = level; }
  void SetRate(uint32_t rate) noexcept { rate_ = rate; }

 private:
  uint32_t weight_ = 100;
  uint32_t level_ = 0;
  uint32_t rate_ = 0;
  uint32_t tokens_ = 0;
  uint32_t lastRefill_ = 0;
  uint32_t debt_ = 0;
};

// The buckets of one group for both directions. A connection is given two
// pairs; each of its consumers takes the bucket of its own direction from
// both.
struct GroupBucketPair {
  GroupBucket incoming;
  GroupBucket outgoing;
};

}  // namespace bh
