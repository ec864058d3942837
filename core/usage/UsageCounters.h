#pragma once
// The usage counters: what the threads' tagged work costs, charged to usage
// slots. Every counter is a table of 256 64-bit counters in static storage;
// the tables need no construction, so they work before any initialiser runs.
//
// Slot rule for a tag (category, subcategory): the category slot (slot 0 when
// the category is none) and, when both parts are set, also the pair slot
// (category * 16 + subcategory, modulo 256). Time is charged by the same rule
// except that a tag whose category is none is charged nothing.
//
// All tables are atomics because every thread charges the same slots. The
// figures are statistics: the sampler's read-then-reset is not one step, so a
// charge landing in between may be lost, but no value is ever torn.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "core/usage/UsageTag.h"

namespace bh {

constexpr uint32_t kUsageSlotCount = 256;
using UsageTable = std::array<std::atomic<uint64_t>, kUsageSlotCount>;

// The slots one charge touches: `count` is 1 or 2.
struct UsageSlots {
  uint8_t slot[2] = {0, 0};
  uint8_t count = 0;
};

// Slots for allocations and file work: a tag whose category is none still
// charges slot 0.
constexpr UsageSlots ChargeSlots(uint8_t category, uint8_t subcategory) noexcept {
  UsageSlots s;
  s.slot[0] = category == kNoUsageTag ? 0 : category;
  s.count = 1;
  if (category != kNoUsageTag && subcategory != kNoUsageTag) {
    s.slot[1] = uint8_t((category << 4) | subcategory);
    s.count = 2;
  }
  return s;
}
inline UsageSlots ChargeSlotsOfTag(uint16_t tag) noexcept {
  return ChargeSlots(uint8_t(tag & 0xFF), uint8_t(tag >> 8));
}

// Adds `amount` to the slots of `table`.
inline void AddToSlots(UsageTable& table, UsageSlots slots, uint64_t amount) noexcept {
  for (uint8_t i = 0; i < slots.count; ++i) table[slots.slot[i]].fetch_add(amount, std::memory_order_relaxed);
}
inline void SubtractFromSlots(UsageTable& table, UsageSlots slots, uint64_t amount) noexcept {
  for (uint8_t i = 0; i < slots.count; ++i) table[slots.slot[i]].fetch_sub(amount, std::memory_order_relaxed);
}
// Raises `peak` to `value` when `value` is greater. Load, compare and store
// rather than a compare-and-swap loop: a concurrent raise may be lost, which
// a statistic can afford.
inline void RaisePeak(std::atomic<uint64_t>& peak, uint64_t value) noexcept {
  if (value > peak.load(std::memory_order_relaxed)) {
    peak.store(value, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
  }
}

// The counters of tagged work other than allocations (those live with the
// allocator).
struct UsageCounters {
  // Since the last sample: nanoseconds spent under a tag, and how often a
  // thread switched away from it.
  UsageTable timeSinceSample;
  UsageTable switchesSinceSample;
  // File work since the last sample: amounts and operations.
  UsageTable fileReadAmount;
  UsageTable fileReadOps;
  UsageTable fileWriteAmount;
  UsageTable fileWriteOps;
  UsageTable fsQueryAmount;
  UsageTable fsQueryOps;
  UsageTable fsChangeAmount;
  UsageTable fsChangeOps;
  // Gauges: what is held now, and the most held since the last sample.
  UsageTable openFiles;
  UsageTable openFilesPeak;
  UsageTable dirEnums;
  UsageTable dirEnumsPeak;
  UsageTable dirWatches;
  UsageTable dirWatchesPeak;
};
extern UsageCounters gUsageCounters;

// Whether allocations and file work are counted. Off at start; switched by
// StartUsageTracking and StopUsageTracking.
extern std::atomic<bool> gUsageCounting;
inline bool UsageCountingOn() noexcept { return gUsageCounting.load(std::memory_order_relaxed); }
void SetUsageCounting(bool on) noexcept;

// While counting is on: adds `amount` to the amount table and 1 to the
// operations table, for the calling thread's tag.
void CountFileRead(uint64_t amount) noexcept;
void CountFileWrite(uint64_t amount) noexcept;
void CountFileSystemQuery(uint64_t amount) noexcept;
void CountFileSystemChange(uint64_t amount) noexcept;

// What the file-system code charges per operation.
constexpr uint64_t kFileSystemQueryCost = 1024;
constexpr uint64_t kFileSystemChangeCost = 1024;
constexpr uint64_t kCreateDirectoryCost = 4096;
constexpr uint64_t kDirectoryListingCost = 256;

// A gauge's release: called once when the file, listing or watch ends, on
// any thread. One obtained while counting was off does nothing.
using UsageRelease = std::function<void()>;
UsageRelease TrackOpenFile();
UsageRelease TrackDirectoryEnumeration();
UsageRelease TrackDirectoryWatch();

}  // namespace bh
