#include "services/dns/DnsZoneConfig.h"

#include "core/Exception.h"
#include "core/app/ProcessEntry.h"
#include "core/lifetime/RefCounted.h"
#include "core/object/HashName.h"
#include "core/object/IChildList.h"
#include "core/object/ObjectQueries.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/IEventLog.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"
#include "files/path/ComponentPath.h"
#include "services/dns/DnsListeners.h"

namespace bh {

namespace {

const ClassRegistration kDnsZoneConfigRegistration(service::kDns, service::kDns, MakeObject<DnsZoneConfig>);
const ClassRegistration kDnsUdpListenerRegistration(service::kDns, dns::kTypeUdpListener,
                                                    MakeObject<DnsListenerObject>);
const ClassRegistration kDnsTcpListenerRegistration(service::kDns, dns::kTypeTcpListener,
                                                    MakeObject<DnsListenerObject>);

constexpr uint32_t kDnsRunning = HashName("running");
constexpr uint32_t kDnsStarting = HashName("starting");
constexpr uint32_t kDnsName = HashName("name");
constexpr uint32_t kDnsError = HashName("error");
constexpr uint32_t kDnsIpMode = HashName("ipmode");
constexpr uint32_t kDnsConfigPath = HashName("config_path");
constexpr uint32_t kMsgProcessQuery = HashName("process_query");
static_assert(service::kDns == HashName("dns") && kDnsRunning == 0x641ee346u && kDnsStarting == 0x693e2a31u);
static_assert(kDnsError == 0x0f6321efu && kDnsName == 0x7c9b0c46u);

}  // namespace

// ---------------------------------------------------------------------------
// The service object.

DnsZoneConfig::DnsZoneConfig() : server_(std::make_unique<DnsServer>()) {
  // Off until the application switches it on.
  server_->SetRunning(false);
}

DnsZoneConfig::~DnsZoneConfig() = default;

void* DnsZoneConfig::Cast(InterfaceId id) {
  if (id == dns::kZoneConfigClassId) return this;
  return ObjectImpl::Cast(id);
}

PropertyMap DnsZoneConfig::Setup(PropertyMap properties, const ConstructionStack& stack) {
  server_->SetOwnerObject(Identity());
  server_->SetLogSink([](const std::function<std::string()>& text) {
    if (auto* log = CastTo<IEventLog>(GetAppObject())) log->Log(1, [text] { return text(); });
  });
  // The server is this object's member: the hook cannot outlive it.
  server_->SetListenersAppliedHook([this] { Set(Value(kDnsStarting), Value()); });
  return SetupFromProperties(properties, stack);
}

void DnsZoneConfig::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(kDnsRunning), Value());
  // The listeners go, newest spec last; the statistics are saved once more.
  server_.reset();
  CastTo<IChildList>(Identity())->TakeAll();
  ContainerObjectBase::Destroy(std::move(properties));
}

DnsZoneSource DnsZoneConfig::MakeSource() {
  DnsZoneSource source;
  if (auto* app = CastTo<IProp>(GetAppObject())) source.configDir = JoinPath(app->Get(Value(kDnsConfigPath)).GetStringList());
  source.siteIpMode = [](const std::string& site) -> std::optional<int64_t> {
    ObjRef<IObj> sites = GetSitesService();
    auto* list = CastTo<IChildList>(sites.Get());
    auto* found = CastTo<IProp>(list ? FindChildByValue(list, Value(site), Value(kDnsName)) : nullptr);
    if (!found) return std::nullopt;
    const Value mode = found->Get(Value(kDnsIpMode));
    return mode.IsInteger() ? mode.ToInt64Or(0) : 0;
  };
  source.hold = [] {
    ObjRef<IObj> ports = GetPortsService();
    auto* props = CastTo<IProp>(ports.Get());
    return props && props->Get(Value(kDnsStarting)).IsTrue();
  };
  return source;
}

