#include "net/throttle/GroupBucket.h"

#include <algorithm>

namespace bh {

uint32_t GroupBucket::Refill(uint32_t now) noexcept {
  if (rate_ == 0) return kUnlimited;
  if (now == lastRefill_) return tokens_;
  // 64-bit: a fast rate times a long gap overflows 32 bits.
  const uint64_t elapsed = static_cast<uint32_t>(now - lastRefill_);
  const uint64_t earned = std::max<uint64_t>(10, elapsed * rate_ / 1000);
  tokens_ = static_cast<uint32_t>(std::min<uint64_t>(tokens_ + earned, rate_));
  lastRefill_ = now;
  if (debt_ != 0) {
    const uint64_t payable = static_cast<uint64_t>(tokens_) * 3 / 4;
    tokens_ -= static_cast<uint32_t>(std::min<uint64_t>(debt_, payable));
    debt_ = 0;
  }
  return tokens_;
}

void GroupBucket::Consume(uint32_t bytes) noexcept {
  if (rate_ == 0) return;
  if (bytes <= tokens_) {
    tokens_ -= bytes;
    return;
  }
  const uint64_t debt = static_cast<uint64_t>(debt_) + (bytes - tokens_);
  debt_ = static_cast<uint32_t>(std::min<uint64_t>(debt, UINT32_MAX));
  tokens_ = 0;
}

}  // namespace bh
