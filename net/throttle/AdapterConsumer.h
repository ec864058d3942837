#pragma once
// One direction of a throttled adapter as its throttle sees it. The consumer
// lives inside its adapter: it registers with its throttle when the adapter
// wants to move data and holds no allowance, states its demand when polled,
// lets the adapter move data inside the grant call, and books what moved
// against its own rate limit and its two group buckets. Main thread only.
//
// The consumer keeps the state that every adapter shares; what is pending
// and how data moves are the adapter's, reached through Owner.
#include <cstdint>
#include <vector>

#include "core/lifetime/InterfacePtr.h"
#include "net/throttle/IConsumer.h"
#include "net/throttle/IProducer.h"

namespace bh {

class GroupBucket;
class TrafficMeter;

class AdapterConsumer final : public IConsumer {
 public:
  static constexpr uint32_t kDefaultWeight = 100;
  static constexpr uint32_t kDefaultPriorityGroup = 4;
  static constexpr uint32_t kNoOwnLimit = 0xFFFFFFFFu;
  // A grant that moves fewer bytes than this while more wait is carried.
  static constexpr uint32_t kSmallGrant = 500;
  // The limited indicator: granted within this time...
  static constexpr uint32_t kLimitedRecentGrantMs = 200;
  // ...and kept waiting since a short grant for longer than this.
  static constexpr uint32_t kLimitedWaitMs = 1200;

  // Whether the consumer goes on waiting after a grant.
  enum class AfterGrant : uint8_t {
    Stop,     // done; not registered any more
    Wait,     // stays registered for the next tick
    Blocked,  // the socket takes nothing: the throttle pauses, then polls again
  };

  // What the adapter's own rule did with one grant.
  struct GrantOutcome {
    uint32_t used = 0;      // bytes charged (at most the allowance)
    uint32_t returned = 0;  // bytes handed back to the throttle
    AfterGrant after = AfterGrant::Stop;
  };

  // Answer of Ask: whether data may move now.
  enum class Clearance : uint8_t {
    Unlimited,  // no throttle, or one that does not limit now
    Later,      // wait for a grant
  };

  // What meters a consumer feeds inside the grant frame.
  enum class MeterBooking : uint8_t {
    WhenMoved,  // the adapter books its meters as bytes move
    PerGrant,   // the frame books the bytes used of each grant
  };

  class Owner {
   public:
    // The pending amount for the demand report; answers kDemandRequest, or
    // kDemandIdle to stay registered without a request this tick.
    virtual uint32_t ConsumerPending(AdapterConsumer& consumer, uint32_t& pending) = 0;
    // Whether the adapter has a user and its inner socket.
    virtual bool ConsumerCanMove(AdapterConsumer& consumer) = 0;
    // Moves data for the grant (inside the frame).
    virtual GrantOutcome ConsumerGrant(AdapterConsumer& consumer, uint32_t allowance, uint32_t now) = 0;
    // After a reset: data that waited for a grant should move again.
    virtual void ConsumerRekick(AdapterConsumer& consumer) = 0;
    // False when the reference the grant frame holds is the adapter's last:
    // the adapter goes away when the frame ends and must not stay polled.
    virtual bool ConsumerOutlivesGrant() = 0;
    // The adapter's identity, held during a grant.
    virtual IObj* ConsumerHolder() = 0;

   protected:
    ~Owner() = default;
  };

  AdapterConsumer(Owner& owner, MeterBooking booking) noexcept : owner_(owner), booking_(booking) {}
  AdapterConsumer(const AdapterConsumer&) = delete;
  AdapterConsumer& operator=(const AdapterConsumer&) = delete;
  ~AdapterConsumer() = default;

  // IObj: the consumer lives inside its adapter and counts nothing.
  void* Cast(InterfaceId id) override;
  void AddRef() override {}
  void Release() override {}

  // IConsumer
  uint32_t Grant(IProducer* throttle, uint32_t allowance, uint32_t now, GrantShare share) override;
  uint32_t Demand(ConsumerDemand& out, uint32_t now) override;

  // Before moving data without a grant: Unlimited when it may move at once,
  // Later when the consumer waits (or now registers) for a grant.
  Clearance Ask();
  // Leaves the throttle (if any) and forgets every wait, then lets the
  // adapter re-kick the direction.
  void Reset();
  // Reset, then take `throttle` (null: none).
  void ReplaceThrottle(InterfacePtr<IProducer> throttle);
  // 1 while the consumer has been kept waiting a while; see the constants.
  bool IsLimited(uint32_t now) const noexcept;
  // Adds `bytes` to every meter, in order.
  void BookMeters(uint64_t bytes) const;

  IProducer* Throttle() const noexcept { return throttle_.Get(); }
  // Whether the consumer has a throttle that limits now (its mode and rate
  // both set); a throttle that does not limit grants nothing.
  bool IsThrottled() const;
  bool IsWaiting() const noexcept { return waiting_; }
  void SetWaiting(bool waiting) noexcept { waiting_ = waiting; }
  uint32_t LastGrantTime() const noexcept { return lastGrantTime_; }
  uint32_t WaitingSince() const noexcept { return waitingSince_; }

  uint32_t OwnLimit() const noexcept { return ownLimit_; }
  void SetOwnLimit(uint32_t bytesPerSecond) noexcept { ownLimit_ = bytesPerSecond; }
  uint32_t OwnAllowance() const noexcept { return ownAllowance_; }
  uint32_t Weight() const noexcept { return weight_; }
  void SetWeight(uint32_t weight) noexcept { weight_ = weight; }
  // Added to the weight in the demand report (the budgeted consumer's
  // preference over bulk traffic).
  void SetWeightBonus(uint32_t bonus) noexcept { weightBonus_ = bonus; }
  uint32_t PriorityGroup() const noexcept { return priorityGroup_; }
  void SetPriorityGroup(uint32_t group) noexcept { priorityGroup_ = group; }

  GroupBucket* FirstBucket() const noexcept { return first_; }
  GroupBucket* SecondBucket() const noexcept { return second_; }
  void SetBuckets(GroupBucket* first, GroupBucket* second) noexcept {
    first_ = first;
    second_ = second;
  }
  const std::vector<TrafficMeter*>& Meters() const noexcept { return meters_; }
  void SetMeters(std::vector<TrafficMeter*> meters) { meters_ = std::move(meters); }

  // Bytes granted earlier and not moved yet.
  uint32_t carry = 0;
  // Stream adapter: it wanted to move data while waiting.
  bool again = false;
  // Stream adapter: bytes of the current grant that may still move.
  uint32_t grantLeft = 0;

  // Stream adapter, at the start of a grant of `allowance` bytes while
  // `waiting` bytes wait: a grant that with the carry stays small while more
  // waits is saved up rather than moved in crumbs (true: the allowance counts
  // as used, nothing moves); otherwise the carry joins grantLeft (false).
  bool CarrySmallGrant(uint32_t allowance, uint32_t waiting) noexcept;

 private:
  Owner& owner_;
  const MeterBooking booking_;
  uint32_t lastGrantTime_ = 0;
  uint32_t ownLimit_ = 0;
  uint32_t ownAllowance_ = kNoOwnLimit;
  GroupBucket* first_ = nullptr;
  GroupBucket* second_ = nullptr;
  bool waiting_ = false;
  uint32_t weight_ = kDefaultWeight;
  uint32_t weightBonus_ = 0;
  uint32_t priorityGroup_ = kDefaultPriorityGroup;
  uint32_t waitingSince_ = 0;
  std::vector<TrafficMeter*> meters_;
  InterfacePtr<IProducer> throttle_;
};

}  // namespace bh
