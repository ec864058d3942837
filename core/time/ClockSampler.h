#pragma once
// Keeps ClockStepCount current while nobody asks for it: from start-up until
// the main loop ends it samples the wall clock every half second.
#include <cstdint>

#include "core/app/HookKeys.h"

namespace bh {

class Application;

class ClockSampler {
 public:
  static constexpr uint64_t kPeriodNanoseconds = 500'000'000;
  static constexpr uint32_t kStartupHookKey = hook_keys::kStartClockSampler;
  static constexpr uint32_t kLoopExitHookKey = hook_keys::kStopClockSampler;

  // Samples once and queues the repeating sample on `app`'s high queue.
  static void Start(Application& app);
  // Stops whatever run is pending; does nothing when none is.
  static void Stop();
  static bool IsRunning();
};

}  // namespace bh
