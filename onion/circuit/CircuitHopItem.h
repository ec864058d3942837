#pragma once
// The hop items of a circuit: display objects, one per hop, each the child
// of the one before (guard item under the circuit, then relay items, the
// endpoint item deepest). They hold what the circuit writes ("status": 0
// stopped, 1 negotiating, 2 online; the relay's properties) and compute the
// columns of the onion status tree from it. No timers, no messages.
#include <cstdint>

#include "core/lifetime/InterfacePtr.h"
#include "core/object/HashName.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"

namespace bh {

inline constexpr uint32_t kCircuitGuardType = BH_ID("circuit_guard");
inline constexpr uint32_t kCircuitRelayType = BH_ID("circuit_relay");
inline constexpr uint32_t kCircuitEndpointType = BH_ID("circuit_endpoint");

// A middle or last hop: shown by its relay's IPv4 address and country.
class CircuitRelayItem : public ObjectImpl<ContainerObjectBase> {
 public:
  Value Get(const Value& key) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }

 protected:
  CircuitRelayItem() = default;
  ~CircuitRelayItem() override = default;
};

// The first hop: mirrors the link to the guard relay (its "subject", given
// at creation and held until the item is destroyed).
class CircuitGuardItem : public ObjectImpl<ContainerObjectBase> {
 public:
  Value Get(const Value& key) override;
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override;
  void Destroy(PropertyMap properties) override;

 protected:
  CircuitGuardItem() = default;
  ~CircuitGuardItem() override = default;

 private:
  InterfacePtr<IObj> subject_;
};

}  // namespace bh
