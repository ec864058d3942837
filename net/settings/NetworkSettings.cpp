#include "net/http/client/ConnectionPacer.h"
#include "net/http/client/HttpClientSettings.h"
#include "net/route/ProxyClientStream.h"
#include "net/settings/NetworkSettings.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "base/numbers/NumberTextValue.h"
#include "base/text/TextCutting.h"
#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/IProp.h"
#include "core/object/ObjectTree.h"
#include "core/object/PropertyMap.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/RootObject.h"
#include "core/time/Clock.h"
#include "net/NetValue.h"
#include "net/http/CompressionTableWatch.h"
#include "net/http/HttpServerSettings.h"
#include "net/resolve/Resolver.h"
#include "net/socket/UdpSocket.h"
#include "net/tls/TlsSession.h"

namespace bh {
namespace {

struct Registry {
  InterfacePtr<IObj> values;
  InterfacePtr<IObj> schema;
  std::map<uint32_t, uint32_t*> bindings;
  std::shared_ptr<std::function<void()>> cancelRefresh;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

InterfacePtr<IObj> MakeStore(const char* name) {
  PropertyMap properties;
  properties.Set(Value("type"), Value(kContainerObjectType));
  properties.Set(Value("name"), Value(HashName(name)));
  ConstructionStack stack;
  stack.push_back(InterfacePtr<IObj>(GetRootObject().Get()));
  return ContainerObject::Create(std::move(properties), stack);
}

void ScheduleRefresh(Application& app, const std::shared_ptr<std::function<void()>>& holder) {
  auto cancelled = std::make_shared<bool>(false);
  *holder = [cancelled] { *cancelled = true; };
  RefreshBoundSettings();
  if (*cancelled) return;
  std::weak_ptr<std::function<void()>> weak = holder;
  *holder = app.ScheduleAt(MonotonicNanoseconds() + kSettingsRefreshNs, [&app, weak] {
    if (auto live = weak.lock()) ScheduleRefresh(app, live);
  });
}

}  // namespace

void CreateNetworkSettingsObjects() {
  Registry& registry = TheRegistry();
  registry.values = MakeStore("network_settings");
  registry.schema = MakeStore("network_settings_schema");
}

void DestroyNetworkSettingsObjects() {
  Registry& registry = TheRegistry();
  // The stores are children of the root object, which would otherwise keep
  // them (and every later pair of a create-destroy cycle) alive.
  DestroyObject(registry.values);
  DestroyObject(registry.schema);
  registry.values = nullptr;
  registry.schema = nullptr;
  registry.bindings.clear();
}

IProp* GetSettingsRegistry() { return CastTo<IProp>(TheRegistry().schema.Get()); }
IProp* GetNetworkSettingsStore() { return CastTo<IProp>(TheRegistry().values.Get()); }

void BindSettingVariable(uint32_t id, uint32_t* variable) { TheRegistry().bindings[id] = variable; }

void DeclareNetworkSetting(uint32_t id, uint32_t kind, Value defaultValue, Value minimum, Value maximum,
                           std::string_view group) {
  IProp* schema = GetSettingsRegistry();
  if (schema == nullptr) return;
  ValueList declaration{Value(kind), std::move(defaultValue), std::move(minimum), std::move(maximum),
                        Value(""),   Value(""),              Value(group)};
  schema->Set(Value(id), Value(std::move(declaration)));
}

void DeclareBoundInteger(uint32_t id, uint32_t* variable, uint32_t defaultValue, uint32_t minimum, uint32_t maximum,
                         std::string_view group) {
  BindSettingVariable(id, variable);
  DeclareNetworkSetting(id, kSettingInteger, Value(defaultValue), Value(minimum), Value(maximum), group);
}

Value GetNetworkSetting(const Value& key) {
  IProp* values = GetNetworkSettingsStore();
  IProp* schema = GetSettingsRegistry();
  if (values == nullptr || schema == nullptr) return Value(ValueType::Absent);
  const Value v = values->Get(key);
  const Value d = schema->Get(key);
  const ValueList& entry = d.GetList();
  if (entry.size() < 7) return Value(ValueType::Absent);
  const uint32_t kind = ValueLow32(entry[0]);
  if (kind == kSettingInteger || kind == kSettingFloat) {
    const bool fits = kind == kSettingInteger ? v.IsInteger() : v.Type() == ValueType::Double;
    if (!fits) return entry[1];
    if (v < entry[2]) return entry[2];
    if (entry[3] < v) return entry[3];
    return v;
  }
  if (kind == kSettingString) {
    std::string s = v.GetString();
    if (s.empty()) return entry[1];
    const Value& minimum = entry[2];
    if (minimum.IsInteger()) {
      if (!(minimum < Value(0)) && Value(static_cast<uint64_t>(s.size())) < minimum) return entry[1];
    } else if (!minimum.IsEmpty() && !minimum.IsAbsent()) {
      return entry[1];
    }
    if (entry[3].IsInteger()) {
      const uint32_t maximum = ValueLow32(entry[3]);
      if (s.size() > maximum) s.resize(maximum);
    }
    return Value(std::move(s));
  }
  return v.IsEmpty() ? entry[1] : v;
}

void SetNetworkSetting(const Value& key, Value value) {
  if (IProp* values = GetNetworkSettingsStore()) values->Set(key, std::move(value));
}

void RefreshBoundSettings() {
  for (const auto& [id, variable] : TheRegistry().bindings) {
    const Value r = GetNetworkSetting(Value(id));
    *variable = r.IsInteger() ? ValueLow32(r) : 0;
  }
}

void LoadNetworkSettingsText(std::string_view text) {
  IProp* values = GetNetworkSettingsStore();
  if (values == nullptr) return;
  std::vector<Value> keys;
  values->ForEach(0, [&](const Value& key, const Value&) {
    if (!(key == Value("type")) && !(key == Value("name"))) keys.push_back(key);
  });
  for (const Value& key : keys) values->Set(key, Value());

  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++at;
    if (size_t comment = line.find("//"); comment != std::string_view::npos) line = line.substr(0, comment);
    line = TrimBlankBytes(line);
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = TrimBlankBytes(line.substr(0, equals));
    if (name.empty()) continue;
    SetNetworkSetting(Value(HashName(name)), ParseNumberText(TrimBlankBytes(line.substr(equals + 1))));
  }
}

void ForEachNetworkSetting(const std::function<void(const Value& key)>& visit) {
  IProp* values = GetNetworkSettingsStore();
  if (values == nullptr) return;
  std::vector<Value> keys;
  values->ForEach(0, [&](const Value& key, const Value&) {
    if (!(key == Value("name"))) keys.push_back(key);
  });
  for (const Value& key : keys) visit(key);
}

void InstallNetworkSettingsHooks(Application& app) {
  app.AddStartupHook(hook_keys::kCreateNetworkSettings, [] { CreateNetworkSettingsObjects(); });
  app.AddStartupHook(hook_keys::kRefreshNetworkSettings, [&app] {
    RefreshBoundSettings();
    auto holder = std::make_shared<std::function<void()>>();
    TheRegistry().cancelRefresh = holder;
    PostTask(app.GetNormalQueue(), [&app, weak = std::weak_ptr<std::function<void()>>(holder)] {
      if (auto live = weak.lock()) ScheduleRefresh(app, live);
    });
  });
  app.AddLoopExitHook(hook_keys::kStopNetworkSettingsRefresh, [] {
    StopCompressionTableWatch();
    if (auto holder = std::move(TheRegistry().cancelRefresh)) {
      if (*holder) (*holder)();
    }
  });
}

void DeclareResolverSettings() {
  ResolverSettings& s = GetResolverSettings();
  DeclareBoundInteger(HashName("resolver_cache_ttl"), &s.cacheTtlSeconds, 120, 0, 86400, "Resolver");
  DeclareBoundInteger(HashName("resolver_concurrency"), &s.concurrency, 16, 1, 256, "Resolver");
  DeclareBoundInteger(HashName("resolver_timeout"), &s.timeoutSeconds, 30, 5, 600, "Resolver");
}

void DeclareUdpSettings() {
  UdpSettings& s = GetUdpSettings();
  DeclareBoundInteger(0x92E6FF14u, &s.autoSendBuffer, 1, 0, 1, "UDP");
  DeclareBoundInteger(0xC1D1721Du, &s.portSendBuffer, 32768, 4096, 1048576, "UDP");
  DeclareBoundInteger(0x590EFDC3u, &s.portReceiveBuffer, 65536, 4096, 1048576, "UDP");
  DeclareBoundInteger(0xED864ABEu, &s.connectedSendBuffer, 16384, 4096, 1048576, "UDP");
  DeclareBoundInteger(0x4F697FA4u, &s.connectedReceiveBuffer, 65536, 4096, 1048576, "UDP");
}

void InstallNetworkSettingDeclarations(Application& app) {
  app.AddStartupHook(hook_keys::kDeclareNetworkSettings, [] { DeclareResolverSettings(); });
  app.AddStartupHook(hook_keys::kDeclareNetworkSettings, [] { DeclareUdpSettings(); });
  app.AddStartupHook(hook_keys::kDeclareNetworkSettings, [] { DeclareTlsSettings(); });
  app.AddStartupHook(hook_keys::kDeclareNetworkSettings, [] { DeclareHttpServerSettings(); });
  app.AddStartupHook(hook_keys::kDeclareNetworkSettings, [] { DeclareHttpClientSettings(); });
  app.AddStartupHook(hook_keys::kDeclareNetworkSettings, [] { DeclareConnectionPacerSettings(); });
  app.AddStartupHook(hook_keys::kDeclareNetworkSettings, [] { DeclareProxySettings(); });
  // After the first refresh: the compression table from the settings, kept
  // current from then on.
  app.AddStartupHook(hook_keys::kStartCompressionTableWatch, [&app] { StartCompressionTableWatch(app); });
}

}  // namespace bh
