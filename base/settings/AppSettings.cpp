#include "base/settings/AppSettings.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "core/object/PropertyMap.h"

namespace bh {
namespace {

struct Watch {
  std::vector<uint32_t> ids;
  std::function<void()> onChange;
  bool active = true;
};

struct Settings {
  PropertyMap values;
  PropertyMap schema;
  std::vector<std::shared_ptr<Watch>> watches;
};

Settings& State() {
  static Settings settings;
  return settings;
}

int64_t AsSignedClamped(const Value& v) {
  if (v.Type() == ValueType::UInt64) {
    return int64_t(std::min<uint64_t>(v.AsUInt64(), uint64_t(std::numeric_limits<int64_t>::max())));
  }
  return v.ToInt64Or(0);
}

}  // namespace

Value CheckSetting(const Value& schemaEntry, const Value* stored) {
  const ValueList& entry = schemaEntry.GetList();
  if (entry.size() < kSchemaFieldCount) return stored ? *stored : Value();
  const Value& fallback = entry[kSchemaDefault];
  const int64_t minimum = entry[kSchemaMinimum].ToInt64Or(0);
  const int64_t maximum = entry[kSchemaMaximum].ToInt64Or(0);
  const uint32_t kind = entry[kSchemaKind].ToUInt32Or(0);
  if (kind == kSettingKindInteger) {
    if (!stored || !stored->IsInteger()) return fallback;
    return Value(int32_t(std::clamp(AsSignedClamped(*stored), minimum, std::max(minimum, maximum))));
  }
  if (kind == kSettingKindString) {
    if (!stored || stored->Type() != ValueType::String) return fallback;
    const std::string& text = stored->GetString();
    if (int64_t(text.size()) < minimum) return fallback;
    return Value(text.substr(0, size_t(std::max<int64_t>(maximum, 0))));
  }
  return stored ? *stored : fallback;
}

void DeclareSetting(uint32_t id, Value entry) { State().schema.Set(Value(id), std::move(entry)); }

Value GetSettingSchemaEntry(uint32_t id) { return State().schema.GetById(id); }

Value GetSetting(uint32_t id) {
  Settings& settings = State();
  return CheckSetting(settings.schema.GetById(id), settings.values.FindById(id));
}

void StoreSetting(uint32_t id, Value value) {
  Settings& settings = State();
  const Value* stored = settings.values.FindById(id);
  const bool changed = stored ? !(value == *stored) || value.Type() != stored->Type() : !value.IsEmpty();
  if (!changed) return;
  settings.values.SetById(id, std::move(value));
  // Observers may subscribe or unsubscribe while being told.
  const std::vector<std::shared_ptr<Watch>> watches = settings.watches;
  for (const std::shared_ptr<Watch>& watch : watches) {
    if (watch->active && std::count(watch->ids.begin(), watch->ids.end(), id)) watch->onChange();
  }
}

std::function<void()> WatchSettings(const std::vector<uint32_t>& ids, std::function<void()> onChange) {
  auto watch = std::make_shared<Watch>(Watch{ids, std::move(onChange)});
  State().watches.push_back(watch);
  return [watch] {
    watch->active = false;
    std::vector<std::shared_ptr<Watch>>& watches = State().watches;
    watches.erase(std::remove(watches.begin(), watches.end(), watch), watches.end());
  };
}

}  // namespace bh
