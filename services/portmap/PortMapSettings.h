#pragma once
// The port-mapping log's two settings: how much detail it accepts and how
// many lines it keeps. Defined in the settings schema by start-up hooks of
// the settings-definition key, after the settings objects exist.
#include <cstdint>

namespace bh {

inline constexpr uint32_t kUpnpLogLevelSetting = 0xcc25f66bu;  // "UPNP Log Level", 0..2, default 2
inline constexpr uint32_t kUpnpLogLinesSetting = 0xc122460eu;  // "UPNP Log Lines", 100..50000, default 2000

// Writes both definitions (again: equal ones replace them).
void DefinePortMapSettings();

}  // namespace bh
