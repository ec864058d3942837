#pragma once
// IConsumer: one direction of a connection as a bandwidth throttle sees it.
// The throttle polls its registered consumers for their demand at every
// tick, divides its budget and then grants each one an allowance; the
// consumer moves its data inside the grant call and answers what it did not
// use. Main thread only.
#include <cstdint>

#include "core/object/HashName.h"
#include "core/object/IObj.h"

namespace bh {

class GroupBucket;
struct IProducer;

// Whether a grant covers the consumer's whole demand.
enum class GrantShare : uint8_t { Full, Partial };

// What a consumer answers when polled for a request.
struct ConsumerDemand {
  // Bytes wanted now.
  uint32_t demand = 0;
  // Bits 0-15 the weight, bits 16-19 the priority level, bits 24-31 the
  // class; bits 20-23 are ignored. The throttle presets it to 0.
  uint32_t weightWord = 0;
  // The consumer's two group buckets, either may be null.
  GroupBucket* groupA = nullptr;
  GroupBucket* groupB = nullptr;
};

struct IConsumer : IObj {
  static constexpr InterfaceId kId = 0x684E4F1Au;

  // Answers of Demand.
  static constexpr uint32_t kDemandRequest = 0;  // `out` is filled in
  static constexpr uint32_t kDemandIdle = 2;     // nothing now, stay polled
  // Any other answer takes the consumer off the poll list.

  // Bits of Grant's answer.
  static constexpr uint32_t kGrantUnusedMask = 0x3FFFFFFFu;  // bytes not used
  static constexpr uint32_t kGrantPause = 1u << 30;  // blocked: pause 200 ms
  static constexpr uint32_t kGrantStay = 1u << 31;   // keep me registered

  // The consumer may move up to `allowance` bytes now. `now` is the tick's
  // millisecond time. Answers the unused bytes in bits 0-29, kGrantPause
  // and/or kGrantStay (either one re-registers the consumer). The throttle
  // holds itself during the call: the consumer may drop its references to
  // it from inside.
  virtual uint32_t Grant(IProducer* throttle, uint32_t allowance, uint32_t now, GrantShare share) = 0;
  // Polled once per tick while registered. Answers kDemandRequest with `out`
  // set, kDemandIdle, or anything else to leave the poll list.
  virtual uint32_t Demand(ConsumerDemand& out, uint32_t now) = 0;

 protected:
  ~IConsumer() = default;
};
static_assert(IConsumer::kId == HashName("IConsumer"));

}  // namespace bh
