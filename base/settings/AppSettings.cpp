#include "base/settings/AppSettings.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/IObsProp.h"
#include "core/object/IProp.h"
#include "core/object/PropertyMap.h"
#include "core/app/Application.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/RootObject.h"
#include "core/registry/ServiceRegistry.h"

namespace bh {
namespace {

constexpr uint32_t kNameKey = HashName("name");

struct Watch {
  std::vector<uint32_t> ids;
  std::function<void()> onChange;
  bool active = true;
};

// Tells the watches of WatchSettings about changes of the settings object.
// It lives for the whole run and counts no references; it is registered with
// every settings object made, so watches outlive a second CreateSettingsObjects.
class WatchDispatcher final : public IPropObs {
 public:
  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == IPropObs::kId ? static_cast<IPropObs*>(this) : nullptr;
  }
  void AddRef() override {}
  void Release() override {}

  void OnPropertyChanged(const ObjRef<IObj>&, const Value& key, const Value&, const Value&) override {
    const std::optional<uint32_t> id = KeyId(key);
    if (!id) return;
    // Watches may subscribe or unsubscribe while being told.
    const std::vector<std::shared_ptr<Watch>> snapshot = watches;
    for (const std::shared_ptr<Watch>& watch : snapshot) {
      if (watch->active && std::count(watch->ids.begin(), watch->ids.end(), *id)) watch->onChange();
    }
  }

  static std::optional<uint32_t> KeyId(const Value& key) {
    if (key.Type() == ValueType::UInt32) return key.AsUInt32();
    if (key.Type() == ValueType::Int32) return static_cast<uint32_t>(key.AsInt32());
    if (key.Type() == ValueType::UInt64 && key.AsUInt64() >> 32 == 0) return static_cast<uint32_t>(key.AsUInt64());
    if (key.Type() == ValueType::Int64 && static_cast<uint64_t>(key.AsInt64()) >> 32 == 0) {
      return static_cast<uint32_t>(key.AsInt64());
    }
    return std::nullopt;
  }

  std::vector<std::shared_ptr<Watch>> watches;
};

struct Settings {
  InterfacePtr<IObj> values;
  InterfacePtr<IObj> schema;
  WatchDispatcher dispatcher;
};

Settings& State() {
  static Settings settings;
  return settings;
}

InterfacePtr<IObj> MakeStore(uint32_t name) {
  PropertyMap properties;
  properties.Set(Value(kTypeKey), Value(kContainerObjectType));
  properties.Set(Value(kNameKey), Value(name));
  ConstructionStack stack;
  stack.push_back(InterfacePtr<IObj>(GetRootObject().Get()));
  return CreateObject(*ServiceRegistry::GetFactory(service::kRoot), std::move(properties), stack);
}

void EnsureObjects() {
  if (!State().values || !State().schema) CreateSettingsObjects();
}

// The kind id of a schema entry: a 32-bit integer of either sign, or a 64-bit
// one whose upper half is zero.
uint32_t KindOf(const Value& kind) {
  return WatchDispatcher::KeyId(kind).value_or(0);
}

Value CheckString(const ValueList& entry, const Value* stored) {
  const Value& fallback = entry[kSchemaDefault];
  if (!stored || stored->Type() != ValueType::String) return fallback;
  const std::string& text = stored->GetString();
  const Value length(static_cast<uint64_t>(text.size()));
  const Value& minimum = entry[kSchemaMinimum];
  const Value& maximum = entry[kSchemaMaximum];
  // Bounds compare as numbers: a negative minimum is no minimum, and a
  // negative maximum is no maximum.
  if (minimum.IsInteger() && length < minimum) return fallback;
  if (maximum.IsInteger() && !(maximum < Value(0)) && maximum < length) {
    return Value(text.substr(0, static_cast<size_t>(maximum.ToUInt64Or(0))));
  }
  return *stored;
}

}  // namespace

