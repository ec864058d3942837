#pragma once
// One port a site registered on a hosted service, and the connections it
// handed to the site. The port reports the service's progress to the site
// until the service is published, then gives the site a listening socket;
// each client stream that arrives for the port (`inc_conn`) reaches the
// site's listener as an accepted connection and shows as a `port_conn`
// child. Main thread only.
#include <cstdint>
#include <functional>

#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "net/socket/IListeningSocket.h"
#include "onion/service/HostHelpers.h"

namespace bh {

class ServicePort;

// The listening socket a port gives its site. It lives inside the port; the
// references the site holds keep the port alive, and the last one going
// closes the socket, which withdraws the port.
class PortListener final : public IListeningSocket {
 public:
  explicit PortListener(ServicePort* port) : port_(port) {}
  void* Cast(InterfaceId id) override;
  void AddRef() override;
  void Release() override;
  PackedAddress GetLocalAddress() override { return {}; }
  PackedAddress GetRemoteAddress() override { return {}; }
  void SetUser(IObj* user) override { user_ = CastTo<IListeningSocketUser>(user); }
  ISocketUser* GetUser() override { return user_; }
  void Close() override;
  void SetListenerTag(uint32_t) override {}
  void SetAcceptFilter(AcceptFilter) override {}

  IListeningSocketUser* User() const { return user_; }

 private:
  ServicePort* port_;
  IListeningSocketUser* user_ = nullptr;
  uint32_t count_ = 0;
  InterfacePtr<IObj> portHold_;
  bool closed_ = false;
};

class ServicePort : public ObjectImpl<ContainerObjectBase> {
 public:
  static constexpr uint64_t kCheckPeriodNs = 700'000'000ull;

  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  Value Handle(const Value& message, const Value& argument) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Destroy(PropertyMap properties) override;

  // One run of the periodic check (public for tests).
  void Check();
  PortListener& Listener() { return listener_; }

 protected:
  ServicePort() = default;
  ~ServicePort() override;

 private:
  void StopPort();
  Value Incoming(const Value& argument);

  PortListener listener_{this};
  std::function<void()> check_;
};

class PortConnection : public ObjectImpl<ContainerObjectBase> {
 public:
  Value Get(const Value& key) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }

 protected:
  PortConnection() = default;
  ~PortConnection() override = default;
};

}  // namespace bh
