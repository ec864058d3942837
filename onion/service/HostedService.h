#pragma once
// The onion-service host: the `services` node under the onion service
// object, and one `service` per onion identity under it. A service owns
// four children that do its work, always in this order: its introduction
// points (`intro_points`), the rendezvous circuits it answers (`rends`), the
// ports sites registered (`ports`) and the publication of its descriptor
// (`hsdirs`). Sites register ports with the `add_client` message; a service
// without ports goes away after a grace time. Main thread only.
#include <cstdint>
#include <functional>

#include "core/object/HashName.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "net/NetError.h"
#include "onion/service/HostHelpers.h"

namespace bh {

inline constexpr uint32_t kHostedServiceListType = hosttype::kServices;
inline constexpr uint32_t kHostedServiceType = hosttype::kService;

// The code a site gets when its port is already served by another site of
// the same onion identity (address in use).
inline constexpr NetErrorCode kPortInUse = 10048;


class HostedServiceList : public ObjectImpl<ContainerObjectBase> {
 public:
  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  Value Handle(const Value&, const Value&) override { return Value(ValueType::Absent); }
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Destroy(PropertyMap properties) override;

 protected:
  HostedServiceList() = default;
  ~HostedServiceList() override = default;
};

class HostedService : public ObjectImpl<ContainerObjectBase> {
 public:
  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  Value Handle(const Value& message, const Value& argument) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Finish(PropertyMap remaining, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;

  // The child of `type` (one of the four), without a reference.
  IObj* Child(uint32_t type);

 protected:
  HostedService() = default;
  ~HostedService() override = default;
};

// The ports that sites registered on one service. It also decides how long
// the service lives: without a port for longer than the grace time, the
// service destroys itself.
class ServicePortList : public ObjectImpl<ContainerObjectBase> {
 public:
  static constexpr uint32_t kIdleStartMs = 3'000;
  static constexpr uint32_t kIdleMs = 12'000;
  static constexpr uint32_t kStartGraceMs = 6'000;

  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  Value Handle(const Value& message, const Value& argument) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Destroy(PropertyMap properties) override;

  void Tick();

 protected:
  ServicePortList() = default;
  ~ServicePortList() override;

 private:
  Value AddClient(const Value& argument);

  uint32_t lastWithPortsMs_ = 0;
  uint32_t startMs_ = 0;
  std::function<void()> tick_;
};

}  // namespace bh
