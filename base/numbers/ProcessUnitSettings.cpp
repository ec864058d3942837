#include "base/numbers/ProcessUnitSettings.h"

#include <utility>

#include "base/numbers/UnitSettings.h"
#include "base/settings/AppSettings.h"
#include "core/app/Application.h"
#include "core/time/Clock.h"

namespace bh {
namespace {

class ProcessHost final : public UnitSettingsHost {
 public:
  void DeclareSetting(uint32_t id, const SettingDeclaration& declaration) override {
    ::bh::DeclareSetting(id, SettingSchemaEntry(declaration));
  }
  Value GetSetting(uint32_t id) override { return ::bh::GetSetting(id); }
  Callback Subscribe(const std::vector<uint32_t>& ids, Callback onChange) override {
    return WatchSettings(ids, std::move(onChange));
  }
  Callback ScheduleAt(uint64_t dueNanoseconds, Callback task) override {
    return GetApplication().ScheduleAt(dueNanoseconds, std::move(task));
  }
  uint64_t MonotonicNanoseconds() override { return ::bh::MonotonicNanoseconds(); }
};

[[maybe_unused]] const bool kRegistered = [] {
  AddStartupHook(kUnitSettingsStartupHookKey, [] { GetProcessUnitSettings().Register(); });
  AddShutdownHook(kUnitSettingsShutdownHookKey, [] { GetProcessUnitSettings().Stop(); });
  return true;
}();

}  // namespace

UnitSettingsHost& GetProcessUnitSettingsHost() {
  static ProcessHost host;
  return host;
}

UnitSettings& GetProcessUnitSettings() {
  // Made after the host, so destroyed before it at exit; its handles touch
  // neither the host nor the settings when they are destroyed uncalled.
  static UnitSettings settings(GetProcessUnitSettingsHost());
  return settings;
}

}  // namespace bh
