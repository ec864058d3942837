#pragma once
// The DNS server as the process's "dns" service object. Switched on and off
// through its `running` property (the application sets it when the server
// starts and erases it when it stops); while running it loads the dns.txt
// files of the configuration folder, reloads them every 16 to 23 seconds,
// and keeps one listener child object per listen spec. `starting` is 1 from
// the switch-on until the listeners were first reconciled. The message
// `process_query` answers a request's bytes with the reply's. Main thread
// only.
#include <cstdint>
#include <memory>

#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "services/dns/DnsServer.h"
#include "services/ServiceIds.h"

namespace bh {

namespace dns {
}  // namespace dns


class DnsZoneConfig : public ObjectImpl<ContainerObjectBase> {
 public:
  void* Cast(InterfaceId id) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  Value Handle(const Value& message, const Value& argument) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;

  DnsServer& Server() noexcept { return *server_; }

 protected:
  DnsZoneConfig();
  ~DnsZoneConfig() override;

 private:
  DnsZoneSource MakeSource();

  std::unique_ptr<DnsServer> server_;
  bool loading_ = false;
};

// The object face of one listener: a tree object of type DnsUdpListener or
// DnsTcpListener whose `name` is the packed listen address, whose `running`
// starts and stops the listener, and whose `error` holds the last failure
// (absent while it listens). A TCP listener's children are its connections.
class DnsListenerObject : public ObjectImpl<ContainerObjectBase> {
 public:
  void* Cast(InterfaceId id) override;
  // Makes the object for `server`, a child of `owner` when there is one.
  static InterfacePtr<IObj> Make(DnsServer& server, bool udp, const std::string& address, IObj* owner);

  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  void Destroy(PropertyMap properties) override;

  DnsListener* Listener() noexcept { return listener_.get(); }

 protected:
  DnsListenerObject();
  ~DnsListenerObject() override;

 private:
  void ShowError();

  DnsServer* server_ = nullptr;
  std::unique_ptr<DnsListener> listener_;
};

}  // namespace bh
