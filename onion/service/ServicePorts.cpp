#include "onion/service/ServicePorts.h"

#include <string>
#include <utility>

#include "core/object/IMsg.h"
#include "core/object/IProp.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "net/socket/ISocket.h"

namespace bh {

namespace {

constexpr NetErrorCode kSpConnectionReset = 10054;
constexpr NetErrorCode kSpConnectionRefused = 10061;

const ClassRegistration kServicePortRegistration(service::kTor, hosttype::kPort, MakeObject<ServicePort>);
const ClassRegistration kPortConnectionRegistration(service::kTor, hosttype::kPortConn, MakeObject<PortConnection>);

}  // namespace

// ---- PortListener ----

void* PortListener::Cast(InterfaceId id) {
  if (id == IObj::kId || id == ISocket::kId || id == IListeningSocket::kId)
    return static_cast<ISocket*>(static_cast<IListeningSocket*>(this));
  return nullptr;
}

void PortListener::AddRef() {
  if (count_++ == 0) portHold_ = InterfacePtr<IObj>(port_->Identity());
}

void PortListener::Release() {
  if (count_ == 0) return;
  if (--count_ > 0) return;
  // The site let go of the socket without closing it: that withdraws the
  // port as a close would.
  InterfacePtr<IObj> hold = std::move(portHold_);
  if (!closed_) Close();
}

void PortListener::Close() {
  closed_ = true;
  user_ = nullptr;
  InterfacePtr<IObj> hold(port_->Identity());
  if (HostRead(port_->Identity(), hostkey::kRunning).IsTrue()) DestroyObject(port_->Identity());
}

// ---- ServicePort ----

ServicePort::~ServicePort() { CallOnce(check_); }

Value ServicePort::Get(const Value& key) {
  const Value port = ObjectImpl::Get(Value(hostkey::kPort));
  switch (key.AsUInt32()) {
    case hostkey::kSName: return Value(port.IsInteger() ? static_cast<uint32_t>(port.ToUInt64Or(0)) : 0u);
    case hostkey::kDName: return Value(std::to_string(port.ToUInt64Or(0)));
    default: return ObjectImpl::Get(key);
  }
}

void ServicePort::OnChanged(const Value& key, const Value& newValue, const Value& oldValue) {
  ObjectImpl::OnChanged(key, newValue, oldValue);
  if (key.AsUInt32() != hostkey::kRunning || newValue.IsTrue() == oldValue.IsTrue()) return;
  if (!newValue.IsTrue()) return StopPort();
  InterfacePtr<IObj> self(Identity());
  check_ = StartRepeatingJob(kCheckPeriodNs, [this, self] { Check(); });
}

Value ServicePort::Handle(const Value& message, const Value& argument) {
  switch (message.AsUInt32()) {
    case kAddClientMessage: {
      Set(Value(hostkey::kRunning), Value(int32_t{1}));
      const PropertyMap& map = argument.GetMap();
      Set(Value(hostkey::kOnConnect), map.GetById(hostkey::kOnConnect));
      Set(Value(hostkey::kOnProgress), map.GetById(hostkey::kOnProgress));
      // The handle refers to the port without holding it: once the port
      // is gone, calling it does nothing.
      InterfacePtr<IObj> self(Identity());
      auto weak = std::make_shared<InterfacePtr<IObj>>(self);
      return Value(ValueFunction([weak](Value) {
        InterfacePtr<IObj> port = std::exchange(*weak, nullptr);
        if (!port) return Value();
        HostWrite(port.Get(), hostkey::kOnConnect, Value());
        HostWrite(port.Get(), hostkey::kOnProgress, Value());
        DestroyObject(port.Get());
        return Value();
      }));
    }
    case kIncomingConnectionMessage: return Incoming(argument);
    default: return Value(ValueType::Absent);
  }
}

void ServicePort::Destroy(PropertyMap properties) {
  InterfacePtr<IObj> hold(Identity());
  Set(Value(hostkey::kRunning), Value());
  ObjectImpl::Destroy(std::move(properties));
}

void ServicePort::Check() {
  HostRemoveStoppedChildren(Identity());
  if (!ObjectImpl::Get(Value(hostkey::kOnConnect)).GetFunction()) return;
  const Value status = HostRead(HostGrandOwner(Identity()).Get(), hostkey::kStatus);
  if (status.IsInteger() && status.ToUInt64Or(0) > 189) {
    Set(Value(hostkey::kOnProgress), Value());
    const Value onConnect = Set(Value(hostkey::kOnConnect), Value());
    if (auto fn = onConnect.GetFunction()) fn(Value(InterfacePtr<IObj>(static_cast<ISocket*>(&listener_))));
    return;
  }
  const Value onProgress = ObjectImpl::Get(Value(hostkey::kOnProgress));
  if (auto fn = onProgress.GetFunction()) fn(Value(status.IsInteger() ? static_cast<uint32_t>(status.ToUInt64Or(0)) : 0u));
}

void ServicePort::StopPort() {
  InterfacePtr<IObj> hold(Identity());
  CallOnce(check_);
  if (IListeningSocketUser* user = listener_.User()) {
    InterfacePtr<ISocketUser> held(user);
    listener_.Close();
    held->OnClosed(kSpConnectionReset);
  } else {
    listener_.Close();
  }
  Set(Value(hostkey::kOnProgress), Value());
  const Value onConnect = Set(Value(hostkey::kOnConnect), Value());
  if (auto fn = onConnect.GetFunction()) fn(Value(kSpConnectionRefused));
}

Value ServicePort::Incoming(const Value& argument) {
  if (ObjectImpl::Get(Value(hostkey::kOnConnect)).GetFunction()) return Value();
  IListeningSocketUser* user = listener_.User();
  InterfacePtr<ISocket> stream(CastTo<ISocket>(argument.AsObj()));
  if (user == nullptr || !stream) return Value();
  InterfacePtr<IObj> connection = HostCreate(Identity(), hosttype::kPortConn, PropertyMap());
  user->OnAccepted(stream);
  return Value(connection);
}

// ---- PortConnection ----

Value PortConnection::Get(const Value& key) {
  switch (key.AsUInt32()) {
    case hostkey::kSName: return Value(int32_t{0});
    case hostkey::kDName: return Value("connection");
    case hostkey::kDStatus:
      return Value(ObjectImpl::Get(Value(hostkey::kRunning)).IsTrue() ? "connected" : "stopped");
    default: return ObjectImpl::Get(key);
  }
}

}  // namespace bh
