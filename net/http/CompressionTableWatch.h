#pragma once
// Keeps the process's compression table in step with the settings: built
// when the watch starts, rebuilt a short while after the settings store
// reports a change of a compression setting (a burst of changes, as when a
// site's configuration is applied, shares one rebuild), and rebuilt
// periodically in case a change went unreported.
#include <cstdint>

namespace bh {

class Application;

// The pause between a reported change and its rebuild, and the period of
// the regular rebuild.
inline constexpr uint64_t kCompressionRebuildDelayMs = 250;
inline constexpr uint64_t kCompressionRebuildPeriodMs = 10000;

// Main thread. Loads the compression settings and builds the table at once,
// then watches the network settings store (which must exist) and schedules
// the rebuilds on `app`. Starting again restarts the watch.
void StartCompressionTableWatch(Application& app);
// Cancels pending rebuilds and stops listening to the store.
void StopCompressionTableWatch();

}  // namespace bh