void CreateSettingsObjects() {
  Settings& settings = State();
  InterfacePtr<IObj> values = MakeStore(kSettingsObjectName);
  InterfacePtr<IObj> schema = MakeStore(kSettingsSchemaName);
  if (IObsProp* old = CastTo<IObsProp>(settings.values.Get())) old->RemoveListener(&settings.dispatcher);
  if (IObsProp* observable = CastTo<IObsProp>(values.Get())) observable->AddListener(&settings.dispatcher);
  // The objects made before leave the tree: the store writers find the
  // settings object by its name under the root.
  InterfacePtr<IObj> oldValues = std::exchange(settings.values, std::move(values));
  InterfacePtr<IObj> oldSchema = std::exchange(settings.schema, std::move(schema));
  if (oldValues) DestroyObject(oldValues.Get());
  if (oldSchema) DestroyObject(oldSchema.Get());
}

IProp* GetAppSettingsObject() { return CastTo<IProp>(State().values.Get()); }
IProp* GetSettingsSchema() { return CastTo<IProp>(State().schema.Get()); }

Value CheckSetting(const Value& schemaEntry, const Value* stored) {
  const ValueList& entry = schemaEntry.GetList();
  if (entry.size() < kSchemaFieldCount) return Value(ValueType::Absent);
  const Value& fallback = entry[kSchemaDefault];
  const uint32_t kind = KindOf(entry[kSchemaKind]);
  if (kind == kSettingKindInteger || kind == kSettingKindFloat) {
    const bool fits = stored && (kind == kSettingKindInteger ? stored->IsInteger()
                                                            : stored->Type() == ValueType::Double);
    if (!fits) return fallback;
    if (*stored < entry[kSchemaMinimum]) return entry[kSchemaMinimum];
    if (entry[kSchemaMaximum] < *stored) return entry[kSchemaMaximum];
    return *stored;
  }
  if (kind == kSettingKindString) return CheckString(entry, stored);
  return stored && !stored->IsEmpty() ? *stored : fallback;
}

Value GetSetting(const Value& key) {
  IProp* values = GetAppSettingsObject();
  IProp* schema = GetSettingsSchema();
  if (!values || !schema) return Value(ValueType::Absent);
  const Value& stored = values->GetRef(key);
  return CheckSetting(schema->GetRef(key), stored.IsEmpty() ? nullptr : &stored);
}

void SetSetting(const Value& key, Value value) {
  if (IProp* values = GetAppSettingsObject()) values->Set(key, std::move(value));
}

void ForEachSettingDefinition(const std::function<void(const Value& key, const Value& entry)>& visit) {
  IProp* schema = GetSettingsSchema();
  if (!schema) return;
  schema->ForEach(0, [&](const Value& key, const Value& entry) {
    // The object's own "name" and "type" are not definitions.
    const std::optional<uint32_t> id = WatchDispatcher::KeyId(key);
    if (id == kNameKey || id == kTypeKey) return;
    visit(key, entry);
  });
}

void DeclareSetting(uint32_t id, Value entry) {
  EnsureObjects();
  GetSettingsSchema()->Set(Value(id), std::move(entry));
}

Value GetSettingSchemaEntry(uint32_t id) {
  IProp* schema = GetSettingsSchema();
  return schema ? schema->Get(Value(id)) : Value();
}

void StoreSetting(uint32_t id, Value value) {
  EnsureObjects();
  SetSetting(Value(id), std::move(value));
}

std::function<void()> WatchSettings(const std::vector<uint32_t>& ids, std::function<void()> onChange) {
  auto watch = std::make_shared<Watch>(Watch{ids, std::move(onChange)});
  State().dispatcher.watches.push_back(watch);
  return [watch] {
    watch->active = false;
    std::vector<std::shared_ptr<Watch>>& watches = State().dispatcher.watches;
    watches.erase(std::remove(watches.begin(), watches.end(), watch), watches.end());
  };
}

namespace {
[[maybe_unused]] const bool kRegistered = [] {
  AddStartupHook(kCreateSettingsHookKey, [] { CreateSettingsObjects(); });
  return true;
}();
}  // namespace

}  // namespace bh
