#include "core/usage/UsageMeters.h"

#include <array>
#include <atomic>

#include "core/app/Application.h"
#include "core/app/PostedTask.h"
#include "core/lifetime/LiveObjectCount.h"
#include "core/time/Clock.h"
#include "core/usage/CountingAllocator.h"
#include "core/usage/UsageCounters.h"

namespace bh {
namespace {

using RateFamily = std::array<TrafficMeter, kUsageSlotCount>;
using LevelFamily = std::array<LevelMeter, kUsageSlotCount>;

// Built in the order of the key table; each destroyed at exit in reverse.
RateFamily gCpuTime;
RateFamily gTagSwitches;
RateFamily gAllocBytes;
RateFamily gAllocCount;
LevelFamily gLiveBytes;
LevelFamily gLiveBlocks;
LevelMeter gLiveObjects;
RateFamily gFileReadOps;
RateFamily gFileReadBytes;
RateFamily gFileWriteOps;
RateFamily gFileWriteBytes;
RateFamily gFsQueryOps;
RateFamily gFsQueryCost;
RateFamily gFsChangeOps;
RateFamily gFsChangeCost;
LevelFamily gOpenFiles;
LevelFamily gDirEnums;
LevelFamily gDirWatches;

struct RateFeed {
  uint32_t key;
  RateFamily* meters;
  UsageTable* source;
  uint64_t divisor;
};
struct LevelFeed {
  uint32_t key;
  LevelFamily* meters;
  UsageTable* peak;     // fed, then set back to the current value
  UsageTable* current;
  uint64_t divisor;
};

const RateFeed kRateFeeds[] = {
    {kCpuTimeMeterKey, &gCpuTime, &gUsageCounters.timeSinceSample, 1'000'000},
    {kTagSwitchMeterKey, &gTagSwitches, &gUsageCounters.switchesSinceSample, 1},
    {kAllocBytesMeterKey, &gAllocBytes, &gAllocationCounters.bytesSinceSample, 1},
    {kAllocCountMeterKey, &gAllocCount, &gAllocationCounters.allocationsSinceSample, 1},
    {kFileReadOpsMeterKey, &gFileReadOps, &gUsageCounters.fileReadOps, 1},
    {kFileReadBytesMeterKey, &gFileReadBytes, &gUsageCounters.fileReadAmount, 1},
    {kFileWriteOpsMeterKey, &gFileWriteOps, &gUsageCounters.fileWriteOps, 1},
    {kFileWriteBytesMeterKey, &gFileWriteBytes, &gUsageCounters.fileWriteAmount, 1},
    {kFsQueryOpsMeterKey, &gFsQueryOps, &gUsageCounters.fsQueryOps, 1},
    {kFsQueryCostMeterKey, &gFsQueryCost, &gUsageCounters.fsQueryAmount, 1},
    {kFsChangeOpsMeterKey, &gFsChangeOps, &gUsageCounters.fsChangeOps, 1},
    {kFsChangeCostMeterKey, &gFsChangeCost, &gUsageCounters.fsChangeAmount, 1},
};
const LevelFeed kLevelFeeds[] = {
    {kLiveBytesMeterKey, &gLiveBytes, &gAllocationCounters.peakLiveBytes, &gAllocationCounters.liveBytes, 1000},
    {kLiveBlocksMeterKey, &gLiveBlocks, &gAllocationCounters.peakLiveBlocks, &gAllocationCounters.liveBlocks, 1},
    {kOpenFilesMeterKey, &gOpenFiles, &gUsageCounters.openFilesPeak, &gUsageCounters.openFiles, 1},
    {kDirEnumsMeterKey, &gDirEnums, &gUsageCounters.dirEnumsPeak, &gUsageCounters.dirEnums, 1},
    {kDirWatchesMeterKey, &gDirWatches, &gUsageCounters.dirWatchesPeak, &gUsageCounters.dirWatches, 1},
};

// The tables that every start and every run set back to 0.
UsageTable* const kSinceSampleTables[] = {
    &gUsageCounters.timeSinceSample, &gUsageCounters.switchesSinceSample,
    &gAllocationCounters.bytesSinceSample, &gAllocationCounters.allocationsSinceSample,
    &gUsageCounters.fileReadAmount, &gUsageCounters.fileReadOps,
    &gUsageCounters.fileWriteAmount, &gUsageCounters.fileWriteOps,
    &gUsageCounters.fsQueryAmount, &gUsageCounters.fsQueryOps,
    &gUsageCounters.fsChangeAmount, &gUsageCounters.fsChangeOps,
};

// Empty while tracking is stopped; invoking it cancels the pending run.
std::function<void()> gStop;

// Registered during static initialisation, after the meters.
const bool kStopHookRegistered = [] {
  AddLoopExitHook(hook_keys::kStopUsageTracking, [] { StopUsageTracking(); });
  return true;
}();

// The level rule: a meter starts with the first non-zero value; the seconds
// that pass before a new value keep the previous level.
void FeedLevel(LevelMeter& meter, uint64_t value) {
  const uint64_t scaled = value * meter.ScaleFactor();
  const uint32_t now = MeterNow();
  if (!meter.IsStarted()) {
    if (scaled == 0) return;
    meter.Start(now);
    meter.SetLevel(scaled);
  }
  meter.Advance(now);
  meter.SetLevel(scaled);
}

// The first run of a sampler, posted to the normal queue; it deletes itself.
class FirstSampleTask final : public PostedTask {
 public:
  FirstSampleTask(Application& app, UsageCancelSlot slot)
      : PostedTask(&app.GetNormalQueue()), app_(app), slot_(std::move(slot)) {}
  void Run() override {
    SampleUsageCounters(app_, slot_, kUsageSamplePeriodNs);
    delete this;
  }

