#include "core/usage/UsageCounters.h"

namespace bh {

constinit UsageCounters gUsageCounters{};
constinit std::atomic<bool> gUsageCounting{false};

void SetUsageCounting(bool on) noexcept { gUsageCounting.store(on, std::memory_order_relaxed); }

namespace {

void CountFileWork(UsageTable& amounts, UsageTable& operations, uint64_t amount) noexcept {
  if (!UsageCountingOn()) return;
  const UsageSlots slots = ChargeSlotsOfTag(GetUsageTag());
  AddToSlots(amounts, slots, amount);
  AddToSlots(operations, slots, 1);
}

UsageRelease TrackGauge(UsageTable& current, UsageTable& peak) {
  if (!UsageCountingOn()) return [] {};
  const UsageSlots slots = ChargeSlotsOfTag(GetUsageTag());
  for (uint8_t i = 0; i < slots.count; ++i) {
    const uint8_t slot = slots.slot[i];
    const uint64_t now = current[slot].fetch_add(1, std::memory_order_relaxed) + 1;
    RaisePeak(peak[slot], now);
  }
  // Small enough for the callable's inline storage: holding a release costs
  // no allocation.
  return [&current, slots] { SubtractFromSlots(current, slots, 1); };
}

}  // namespace

void CountFileRead(uint64_t amount) noexcept {
  CountFileWork(gUsageCounters.fileReadAmount, gUsageCounters.fileReadOps, amount);
}
void CountFileWrite(uint64_t amount) noexcept {
  CountFileWork(gUsageCounters.fileWriteAmount, gUsageCounters.fileWriteOps, amount);
}
void CountFileSystemQuery(uint64_t amount) noexcept {
  CountFileWork(gUsageCounters.fsQueryAmount, gUsageCounters.fsQueryOps, amount);
}
void CountFileSystemChange(uint64_t amount) noexcept {
  CountFileWork(gUsageCounters.fsChangeAmount, gUsageCounters.fsChangeOps, amount);
}

UsageRelease TrackOpenFile() { return TrackGauge(gUsageCounters.openFiles, gUsageCounters.openFilesPeak); }
UsageRelease TrackDirectoryEnumeration() {
  return TrackGauge(gUsageCounters.dirEnums, gUsageCounters.dirEnumsPeak);
}
UsageRelease TrackDirectoryWatch() { return TrackGauge(gUsageCounters.dirWatches, gUsageCounters.dirWatchesPeak); }

}  // namespace bh
