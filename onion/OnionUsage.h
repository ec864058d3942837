#pragma once
// Charges the onion client's work to its own usage category (8) while usage
// accounting is on, and gives the caller's tag back at the end.
#include <cstdint>

#include "core/usage/UsageTag.h"

namespace bh {

inline constexpr uint32_t kOnionUsageCategory = 8;

class OnionUsageScope : public ScopedUsageTag {
 public:
  explicit OnionUsageScope(uint32_t subcategory) : ScopedUsageTag(kOnionUsageCategory, subcategory) {}
};

}  // namespace bh
