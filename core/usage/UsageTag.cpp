#include "core/usage/UsageTag.h"

#include "core/time/Clock.h"
#include "core/usage/UsageCounters.h"

namespace bh {
namespace {

// Trivially constructed, so reading it never runs an initialiser; the
// allocator reads it on every thread from the first allocation on.
struct ThreadTag {
  uint8_t category = kNoUsageTag;
  uint8_t subcategory = kNoUsageTag;
  bool clockStarted = false;
  uint64_t lastSwitch = 0;
};
thread_local constinit ThreadTag tThreadTag;

}  // namespace

constinit std::atomic<bool> gUsageTagsOn{false};

void SetUsageTagsOn(bool on) { gUsageTagsOn.store(on, std::memory_order_relaxed); }

uint16_t GetUsageTag() {
  return uint16_t(tThreadTag.category | (uint16_t(tThreadTag.subcategory) << 8));
}

void SetUsageTag(uint32_t category, uint32_t subcategory) {
  ThreadTag& tag = tThreadTag;
  const uint64_t now = MonotonicNanoseconds();
  if (!tag.clockStarted) {
    // The thread's tag is still none, so the first switch has nothing to
    // charge; its clock starts here.
    tag.clockStarted = true;
    tag.lastSwitch = now;
  }
  const uint64_t elapsed = now - tag.lastSwitch;
  tag.lastSwitch = now;
  if (tag.category != kNoUsageTag) {
    UsageSlots slots;
    slots.slot[0] = tag.category;
    slots.count = 1;
    if (tag.subcategory != kNoUsageTag) {
      slots.slot[1] = uint8_t((tag.category << 4) | tag.subcategory);
      slots.count = 2;
    }
    AddToSlots(gUsageCounters.timeSinceSample, slots, elapsed);
    AddToSlots(gUsageCounters.switchesSinceSample, slots, 1);
  }
  tag.category = uint8_t(category);
  tag.subcategory = uint8_t(subcategory);
}

}  // namespace bh
