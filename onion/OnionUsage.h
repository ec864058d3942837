#pragma once
// Charges the onion client's work to its own usage category (8) while usage
// accounting is on, and gives the caller's tag back at the end.
#include <cstdint>

#include "core/usage/UsageTag.h"

namespace bh {

inline constexpr uint32_t kOnionUsageCategory = 8;

class OnionUsageScope {
 public:
  explicit OnionUsageScope(uint32_t subcategory) : on_(UsageTagsOn()) {
    if (!on_) return;
    previous_ = GetUsageTag();
    SetUsageTag(kOnionUsageCategory, subcategory);
  }
  ~OnionUsageScope() {
    if (on_) SetUsageTag(previous_ & 0xFF, previous_ >> 8);
  }
  OnionUsageScope(const OnionUsageScope&) = delete;
  OnionUsageScope& operator=(const OnionUsageScope&) = delete;

 private:
  bool on_;
  uint16_t previous_ = 0xFFFF;
};

}  // namespace bh
