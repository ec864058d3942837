#pragma once
// OnionConnectionList: the node ("Connections") under which every client
// connection of the Tor client lives. It starts and stops with the
// controller's `running`; stopping destroys every connection. While it runs
// a pass about once a second counts how long each connection has been
// stopped and destroys it on the eighth pass that sees it stopped.
// Main thread only.
#include <cstdint>
#include <functional>

#include "core/object/HashName.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"

namespace bh {

inline constexpr uint32_t kConnectionListType = BH_ID("connections");

class OnionConnectionList : public ObjectImpl<ContainerObjectBase> {
 public:
  static constexpr int64_t kPassesBeforeRemoval = 7;

  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  Value Handle(const Value&, const Value&) override { return Value(ValueType::Absent); }
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Destroy(PropertyMap properties) override;

  // One prune pass (what the timer runs), for tests.
  void Prune();

 protected:
  OnionConnectionList() = default;
  ~OnionConnectionList() override;

 private:
  void ArmPrune();
  void StopList();

  std::function<void()> pruneCancel_;
};

}  // namespace bh
