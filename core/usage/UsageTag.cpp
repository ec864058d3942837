#include "core/usage/UsageTag.h"

namespace bh {
namespace {

struct ThreadTag {
  uint8_t category = kNoUsageTag;
  uint8_t subcategory = kNoUsageTag;
};
thread_local ThreadTag tThreadTag;

}  // namespace

std::atomic<bool> gUsageTagsOn{false};

void SetUsageTagsOn(bool on) { gUsageTagsOn.store(on, std::memory_order_relaxed); }

uint16_t GetUsageTag() {
  return uint16_t(tThreadTag.category | (uint16_t(tThreadTag.subcategory) << 8));
}

void SetUsageTag(uint32_t category, uint32_t subcategory) {
  // Charging the time since the last switch to the previous tag belongs to
  // the usage counters, which build on this.
  tThreadTag.category = uint8_t(category);
  tThreadTag.subcategory = uint8_t(subcategory);
}

}  // namespace bh
