#pragma once
// The calling thread's usage tag: the category and subcategory of the work it
// does, to which its resource use is charged. 255 means none.
#include <atomic>
#include <cstdint>

namespace bh {

constexpr uint8_t kNoUsageTag = 255;

// Whether threads switch tags around their work. Off at start.
extern std::atomic<bool> gUsageTagsOn;
inline bool UsageTagsOn() { return gUsageTagsOn.load(std::memory_order_relaxed); }
void SetUsageTagsOn(bool on);

// The thread's category in the low byte, its subcategory in the high byte;
// 0xFFFF on a thread that never switched.
uint16_t GetUsageTag();
// Charges the time since the thread's previous switch to its current tag
// (nothing on its first switch, or while its category is none) and makes
// (category, subcategory) the thread's tag; only the low 8 bits count.
void SetUsageTag(uint32_t category, uint32_t subcategory);

// Makes (category, subcategory) the thread's tag while tags are on, without
// giving the previous tag back: for work that runs from a loop's dispatch.
inline void ChargeUsageTag(uint32_t category, uint32_t subcategory) {
  if (UsageTagsOn()) SetUsageTag(category, subcategory);
}

// Charges a stretch of work to (category, subcategory) while tags are on, and
// gives the thread's previous tag back when the scope ends.
class ScopedUsageTag {
 public:
  ScopedUsageTag(uint32_t category, uint32_t subcategory) : on_(UsageTagsOn()) {
    if (!on_) return;
    previous_ = GetUsageTag();
    SetUsageTag(category, subcategory);
  }
  ~ScopedUsageTag() {
    if (on_) SetUsageTag(previous_ & 0xFF, previous_ >> 8);
  }
  ScopedUsageTag(const ScopedUsageTag&) = delete;
  ScopedUsageTag& operator=(const ScopedUsageTag&) = delete;

 private:
  bool on_;
  uint16_t previous_ = 0xFFFF;
};

// Runs `work` the way the loops that run work for others do: under category 0
// while tags are on, and with no tag afterwards.
template <class Work>
inline void RunUnderWorkTag(Work&& work) {
  if (UsageTagsOn()) SetUsageTag(0, kNoUsageTag);
  work();
  if (UsageTagsOn()) SetUsageTag(kNoUsageTag, kNoUsageTag);
}

}  // namespace bh
