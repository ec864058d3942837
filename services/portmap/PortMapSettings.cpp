#include "services/portmap/PortMapSettings.h"

#include <utility>

#include "base/settings/AppSettings.h"
#include "core/app/Application.h"
#include "core/app/HookKeys.h"
#include "core/object/IProp.h"

namespace bh {
namespace {

void DefinePortMapSetting(uint32_t key, int32_t defaultValue, int32_t minimum, int32_t maximum, const char* name) {
  IProp* schema = GetSettingsSchema();
  if (!schema) return;
  ValueList entry{Value(kSettingKindInteger), Value(defaultValue), Value(minimum), Value(maximum),
                  Value(name),                Value(""),           Value("Event Logging")};
  schema->Set(Value(key), Value(std::move(entry)));
}

void DefineUpnpLogLevel() { DefinePortMapSetting(kUpnpLogLevelSetting, 2, 0, 2, "UPNP Log Level"); }
void DefineUpnpLogLines() { DefinePortMapSetting(kUpnpLogLinesSetting, 2000, 100, 50000, "UPNP Log Lines"); }

[[maybe_unused]] const bool kPortMapSettingsRegistered = [] {
  AddStartupHook(hook_keys::kRegisterUnitSettings, DefineUpnpLogLevel);
  AddStartupHook(hook_keys::kRegisterUnitSettings, DefineUpnpLogLines);
  return true;
}();

}  // namespace

void DefinePortMapSettings() {
  DefineUpnpLogLevel();
  DefineUpnpLogLines();
}

}  // namespace bh
