#pragma once
// A throttle of the test's own behind IProducer: it limits or not as the
// test says, records registrations, withdrawals and refunds, and lets the
// test poll and grant its consumers one call at a time, putting a consumer
// back on its list when the grant asks to stay, as a throttle does.
#include <algorithm>
#include <vector>

#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/lifetime/RefCounted.h"
#include "core/object/ObjectImpl.h"
#include "net/throttle/IConsumer.h"
#include "net/throttle/IProducer.h"
#include "net/NetIds.h"

namespace bh::test {

class FakeProducer : public ObjectImpl<ObjectImplRoot, IProducer> {
 public:
  static InterfacePtr<IProducer> Make(FakeProducer** raw = nullptr) {
    auto* made = new RefCounted<FakeProducer>();
    if (raw) *raw = made;
    return InterfacePtr<IProducer>(static_cast<IProducer*>(made));
  }

  bool Register(IConsumer* consumer) override {
    ++registrations;
    if (!limits) return false;
    polled.push_back(consumer);
    return true;
  }
  uint32_t Refund(uint32_t bytes) override {
    refunded += bytes;
    return bytes;
  }
  void Unregister(IConsumer* consumer) override {
    ++unregistrations;
    polled.erase(std::remove(polled.begin(), polled.end(), consumer), polled.end());
  }
  // "mode" and "rate" as a throttle that limits, or not, has them.
  Value GetProperty(const Value& key) override {
    if (key == ids::kMode) return Value(uint32_t(limits ? 1 : 0));
    if (key == ids::kRate) return Value(uint32_t(limits ? 1000000 : 0));
    return Value();
  }
  Value SetProperty(const Value&, Value) override { return Value(); }

  bool IsPolled(IConsumer* consumer) const {
    return std::find(polled.begin(), polled.end(), consumer) != polled.end();
  }
  // Polls one consumer as a tick would.
  uint32_t Poll(IConsumer* consumer, ConsumerDemand& out, uint32_t now) {
    out = ConsumerDemand{};
    return consumer->Demand(out, now);
  }
  // Takes the consumer off the list and grants it; re-lists it when the
  // answer asks to stay or to pause.
  uint32_t GrantTo(IConsumer* consumer, uint32_t allowance, uint32_t now, GrantShare share = GrantShare::Full) {
    const InterfacePtr<IProducer> self(this);  // as a throttle holds itself during its tick
    Unregister(consumer);
    --unregistrations;
    const uint32_t result = consumer->Grant(this, allowance, now, share);
    if (result & (IConsumer::kGrantPause | IConsumer::kGrantStay)) polled.push_back(consumer);
    return result;
  }

  bool limits = true;
  int registrations = 0;
  int unregistrations = 0;
  uint32_t refunded = 0;
  std::vector<IConsumer*> polled;

 protected:
  FakeProducer() = default;
};

}  // namespace bh::test
