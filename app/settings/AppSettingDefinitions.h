#pragma once
// The application's own settings: the two event logs, the update check, the
// automatic shutdown and start, and one flag of the tray menu. Each is
// defined in the settings schema by a start-up hook with key 85, after the
// settings objects exist (key 95) and before the application object reads
// them (key 50).
#include <cstdint>

#include "app/AppIds.h"
#include "core/app/HookKeys.h"

namespace bh {

namespace app_setting {
}  // namespace app_setting

inline constexpr uint32_t kDefineSettingsHookKey = hook_keys::kDefineAppSettings;

// Writes the twelve definitions (a second run replaces them with equal ones).
void DefineAppSettings();

}  // namespace bh
