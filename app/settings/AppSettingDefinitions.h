#pragma once
// The application's own settings: the two event logs, the update check, the
// automatic shutdown and start, and one flag of the tray menu. Each is
// defined in the settings schema by a start-up hook with key 85, after the
// settings objects exist (key 95) and before the application object reads
// them (key 50).
#include <cstdint>

namespace bh {

namespace app_setting {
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
}  // namespace app_setting

inline constexpr uint32_t kDefineSettingsHookKey = 85;

// Writes the twelve definitions (a second run replaces them with equal ones).
void DefineAppSettings();

}  // namespace bh
