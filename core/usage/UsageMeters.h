#pragma once
// Usage meters: per-second histories of the usage counters, one meter per
// usage slot for each of seventeen measurements, plus one for the number of
// live objects. A sampler on the main thread moves what the counters
// gathered into the meters every 200 ms and resets the counters. The main
// window draws them as its CPU, memory, file and directory graphs.
//
// Tracking is off until something asks for a meter (StartUsageTracking) and
// stops when the main loop ends. Everything here runs on the main thread.
#include <cstdint>
#include <functional>
#include <memory>

#include "core/meter/LevelMeter.h"
#include "core/meter/TrafficMeter.h"
#include "core/ids/CoreIds.h"

namespace bh {

class Application;

// Rate meters, fed with what was counted since the previous sample.
TrafficMeter* CpuTimeMeter(uint8_t slot);       // whole milliseconds of tagged time
TrafficMeter* TagSwitchMeter(uint8_t slot);
TrafficMeter* AllocBytesMeter(uint8_t slot);
TrafficMeter* AllocCountMeter(uint8_t slot);
TrafficMeter* FileReadOpsMeter(uint8_t slot);
TrafficMeter* FileReadBytesMeter(uint8_t slot);
TrafficMeter* FileWriteOpsMeter(uint8_t slot);
TrafficMeter* FileWriteBytesMeter(uint8_t slot);
TrafficMeter* FsQueryOpsMeter(uint8_t slot);
TrafficMeter* FsQueryCostMeter(uint8_t slot);
TrafficMeter* FsChangeOpsMeter(uint8_t slot);
TrafficMeter* FsChangeCostMeter(uint8_t slot);
// Level meters, fed with peaks since the previous sample.
LevelMeter* LiveBytesMeter(uint8_t slot);       // whole thousands of bytes
LevelMeter* LiveBlocksMeter(uint8_t slot);
LevelMeter* OpenFilesMeter(uint8_t slot);
LevelMeter* DirEnumsMeter(uint8_t slot);
LevelMeter* DirWatchesMeter(uint8_t slot);
LevelMeter* LiveObjectsMeter();


// The meter a key names; both null for any other key. Does not start
// tracking: whoever hands the meter out calls StartUsageTracking first.
struct UsageMeterRef {
  TrafficMeter* rate = nullptr;
  LevelMeter* level = nullptr;
};
UsageMeterRef FindUsageMeter(uint32_t key);

// How often the sampler runs.
constexpr uint64_t kUsageSamplePeriodNs = 200'000'000;

// Switches counting and usage tags on and, unless it runs already, starts the
// sampler with a first run posted to the application's normal queue.
void StartUsageTracking();
void StartUsageTracking(Application& app);
// Cancels the pending sampler run and switches usage tags and counting off.
// Runs as loop-exit hook 10.
void StopUsageTracking();
bool UsageTrackingRuns();

// Holds the callable that cancels the next pending sampler run; shared by the
// stop callable and every pending run.
using UsageCancelSlot = std::shared_ptr<std::function<void()>>;
// One sampler run: feeds every meter, resets the counters and schedules the
// next run `periodNs` later unless it was cancelled meanwhile.
void SampleUsageCounters(Application& app, const UsageCancelSlot& slot, uint64_t periodNs);

// Clears every meter's history, the live-objects meter's too.
void ResetUsageMeters();

}  // namespace bh
