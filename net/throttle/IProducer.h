#pragma once
// IProducer: a bandwidth throttle of one direction as its consumers see it.
// A consumer registers when it wants to move data; the throttle then polls
// and grants it at its next tick (see IConsumer). Main thread only.
#include <cstdint>

#include "core/object/HashName.h"
#include "core/object/IObj.h"
#include "core/object/Value.h"

namespace bh {

struct IConsumer;

struct IProducer : IObj {
  static constexpr InterfaceId kId = 0x4FDA6352u;

  // True when the throttle limits now: the consumer is added to the poll
  // list (no duplicate check) and waits for a grant. False when limiting is
  // off: nothing is kept and the consumer moves its data without limit.
  virtual bool Register(IConsumer* consumer) = 0;
  // Gives back bytes that were charged but not used; they return to the
  // budget over the following ticks. Answers `bytes`.
  virtual uint32_t Refund(uint32_t bytes) = 0;
  // Removes every poll-list entry and pending request of the consumer.
  // Consumers call it before they go away and when switching throttles; it
  // may be called from inside Grant or Demand.
  virtual void Unregister(IConsumer* consumer) = 0;
  // "mode", "rate" and the class-weight hook, keyed by their ids.
  virtual Value GetProperty(const Value& key) = 0;
  // Answers the former value.
  virtual Value SetProperty(const Value& key, Value value) = 0;

 protected:
  ~IProducer() = default;
};
static_assert(IProducer::kId == HashName("IProducer"));

}  // namespace bh
