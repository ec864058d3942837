#pragma once
// CircuitList: the single owner of the onion client's circuits. Every
// RequestCircuit makes a new circuit, polls it every 0.5 s and reports it
// once: online, or stopped with its code. While running, a sweep about once
// a second removes circuits that have been stopped for eight sweeps;
// stopping the list aborts and destroys every circuit. Main thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "core/object/HashName.h"
#include "core/object/ObjectBases.h"
#include "core/object/ObjectImpl.h"
#include "net/NetError.h"

namespace bh {

inline constexpr uint32_t kCircuitListType = BH_ID("circuits");

// One pass of a list's clean-up: every child whose "running" is off has its
// pass count (stored under `counterKey`) raised, and a child stopped for
// more than `passes` passes is taken out and destroyed.
void PruneStoppedChildren(ObservableContainer& list, uint32_t counterKey, int64_t passes);

struct ICircuitList : IObj {
  static constexpr InterfaceId kId = BH_ID("ICircuitList");
  using TextCallback = std::function<void(const std::string& text)>;
  // The circuit (no reference of its own: take one to keep it) and 0, or
  // null and the code of a circuit that stopped first.
  using DoneCallback = std::function<void(IObj* circuit, NetErrorCode code)>;
  using Cancel = std::function<void()>;

  // `onText` is accepted for the requesters' sake and not called. The
  // cancel callable stops the report, not the circuit; after the report it
  // does nothing.
  virtual Cancel RequestCircuit(uint32_t use, const std::string& targetPubkey, uint32_t middleRelays,
                                const PropertyMap& endpoint, TextCallback onText, DoneCallback onDone) = 0;

 protected:
  ~ICircuitList() = default;
};

class CircuitList : public ObjectImpl<ContainerObjectBase, ICircuitList> {
 public:
  static constexpr uint64_t kPollPeriodNs = 500'000'000ull;
  static constexpr int64_t kSweepsBeforeRemoval = 7;

  Cancel RequestCircuit(uint32_t use, const std::string& targetPubkey, uint32_t middleRelays,
                        const PropertyMap& endpoint, TextCallback onText, DoneCallback onDone) override;

  Value Get(const Value& key) override;
  void OnChanged(const Value& key, const Value& newValue, const Value& oldValue) override;
  Value Handle(const Value&, const Value&) override { return Value(ValueType::Absent); }
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  void Destroy(PropertyMap properties) override;

  // One pass over the children (what the timer runs), for tests.
  void Sweep();

 protected:
  CircuitList() = default;
  ~CircuitList() override;

 private:
  void StartList();
  void StopList();
  void ArmSweep();

  std::function<void()> sweepCancel_;
};

}  // namespace bh
