#include "app/settings/AppSettingDefinitions.h"

#include <string>
#include <utility>

#include "base/settings/AppSettings.h"
#include "core/app/Application.h"
#include "core/object/IProp.h"

namespace bh {
namespace {

struct Definition {
  uint32_t key;
  int32_t defaultValue;
  int32_t minimum;
  Value maximum;
  const char* displayName;
  const char* description;
  const char* group;
};

const Definition* Definitions(size_t& count) {
  namespace s = app_setting;
  static const Definition kDefinitions[] = {
      {s::kMainLogLevel, 1, 0, Value(2), "Main Log Level", "", "Event Logging"},
      {s::kMainLogLines, 1000, 100, Value(50000), "Main Log Lines", "", "Event Logging"},
      {s::kAutoShutdown, 0, 0, Value(3), "", "", ""},
      {s::kAutoShutdownPersist, 0, 0, Value(1), "", "", ""},
      {s::kTrayFlag, 0, 0, Value(1), "", "", ""},
      {s::kAutoShutdownDelay, 2, 0, Value(480), "", "", ""},
      {s::kAutoStartup, 0, 0, Value(3), "", "", ""},
      {s::kAutoStartupDelay, 0, 0, Value(60), "", "", ""},
      {s::kCheckForUpdates, 1, 0, Value(1), "Check For Updates", "Check online for an updated version once a week",
       "System"},
      {s::kLastCheckForUpdate, 0, 0, Value(~uint64_t{0}), "Last Check For Update",
       "Last time of online check for updated version", "System"},
      {s::kFilesLogLevel, 2, 0, Value(2), "Files Log Level", "", "Event Logging"},
      {s::kFilesLogLines, 2000, 100, Value(50000), "Files Log Lines", "", "Event Logging"},
  };
  count = std::size(kDefinitions);
  return kDefinitions;
}

void Define(const Definition& d) {
  IProp* schema = GetSettingsSchema();
  if (!schema) return;
  ValueList entry{Value(kSettingKindInteger), Value(d.defaultValue), Value(d.minimum), d.maximum,
                  Value(d.displayName),       Value(d.description),  Value(d.group)};
  schema->Set(Value(d.key), Value(std::move(entry)));
}

[[maybe_unused]] const bool kRegistered = [] {
  size_t count = 0;
  const Definition* definitions = Definitions(count);
  for (size_t i = 0; i < count; ++i) {
    AddStartupHook(kDefineSettingsHookKey, [d = &definitions[i]] { Define(*d); });
  }
  return true;
}();

}  // namespace

void DefineAppSettings() {
  size_t count = 0;
  const Definition* definitions = Definitions(count);
  for (size_t i = 0; i < count; ++i) Define(definitions[i]);
}

}  // namespace bh
