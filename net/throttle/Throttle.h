#pragma once
// Throttle: the bandwidth limit of one direction (incoming or outgoing) for
// a set of connections. Every 50 ms its tick turns the elapsed time into a
// byte budget at its rate, polls the registered consumers for their demand,
// divides the budget over the requests (with the consumers' group buckets
// as further limits) and grants each consumer its allowance, in random
// order. Spending beyond the budget becomes debt taken off the next one.
// A throttle whose mode or rate is 0 does not limit: it takes no
// registrations and its budget is a fixed large amount.
//
// Throttles come in pairs (CreateThrottlePair); all of them are ticked by
// the ThrottleRegistry. Main thread only.
#include <cstdint>
#include <vector>

#include "core/collections/ObjectImplRoot.h"
#include "core/lifetime/InterfacePtr.h"
#include "core/object/DefaultFaces.h"
#include "core/object/HashName.h"
#include "core/object/IProp.h"
#include "core/object/ObjectImpl.h"
#include "net/throttle/IConsumer.h"
#include "net/throttle/IProducer.h"
#include "net/throttle/ThrottleShares.h"
#include "net/NetIds.h"

namespace bh {

enum class ThrottleDirection : uint8_t { Incoming = 0, Outgoing = 1 };

class Throttle : public ObjectImpl<ObjectImplRoot, IProducer, IProp, SetupDefaults> {
 public:
  static constexpr uint32_t kModePropertyId = BH_ID("mode");
  static constexpr uint32_t kRatePropertyId = BH_ID("rate");
  static constexpr uint32_t kClassWeightHookPropertyId = ids::kClassWeightHook;

  // The budget of a throttle that does not limit.
  static constexpr uint32_t kUnlimitedBudget = 100'000'001;
  // An active throttle ticks at most once per this many ms plus one.
  static constexpr uint32_t kMinTickGapMs = 30;
  static constexpr uint32_t kPauseMs = 200;
  // Even a request whose share came out as 0 is offered this much.
  static constexpr uint32_t kMinAllowance = 5;
  static constexpr uint32_t kMaxDemand = 1'000'000;

  // What a tick carries over; readable and settable for tests and
  // diagnostics.
  struct Ledger {
    uint32_t budget = 0;      // bytes available, at most the rate after a tick
    uint32_t debt = 0;        // spent beyond a budget, taken off at the next tick
    uint32_t credit = 0;      // refunded, paid back into the budget over ticks
    uint32_t lastTick = 0;    // ms time of the last tick that ran
    uint32_t pauseStart = 0;  // ms time a consumer asked for a pause
    bool ticked = false;      // a tick has run
    bool paused = false;      // pauseStart is in force
  };

  explicit Throttle(ThrottleDirection direction) noexcept : direction_(direction) {}
  ~Throttle();

  // IProducer
  bool Register(IConsumer* consumer) override;
  uint32_t Refund(uint32_t bytes) override;
  void Unregister(IConsumer* consumer) override;
  Value GetProperty(const Value& key) override;
  Value SetProperty(const Value& key, Value value) override;

  // IProp: the same properties; no enumeration.
  Value Get(const Value& key) override { return GetProperty(key); }
  const Value& GetRef(const Value& key) override;
  void ForEach(uint32_t, const Visitor&) override {}
  Value Set(const Value& key, Value value) override { return SetProperty(key, std::move(value)); }
  void OnChanged(const Value&, const Value&, const Value&) override {}

  // One tick at ms time `now`; run by the registry's tick task.
  void Tick(uint32_t now);
  // The collection step of a tick: polls the consumers and leaves the
  // requests with their grants in the queue.
  void CollectRequests(uint32_t now, uint32_t budget);

  ThrottleDirection GetDirection() const noexcept { return direction_; }
  uint32_t GetMode() const noexcept { return mode_; }
  uint32_t GetRate() const noexcept { return rate_; }
  bool IsLimiting() const noexcept { return mode_ != 0 && rate_ != 0; }
  const Ledger& GetLedger() const noexcept { return ledger_; }
  void SetLedger(const Ledger& ledger) noexcept { ledger_ = ledger; }
  const std::vector<IConsumer*>& GetPollList() const noexcept { return consumers_; }
  const ThrottleRequestQueue& GetRequests() const noexcept { return requests_; }

  // Whether the throttle is in the registry's lists; set by the registry.
  bool IsListed() const noexcept { return listed_; }
  void SetListed(bool listed) noexcept { listed_ = listed; }

 private:
  ThrottleRequest MakeRequest(IConsumer* consumer, const ConsumerDemand& demand) const;
  // One pass over the requests' first or second groups.
  void CapByGroups(uint32_t now, GroupBucket* ThrottleRequest::*group);

  const ThrottleDirection direction_;
  bool listed_ = false;
  uint32_t mode_ = 0;
  uint32_t rate_ = 0;
  ClassWeightHook hook_;
  Ledger ledger_;
  ThrottleRequestQueue requests_;
  // The poll list; not owned, duplicates possible.
  std::vector<IConsumer*> consumers_;
  // The poll list being walked by CollectRequests; Unregister clears its
  // entries so the walk skips them.
  std::vector<IConsumer*> polling_;
};

// A new pair of throttles, incoming first, outgoing second, each with mode
// and rate 0 and held only by the returned list. Starts the registry's tick.
ObjectList CreateThrottlePair();

}  // namespace bh
