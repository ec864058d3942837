#pragma once
// The property keys, message ids and type ids of the application object, its settings and start-up, each defined once
// (HashName of its word where the word is known, quoted after it). Groups
// name the objects that use them. Ids shared by several owners sit in
// `ids` in the table of the lowest module that uses them; the tables of
// the modules below are included, so every id of this module and the ones
// below is reachable from here. A test checks that no value is defined
// twice and that no id literal is defined outside these tables.
#include <cstdint>

#include "services/ServiceIds.h"

namespace bh::ids {

// app/startup/StartupServices: type and name of the visit statistics.
inline constexpr uint32_t kVisitStats = 0x3d743784u;

}  // namespace bh::ids

// app/AppObject
namespace bh::app_key {
inline constexpr uint32_t kUpdateStatus = 0x229b7c9cu;
using unit_setting::kChartMaximumUnit;
inline constexpr uint32_t kCurrentVersion = 0xa441f161u;
inline constexpr uint32_t kLastRunVersion = 0xe6c650b2u;
inline constexpr uint32_t kStopMessage = 0x89b68bc3u;
inline constexpr uint32_t kColorMigrationMessage = 0x3c5885b9u;
inline constexpr uint32_t kStartNormallyMessage = 0xe2159c64u;
}  // namespace bh::app_key

// app/settings/AppSettingDefinitions
namespace bh::app_setting {
inline constexpr uint32_t kMainLogLevel = 0x76eeb4edu;
inline constexpr uint32_t kMainLogLines = 0x6beb0490u;
inline constexpr uint32_t kAutoShutdown = 0xaf8978bau;         // "autoshutdown"
inline constexpr uint32_t kAutoShutdownPersist = 0x6dbcf523u;  // "autoshutdown_persist"
inline constexpr uint32_t kTrayFlag = 0x7103451du;
inline constexpr uint32_t kAutoShutdownDelay = 0x91787d08u;  // "autoshutdown_delay"
inline constexpr uint32_t kAutoStartup = 0x2f68c851u;        // "autostartup"
inline constexpr uint32_t kAutoStartupDelay = 0xdcf0e1dfu;   // "autostartup_delay"
inline constexpr uint32_t kCheckForUpdates = 0xdea3eccdu;
inline constexpr uint32_t kLastCheckForUpdate = 0x371e5570u;
inline constexpr uint32_t kFilesLogLevel = 0x589753bbu;
inline constexpr uint32_t kFilesLogLines = 0x4d93a35eu;
}  // namespace bh::app_setting

// app/settings/StorageFolder
namespace bh {
inline constexpr uint32_t kPortableKey = 0x4b56d63eu;    // "portable"
// The setting that allows writing file associations at exit.
inline constexpr uint32_t kWriteAssociationsSettingKey = 0x3c6a5c0du;
}  // namespace bh
