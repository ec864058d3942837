#include "onion/service/HostedService.h"

#include <cctype>
#include <cstdlib>
#include <utility>

#include "base/text/BaseEncoding.h"
#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/IProp.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "net/NetworkLoop.h"

namespace bh {

namespace {

const ClassRegistration kHostedServiceListRegistration(service::kTor, hosttype::kServices,
                                                       MakeObject<HostedServiceList>);
const ClassRegistration kHostedServiceRegistration(service::kTor, hosttype::kService, MakeObject<HostedService>);
const ClassRegistration kServicePortListRegistration(service::kTor, hosttype::kPorts, MakeObject<ServicePortList>);

}  // namespace

// ---- HostedServiceList ----

Value HostedServiceList::Get(const Value& key) {
  switch (key.AsUInt32()) {
    case BH_ID("name"): return Value(hosttype::kServices);
    case hostkey::kDName: return Value("Services");
    case hostkey::kSName: return Value(int32_t{2});
    default: return ObjectImpl::Get(key);
  }
}

void HostedServiceList::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  if (key.AsUInt32() != hostkey::kRunning || newValue.IsTrue() || !oldValue.IsTrue()) return;
  // The onion client stopped: every hosted service ends with it.
  HostTakeAndDestroyChildren(Identity());
}

void HostedServiceList::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  ObjectImpl::Destroy(std::move(properties));
}

// ---- HostedService ----

Value HostedService::Get(const Value& key) {
  switch (key.AsUInt32()) {
    case hostkey::kSName: return ObjectImpl::Get(Value(hostkey::kPubKey));
    case hostkey::kDName: {
      std::string label = Base32Encode(ObjectImpl::Get(Value(hostkey::kPubKey)).GetString());
      for (char& c : label) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return Value(std::move(label));
    }
    // The status view's two columns for a service.
    case 0x42cdd53bu: return Value(int32_t{ObjectImpl::Get(Value(hostkey::kRunning)).IsTrue() ? 1 : 0});
    case 0x6af2f70cu: return Value(ObjectImpl::Get(Value(hostkey::kRunning)).IsTrue() ? "running" : "stopped");
    default: return ObjectImpl::Get(key);
  }
}

void HostedService::Finish(PropertyMap remaining, const ConstructionStack& stack) {
  ObjectImpl::Finish(std::move(remaining), stack);
  for (uint32_t type : {hosttype::kIntroPoints, hosttype::kRends, hosttype::kPorts, hosttype::kHsDirs}) {
    HostCreate(Identity(), type, PropertyMap());
  }
}

IObj* HostedService::Child(uint32_t type) { return HostChildByProperty(Identity(), hostkey::kType, Value(type)).Get(); }

void HostedService::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  if (key.AsUInt32() != hostkey::kRunning || newValue.IsTrue() == oldValue.IsTrue()) return;
  InterfacePtr<IObj> hold(Identity());
  if (!newValue.IsTrue()) Set(Value(hostkey::kOnline), Value());
  for (const auto& child : ObjectList(Data())) HostWrite(child.Get(), hostkey::kRunning, newValue);
}

Value HostedService::Handle(const Value& message, const Value& argument) {
  if (message.AsUInt32() != kAddClientMessage) return Value(ValueType::Absent);
  IMsg* ports = CastTo<IMsg>(Child(hosttype::kPorts));
  return ports != nullptr ? ports->Handle(message, argument) : Value(ValueType::Absent);
}

void HostedService::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(hostkey::kRunning), Value());
  ObjectImpl::Destroy(std::move(properties));
}

// ---- ServicePortList ----

ServicePortList::~ServicePortList() { CallOnce(tick_); }

Value ServicePortList::Get(const Value& key) {
  switch (key.AsUInt32()) {
    case hostkey::kDName: return Value("Ports");
    case hostkey::kSName: return Value(int32_t{0});
    default: return ObjectImpl::Get(key);
  }
}

void ServicePortList::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  if (key.AsUInt32() != hostkey::kRunning || newValue.IsTrue() == oldValue.IsTrue()) return;
  if (newValue.IsTrue()) {
    lastWithPortsMs_ = startMs_ = HostNowMs();
    Tick();
  } else {
    CallOnce(tick_);
  }
}

void ServicePortList::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  CallOnce(tick_);
  ObjectImpl::Destroy(std::move(properties));
}

void ServicePortList::Tick() {
  const uint32_t now = HostNowMs();
  if (Count() > 0) lastWithPortsMs_ = now;
  const uint32_t allowed = now - startMs_ < kStartGraceMs ? kIdleStartMs : kIdleMs;
  if (now - lastWithPortsMs_ > allowed) {
    // No site uses the service any more: it goes, and this list with it.
    InterfacePtr<IObj> service = HostOwner(Identity());
    if (service) DestroyObject(service.Get());
    return;
  }
  InterfacePtr<IObj> self(Identity());
  tick_ = PostDelayed(900 + static_cast<uint32_t>(std::rand() % 200), [this, self] {
    tick_ = nullptr;
    Tick();
  });
}

Value ServicePortList::Handle(const Value& message, const Value& argument) {
  if (message.AsUInt32() == kAddClientMessage) return AddClient(argument);
  return Value(ValueType::Absent);
}

Value ServicePortList::AddClient(const Value& argument) {
  const PropertyMap& map = argument.GetMap();
  const Value& portValue = map.GetById(hostkey::kPort);
  const uint32_t number = portValue.IsInteger() ? static_cast<uint32_t>(portValue.ToUInt64Or(0)) : 0;
  if (HostChildByProperty(Identity(), hostkey::kPort, Value(number))) {
    // Another site already serves this port of the service: this one is
    // told so instead of waiting for an outcome that never comes.
    Value onConnect = map.GetById(hostkey::kOnConnect);
    PostTask(GetNetworkApplication().GetNormalQueue(), [onConnect] {
      if (auto fn = onConnect.GetFunction()) fn(Value(kPortInUse));
    });
    return Value(ValueType::Absent);
  }
  lastWithPortsMs_ = HostNowMs();
  PropertyMap properties;
  properties.SetById(hostkey::kPort, Value(number));
  InterfacePtr<IObj> port = HostCreate(Identity(), hosttype::kPort, std::move(properties));
  HostWrite(port.Get(), hostkey::kRunning, Value(int32_t{1}));
  IMsg* msg = CastTo<IMsg>(port.Get());
  return msg != nullptr ? msg->Handle(Value(kAddClientMessage), argument) : Value(ValueType::Absent);
}

}  // namespace bh