void DnsZoneConfig::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ContainerObjectBase::OnChanged(key, newValue, oldValue);
  if (key != Value(kDnsRunning) || !server_) return;
  const bool now = newValue.IsTrue();
  const bool before = oldValue.IsTrue();
  if (now && !before) {
    Set(Value(kDnsStarting), Value(int32_t{1}));
    server_->SetRunning(true);
    if (!std::exchange(loading_, true)) server_->StartLoading(MakeSource());
  } else if (!now && before) {
    Set(Value(kDnsStarting), Value());
    server_->SetRunning(false);
  }
}

Value DnsZoneConfig::Handle(const Value& message, const Value& argument) {
  if (message == Value(kMsgProcessQuery) && server_) return Value(server_->ProcessQuery(argument.GetString()));
  return ContainerObjectBase::Handle(message, argument);
}

// ---------------------------------------------------------------------------
// A listener's object.

DnsListenerObject::DnsListenerObject() = default;

DnsListenerObject::~DnsListenerObject() {
  // Never destroyed through the tree: the connections are gone with the
  // list, so the listener must not look for them.
  if (auto* tcp = dynamic_cast<DnsTcpListener*>(listener_.get())) tcp->SetObject(nullptr);
  listener_.reset();
}

void* DnsListenerObject::Cast(InterfaceId id) {
  if (id == kDnsListenerObjectClassId) return this;
  return ObjectImpl::Cast(id);
}

InterfacePtr<IObj> DnsListenerObject::Make(DnsServer& server, bool udp, const std::string& address, IObj* owner) {
  auto* made = new RefCounted<DnsListenerObject>();
  InterfacePtr<IObj> hold(static_cast<IProp*>(made));
  made->server_ = &server;
  PropertyMap properties;
  properties.Set(Value(kTypeKey), Value(udp ? dns::kTypeUdpListener : dns::kTypeTcpListener));
  properties.Set(Value(kDnsName), Value(address));
  ConstructionStack stack;
  if (owner) stack.push_back(InterfacePtr<IObj>(owner));
  auto* setup = CastTo<ISetup>(hold.Get());
  PropertyMap rest = setup->Setup(std::move(properties), stack);
  setup->Finish(std::move(rest), stack);
  return hold;
}

PropertyMap DnsListenerObject::Setup(PropertyMap properties, const ConstructionStack& stack) {
  PropertyMap rest = SetupFromProperties(properties, stack);
  // Made through the service's factory: the server is the owner's.
  if (!server_ && !stack.empty() && stack.back()) {
    if (auto* config = static_cast<DnsZoneConfig*>(stack.back()->Cast(dns::kZoneConfigClassId))) {
      server_ = &config->Server();
    }
  }
  if (!server_) throw Exception("a DNS listener needs the DNS service object as its owner");
  const PackedAddress address = Get(Value(kDnsName)).GetString();
  if (Get(Value(kTypeKey)) == Value(dns::kTypeUdpListener)) {
    listener_ = std::make_unique<DnsUdpListener>(*server_, address);
  } else {
    auto tcp = std::make_unique<DnsTcpListener>(*server_, address);
    tcp->SetObject(Identity());
    listener_ = std::move(tcp);
  }
  // The listener is this object's member: the observer cannot outlive it.
  listener_->SetErrorObserver([this] { ShowError(); });
  return rest;
}

void DnsListenerObject::ShowError() {
  const std::string& error = listener_->Error();
  Set(Value(kDnsError), error.empty() ? Value() : Value(error));
}

void DnsListenerObject::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ContainerObjectBase::OnChanged(key, newValue, oldValue);
  if (key == Value(kDnsRunning) && listener_) listener_->SetRunning(newValue.IsTrue());
}

void DnsListenerObject::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(kDnsRunning), Value());
  // A TCP listener closes its connections newest first as it goes.
  listener_.reset();
  ContainerObjectBase::Destroy(std::move(properties));
}

}  // namespace bh
