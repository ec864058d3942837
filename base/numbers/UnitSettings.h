#pragma once
// The eighteen display-unit settings: how numbers and byte sizes look (big
// or small k, the "i" of base-1024 units, decimal character and places, and
// per use the thousands separator, largest unit and base). They are declared
// in the settings schema, applied to the display styles at start-up, and
// re-applied 50 ms after the last of a burst of changes.
//
// The settings store, the schema and the main loop's timers are reached
// through UnitSettingsHost, so that this logic does not depend on how the
// application provides them. The process's own host and the hooks that run
// one process-wide UnitSettings are in ProcessUnitSettings.cpp.
#include <cstdint>

#include "core/app/HookKeys.h"
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/object/PropertyMap.h"
#include "base/BaseIds.h"

namespace bh {

// One schema entry: kind, default, minimum, maximum (string length bounds
// for strings), display name, description with its choices, group.
struct SettingDeclaration {
  enum class Kind { Integer, String };
  Kind kind = Kind::Integer;
  Value defaultValue;
  int32_t minimum = 0;
  int32_t maximum = 0;
  std::string displayName;
  std::string description;
  std::vector<std::pair<Value, std::string>> choices;  // stored value, label
  std::string group;
};

// The declaration as an entry of the settings schema (base/settings): a list
// of seven Values, the choices as (stored value, label) pairs after the
// description text.
Value SettingSchemaEntry(const SettingDeclaration& declaration);

class UnitSettingsHost {
 public:
  using Callback = std::function<void()>;
  virtual ~UnitSettingsHost() = default;

  virtual void DeclareSetting(uint32_t id, const SettingDeclaration& declaration) = 0;
  // The stored value checked against its schema entry (the default when
  // unset, integers clamped, strings cut).
  virtual Value GetSetting(uint32_t id) = 0;
  // Calls `onChange` whenever one of `ids` changes; returns the function
  // that ends the subscription.
  virtual Callback Subscribe(const std::vector<uint32_t>& ids, Callback onChange) = 0;
  // Runs `task` once on the main loop when the monotonic clock reaches
  // `dueNanoseconds`; returns the function that cancels it while it waits.
  virtual Callback ScheduleAt(uint64_t dueNanoseconds, Callback task) = 0;
  virtual uint64_t MonotonicNanoseconds() = 0;
};

namespace unit_setting {
}  // namespace unit_setting

inline constexpr uint64_t kUnitSettingsReapplyDelayNs = 50'000'000;
// Keys of the process's start-up hook (declare, subscribe, apply) and
// shutdown hook (stop).
inline constexpr uint32_t kUnitSettingsStartupHookKey = hook_keys::kRegisterUnitSettings;
inline constexpr uint32_t kUnitSettingsShutdownHookKey = hook_keys::kStopUnitSettings;

// The eighteen declarations in table order, with the locale's separators as
// the defaults where the settings follow the locale.
std::vector<std::pair<uint32_t, SettingDeclaration>> UnitSettingDeclarations();

// Builds a map from (key, value) pairs; of equal keys the first wins, and
// every value is stored as it is (Absent too), unlike MakePropertyMap.
PropertyMap MakePropertyMapFromPairs(const std::pair<Value, Value>* pairs, size_t count);

class UnitSettings {
 public:
  explicit UnitSettings(UnitSettingsHost& host) : host_(host) {}
  // Stop() must have run (the shutdown hook) before the object goes.
  ~UnitSettings() = default;
  UnitSettings(const UnitSettings&) = delete;
  UnitSettings& operator=(const UnitSettings&) = delete;

  // Start-up: declare, subscribe, apply.
  void Register();
  // Rewrites UnitFlags and the number and byte styles from the settings.
  void Apply();
  // A subscribed setting changed: (re)schedule one apply 50 ms from now.
  void OnSettingChanged();
  void RunScheduledApply();
  // Shutdown: unsubscribe and cancel a pending apply.
  void Stop();

  bool ApplyPending() const { return static_cast<bool>(pendingCancel_); }

 private:
  UnitSettingsHost& host_;
  UnitSettingsHost::Callback unsubscribe_;
  UnitSettingsHost::Callback pendingCancel_;
};

}  // namespace bh
