#pragma once
// Every key the program registers in the application's hook lists, with the
// hook's owner, in one place: each list runs from the highest key down, so
// this table is the order of start-up, loop exit and shutdown. A hook is
// registered with its constant from here; a test checks that every key
// registered in a whole-program build appears in the table.
//
// Keys that two owners share run in the order they were registered, which
// is the order of static initialisation: such hooks must not depend on each
// other.
#include <cstdint>

namespace bh {

enum class HookList : uint8_t { Startup, Quit, LoopExit, Shutdown, Terminate };

namespace hook_keys {

// Start-up, highest first.
// core/app/CrashHandler: the crash handler catches faults of everything after it.
inline constexpr uint32_t kInstallCrashHandler = 99;
// net/settings/NetworkSettings: the settings registry and its objects.
inline constexpr uint32_t kCreateNetworkSettings = 95;
// base/settings/AppSettings, app/settings/SettingsStore: the application's
// settings objects and stores, beside the network settings.
inline constexpr uint32_t kCreateAppSettings = 95;
// net/settings/NetworkSettings: each module declares its tunable settings.
inline constexpr uint32_t kDeclareNetworkSettings = 94;
// net/settings/NetworkSettings: first refresh of the declared settings, then
// the periodic refresh.
inline constexpr uint32_t kRefreshNetworkSettings = 93;
// net/settings/NetworkSettings: the compression table from the refreshed settings.
inline constexpr uint32_t kStartCompressionTableWatch = 92;
// net/resolve/Resolver: the process's host-name resolver.
inline constexpr uint32_t kCreateResolver = 91;
// core/time/ClockSampler: starts sampling the clock.
inline constexpr uint32_t kStartClockSampler = 91;
// base/numbers/ProcessUnitSettings: the unit settings of the process.
inline constexpr uint32_t kRegisterUnitSettings = 85;
// app/settings/AppSettingDefinitions: defines the application's settings.
inline constexpr uint32_t kDefineAppSettings = 85;
// onion/service/OnionController: declares the onion routing settings.
inline constexpr uint32_t kDeclareTorSettings = 85;
// app/AppObject: the application object, which runs the program's start-up.
inline constexpr uint32_t kStartAppObject = 50;
// net/http/client/ConnectionPacer: starts the periodic pass that forgets
// old connection failures.
inline constexpr uint32_t kStartConnectionPacerExpiry = 30;

// Quit, highest first.
// net/upc/UpcConnectionRegistry: destroys the transport's connection registry.
inline constexpr uint32_t kDestroyUpcConnectionRegistry = 25;

// Loop exit, highest first.
// app/AppObject: the first half of the application object's teardown.
inline constexpr uint32_t kPrepareAppShutdown = 50;
// net/http/client/ConnectionPacer: stops the periodic failure-expiry pass.
inline constexpr uint32_t kStopConnectionPacerExpiry = 70;
// core/usage/UsageMeters: stops the usage tracking task.
inline constexpr uint32_t kStopUsageTracking = 10;
// core/time/ClockSampler: stops sampling.
inline constexpr uint32_t kStopClockSampler = 9;
// net/resolve/Resolver: stops the resolver's pool-size task.
inline constexpr uint32_t kStopResolverPoolSizing = 9;
// net/settings/NetworkSettings: stops the settings refresh and the
// compression table watch.
inline constexpr uint32_t kStopNetworkSettingsRefresh = 7;

// Shutdown, highest first.
// app/AppObject: ends the process at once with the run's exit code; the
// hooks below run only where the application object was never made.
inline constexpr uint32_t kEndProcess = 100;
// base/numbers/ProcessUnitSettings: stops watching the unit settings.
inline constexpr uint32_t kStopUnitSettings = 15;
// net/socket/SocketEventThread: stops the socket event threads, late, once
// the busy check saw no socket left.
inline constexpr uint32_t kStopSocketEventThreads = 9;
// net/resolve/Resolver: drops the process's resolver.
inline constexpr uint32_t kDestroyResolver = 9;
// core/registry/RootObject: tears down the root object's tree.
inline constexpr uint32_t kTearDownRootObject = 5;
// files/system/FileWorkerPools: stops the file worker pools, after
// everything that may still read or write a file.
inline constexpr uint32_t kStopFileWorkerPools = 3;

// Terminate, highest first.
// app/AppObject: a run ended at once saves its stores.
inline constexpr uint32_t kTerminateAppObject = 50;

}  // namespace hook_keys

struct HookKeyEntry {
  HookList list;
  uint32_t key;
  const char* owner;
};

// The table above as data, for the test and for diagnostics.
inline constexpr HookKeyEntry kHookKeyTable[] = {
    {HookList::Startup, hook_keys::kInstallCrashHandler, "crash handler"},
    {HookList::Startup, hook_keys::kCreateNetworkSettings, "network settings"},
    {HookList::Startup, hook_keys::kCreateAppSettings, "application settings"},
    {HookList::Startup, hook_keys::kDeclareNetworkSettings, "network setting declarations"},
    {HookList::Startup, hook_keys::kRefreshNetworkSettings, "network settings refresh"},
    {HookList::Startup, hook_keys::kStartCompressionTableWatch, "compression table watch"},
    {HookList::Startup, hook_keys::kCreateResolver, "resolver"},
    {HookList::Startup, hook_keys::kStartClockSampler, "clock sampler"},
    {HookList::Startup, hook_keys::kRegisterUnitSettings, "unit settings"},
    {HookList::Startup, hook_keys::kDefineAppSettings, "application setting definitions"},
    {HookList::Startup, hook_keys::kDeclareTorSettings, "onion routing settings"},
    {HookList::Startup, hook_keys::kStartAppObject, "application object"},
    {HookList::Startup, hook_keys::kStartConnectionPacerExpiry, "connection pacer expiry"},
    {HookList::LoopExit, hook_keys::kPrepareAppShutdown, "application object teardown"},
    {HookList::Quit, hook_keys::kDestroyUpcConnectionRegistry, "transport connection registry"},
    {HookList::LoopExit, hook_keys::kStopConnectionPacerExpiry, "connection pacer expiry"},
    {HookList::LoopExit, hook_keys::kStopUsageTracking, "usage tracking"},
    {HookList::LoopExit, hook_keys::kStopClockSampler, "clock sampler"},
    {HookList::LoopExit, hook_keys::kStopResolverPoolSizing, "resolver pool sizing"},
    {HookList::LoopExit, hook_keys::kStopNetworkSettingsRefresh, "network settings refresh"},
    {HookList::Shutdown, hook_keys::kEndProcess, "process end"},
    {HookList::Terminate, hook_keys::kTerminateAppObject, "application object"},
    {HookList::Shutdown, hook_keys::kStopUnitSettings, "unit settings"},
    {HookList::Shutdown, hook_keys::kStopSocketEventThreads, "socket event threads"},
    {HookList::Shutdown, hook_keys::kDestroyResolver, "resolver"},
    {HookList::Shutdown, hook_keys::kTearDownRootObject, "root object"},
    {HookList::Shutdown, hook_keys::kStopFileWorkerPools, "file worker pools"},
};

// Whether `key` is in the table for `list`.
constexpr bool IsKnownHookKey(HookList list, uint32_t key) {
  for (const HookKeyEntry& entry : kHookKeyTable) {
    if (entry.list == list && entry.key == key) return true;
  }
  return false;
}

}  // namespace bh
