#pragma once
// The application's settings: one process-wide property store of values by
// setting key (the "settings" object) and one of schema entries by the same
// key (the "settings_schema" object), both children of the root object. The
// settings stores of the application write the first to disk and read it
// back; every module reads through GetSetting, which never hands out a value
// that breaks the setting's definition.
//
// The objects are made by the start-up hook `hook_keys::kCreateAppSettings`; modules define
// their settings in hooks with lower keys. The by-id helpers below make the
// objects themselves when a caller (a test, a tool) runs without the hooks.
//
// Main thread only: neither object takes a lock, and listeners run inside
// SetSetting before it returns.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/app/HookKeys.h"
#include "core/object/HashName.h"
#include "core/object/Value.h"

namespace bh {

struct IProp;

inline constexpr uint32_t kSettingsObjectName = HashName("settings");
inline constexpr uint32_t kSettingsSchemaName = HashName("settings_schema");
inline constexpr uint32_t kCreateSettingsHookKey = hook_keys::kCreateAppSettings;

// Kind ids of a schema entry.
inline constexpr uint32_t kSettingKindInteger = HashName("integer");
inline constexpr uint32_t kSettingKindFloat = HashName("float");
inline constexpr uint32_t kSettingKindString = HashName("string");

// Schema entries are lists of at least seven Values: kind id, default,
// minimum, maximum (for strings the length bounds), display name,
// description (or a list: the text followed by (stored value, label)
// pairs), group. Elements after the seventh are kept and not read here.
enum SettingSchemaField : size_t {
  kSchemaKind = 0,
  kSchemaDefault,
  kSchemaMinimum,
  kSchemaMaximum,
  kSchemaDisplayName,
  kSchemaDescription,
  kSchemaGroup,
  kSchemaFieldCount
};

// Makes both objects under the root object (replacing the handles of
// earlier ones): the start-up hook `hook_keys::kCreateAppSettings`.
void CreateSettingsObjects();
// The handles, without a reference; null before CreateSettingsObjects.
IProp* GetAppSettingsObject();
IProp* GetSettingsSchema();

// The stored value checked against its definition: Absent without a
// definition of at least seven elements; an integer setting gives the
// stored integer (any width) clamped to the bounds, keeping the tag of
// whichever Value is returned, or the default when unset or of another
// kind; a string setting gives the default when unset, not a string or
// shorter than the minimum, else the string cut to the maximum length.
Value GetSetting(const Value& key);
// The same check on its own: `stored` (null when unset) against `entry`.
Value CheckSetting(const Value& entry, const Value* stored);
// Stores `value` under `key` (Empty erases it) and tells the listeners of
// the settings object when that changed what was stored. No check: values
// outside the definition are corrected only when read.
void SetSetting(const Value& key, Value value);
// Every schema entry in key order, the schema's own "name" and "type"
// left out.
void ForEachSettingDefinition(const std::function<void(const Value& key, const Value& entry)>& visit);

// By-id forms, for modules that keep their keys as numbers.
void DeclareSetting(uint32_t id, Value entry);
Value GetSettingSchemaEntry(uint32_t id);
inline Value GetSetting(uint32_t id) { return GetSetting(Value(id)); }
void StoreSetting(uint32_t id, Value value);

// Calls `onChange` after each change of one of `ids` in the settings
// object, also after the objects are made again. Returns the function that
// ends the subscription; after it has run `onChange` is never called.
std::function<void()> WatchSettings(const std::vector<uint32_t>& ids, std::function<void()> onChange);

}  // namespace bh