 private:
  Application& app_;
  UsageCancelSlot slot_;
};

}  // namespace

TrafficMeter* CpuTimeMeter(uint8_t slot) { return &gCpuTime[slot]; }
TrafficMeter* TagSwitchMeter(uint8_t slot) { return &gTagSwitches[slot]; }
TrafficMeter* AllocBytesMeter(uint8_t slot) { return &gAllocBytes[slot]; }
TrafficMeter* AllocCountMeter(uint8_t slot) { return &gAllocCount[slot]; }
TrafficMeter* FileReadOpsMeter(uint8_t slot) { return &gFileReadOps[slot]; }
TrafficMeter* FileReadBytesMeter(uint8_t slot) { return &gFileReadBytes[slot]; }
TrafficMeter* FileWriteOpsMeter(uint8_t slot) { return &gFileWriteOps[slot]; }
TrafficMeter* FileWriteBytesMeter(uint8_t slot) { return &gFileWriteBytes[slot]; }
TrafficMeter* FsQueryOpsMeter(uint8_t slot) { return &gFsQueryOps[slot]; }
TrafficMeter* FsQueryCostMeter(uint8_t slot) { return &gFsQueryCost[slot]; }
TrafficMeter* FsChangeOpsMeter(uint8_t slot) { return &gFsChangeOps[slot]; }
TrafficMeter* FsChangeCostMeter(uint8_t slot) { return &gFsChangeCost[slot]; }
LevelMeter* LiveBytesMeter(uint8_t slot) { return &gLiveBytes[slot]; }
LevelMeter* LiveBlocksMeter(uint8_t slot) { return &gLiveBlocks[slot]; }
LevelMeter* OpenFilesMeter(uint8_t slot) { return &gOpenFiles[slot]; }
LevelMeter* DirEnumsMeter(uint8_t slot) { return &gDirEnums[slot]; }
LevelMeter* DirWatchesMeter(uint8_t slot) { return &gDirWatches[slot]; }
LevelMeter* LiveObjectsMeter() { return &gLiveObjects; }

UsageMeterRef FindUsageMeter(uint32_t key) {
  UsageMeterRef ref;
  if (key == kLiveObjectsMeterKey) {
    ref.level = &gLiveObjects;
    return ref;
  }
  for (const RateFeed& feed : kRateFeeds) {
    if (key - feed.key < kUsageSlotCount) {
      ref.rate = &(*feed.meters)[key - feed.key];
      return ref;
    }
  }
  for (const LevelFeed& feed : kLevelFeeds) {
    if (key - feed.key < kUsageSlotCount) {
      ref.level = &(*feed.meters)[key - feed.key];
      return ref;
    }
  }
  return ref;
}

void StartUsageTracking() { StartUsageTracking(GetApplication()); }

void StartUsageTracking(Application& app) {
  SetUsageCounting(true);
  SetUsageTagsOn(true);
  if (gStop) return;

  // A new run never sees what was gathered while tracking was stopped.
  for (UsageTable* table : kSinceSampleTables) {
    for (std::atomic<uint64_t>& counter : *table) counter.store(0, std::memory_order_relaxed);
  }
  for (const LevelFeed& feed : kLevelFeeds) {
    for (uint32_t slot = 0; slot < kUsageSlotCount; ++slot) {
      (*feed.peak)[slot].store((*feed.current)[slot].load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
  }
  std::atomic_thread_fence(std::memory_order_seq_cst);

  UsageCancelSlot slot = std::make_shared<std::function<void()>>();
  auto* first = new FirstSampleTask(app, slot);
  first->Post();
  // A queued task leaves its queue when destroyed. Once the task runs, the
  // run replaces this callable before anything can invoke it.
  *slot = [first] { delete first; };
  gStop = [slot] {
    if (*slot) (*slot)();
  };
}

void StopUsageTracking() {
  if (gStop) {
    std::function<void()> stop = std::move(gStop);
    gStop = nullptr;
    stop();
  }
  if (UsageTagsOn()) SetUsageTag(kNoUsageTag, kNoUsageTag);
  SetUsageTagsOn(false);
  SetUsageCounting(false);
}

bool UsageTrackingRuns() { return bool(gStop); }

void SampleUsageCounters(Application& app, const UsageCancelSlot& slot, uint64_t periodNs) {
  bool cancelled = false;
  // The previous callable cancelled this very run; it must not be invoked
  // now, only dropped.
  *slot = [&cancelled] { cancelled = true; };

  for (const RateFeed& feed : kRateFeeds) {
    for (uint32_t i = 0; i < kUsageSlotCount; ++i) {
      // Read and reset in one step, so a charge landing meanwhile is kept
      // for the next run.
      const uint64_t value = (*feed.source)[i].exchange(0, std::memory_order_relaxed);
      (*feed.meters)[i].AddBytes(value / feed.divisor);
    }
  }
  for (const LevelFeed& feed : kLevelFeeds) {
    for (uint32_t i = 0; i < kUsageSlotCount; ++i) {
      const uint64_t peak = (*feed.peak)[i].load(std::memory_order_relaxed);
      FeedLevel((*feed.meters)[i], peak / feed.divisor);
      (*feed.peak)[i].store((*feed.current)[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
  }
  std::atomic_thread_fence(std::memory_order_seq_cst);
  FeedLevel(gLiveObjects, GetLiveObjectCount());

  if (cancelled) {
    *slot = nullptr;
    return;
  }
  *slot = app.AddTimedTask(MonotonicNanoseconds() + periodNs, [&app, slot, periodNs] {
    SampleUsageCounters(app, slot, periodNs);
  });
}

void ResetUsageMeters() {
  for (const RateFeed& feed : kRateFeeds) {
    for (TrafficMeter& meter : *feed.meters) meter.Reset(MeterNow());
  }
  for (const LevelFeed& feed : kLevelFeeds) {
    for (LevelMeter& meter : *feed.meters) meter.Reset(MeterNow());
  }
  gLiveObjects.Reset(MeterNow());
}

}  // namespace bh
