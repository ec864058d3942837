#include "net/throttle/AdapterConsumer.h"

#include <algorithm>
#include <cassert>

#include "core/meter/TrafficMeter.h"
#include "net/NetValue.h"
#include "net/NetworkLoop.h"
#include "net/throttle/GroupBucket.h"
#include "net/NetIds.h"

namespace bh {

void* AdapterConsumer::Cast(InterfaceId id) {
  if (id == IConsumer::kId || id == IObj::kId) return static_cast<IConsumer*>(this);
  return nullptr;
}

uint32_t AdapterConsumer::Demand(ConsumerDemand& out, uint32_t now) {
  // Polls without a grant in between each add the whole time since the last
  // grant: the allowance is capped at one second's worth anyway.
  if (now != lastGrantTime_) {
    if (ownLimit_ != 0) {
      const uint64_t earned = std::max<uint64_t>(10, uint64_t(now - lastGrantTime_) * ownLimit_ / 1000);
      ownAllowance_ = uint32_t(std::min<uint64_t>(ownLimit_, uint64_t(ownAllowance_) + earned));
    } else {
      ownAllowance_ = kNoOwnLimit;
    }
  }
  uint32_t pending = 0;
  const uint32_t answer = owner_.ConsumerPending(*this, pending);
  if (answer != kDemandRequest) return answer;
  if (pending == 0) {
    out.demand = 1;
    out.weightWord = 1 | (priorityGroup_ << 16);
  } else {
    const uint32_t wanted = carry < pending ? pending - carry : 1;
    out.demand = std::min(wanted, ownAllowance_);
    out.weightWord = (std::max<uint32_t>(weight_ + weightBonus_, 2) & 0xFFFF) | (priorityGroup_ << 16);
  }
  out.groupA = first_;
  out.groupB = second_;
  return kDemandRequest;
}

uint32_t AdapterConsumer::Grant(IProducer* throttle, uint32_t allowance, uint32_t now, GrantShare share) {
  // Waiting during the call keeps the adapter from registering again while
  // its user moves data inside the grant.
  waiting_ = true;
  lastGrantTime_ = now;
  if (!owner_.ConsumerCanMove(*this)) {
    waitingSince_ = 0;
    waiting_ = false;
    return std::min(allowance, kGrantUnusedMask);
  }
  // The user may drop its references, or close, while data moves. The
  // throttle holds itself for the length of its tick.
  InterfacePtr<IObj> hold(owner_.ConsumerHolder());
  const GrantOutcome outcome = owner_.ConsumerGrant(*this, allowance, now);
  const uint32_t used = std::min(outcome.used, allowance);
  ownAllowance_ -= std::min(used, ownAllowance_);
  if (first_) first_->Consume(used);
  if (second_) second_->Consume(used);
  if (booking_ == MeterBooking::PerGrant) BookMeters(used);

  uint32_t result = std::min(outcome.returned, kGrantUnusedMask);
  // A consumer that left this throttle during the call (the adapter closed,
  // or took another throttle), or whose adapter ends with this call, must
  // not be put back on the poll list: the throttle would poll a consumer it
  // no longer knows, or one that is gone.
  const bool stays = throttle_.Get() == throttle && owner_.ConsumerOutlivesGrant();
  if (stays) {
    switch (outcome.after) {
      case AfterGrant::Wait:
        waiting_ = true;
        if (share == GrantShare::Full) {
          waitingSince_ = 0;
        } else if (waitingSince_ == 0) {
          waitingSince_ = now;
        }
        result |= kGrantStay;
        break;
      case AfterGrant::Blocked:
        waiting_ = true;
        waitingSince_ = 0;
        result |= kGrantPause;
        break;
      case AfterGrant::Stop:
        waiting_ = false;
        waitingSince_ = 0;
        break;
    }
  }
  hold = nullptr;  // may end the adapter and this consumer
  return result;
}

AdapterConsumer::Clearance AdapterConsumer::Ask() {
  assert(OnNetworkMainThread());
  if (!throttle_) return Clearance::Unlimited;
  if (waiting_) {
    again = true;
    return Clearance::Later;
  }
  if (throttle_->Register(this)) {
    waiting_ = true;
    return Clearance::Later;
  }
  return Clearance::Unlimited;
}

void AdapterConsumer::Reset() {
  assert(OnNetworkMainThread());
  if (throttle_) {
    InterfacePtr<IProducer> former = std::move(throttle_);
    throttle_ = nullptr;
    former->Unregister(this);
  }
  waiting_ = false;
  waitingSince_ = 0;
  grantLeft = 0;
  owner_.ConsumerRekick(*this);
}

void AdapterConsumer::ReplaceThrottle(InterfacePtr<IProducer> throttle) {
  Reset();
  throttle_ = std::move(throttle);
}

bool AdapterConsumer::IsThrottled() const {
  using ids::kMode;
  using ids::kRate;
  static_assert(kMode == HashName("mode") && kRate == HashName("rate"));
  if (!throttle_) return false;
  return ValueLow32(throttle_->GetProperty(Value(kMode))) != 0 &&
         ValueLow32(throttle_->GetProperty(Value(kRate))) != 0;
}

bool AdapterConsumer::IsLimited(uint32_t now) const noexcept {
  return waiting_ && waitingSince_ != 0 && lastGrantTime_ != 0 && now - lastGrantTime_ < kLimitedRecentGrantMs &&
         now - waitingSince_ > kLimitedWaitMs;
}

void AdapterConsumer::BookMeters(uint64_t bytes) const {
  for (TrafficMeter* meter : meters_) meter->AddBytes(bytes);
}

bool AdapterConsumer::CarrySmallGrant(uint32_t allowance, uint32_t waiting) noexcept {
  again = false;
  const uint32_t total = carry + allowance;
  if (total < waiting && total < kSmallGrant) {
    carry = total;
    grantLeft = 0;
    return true;
  }
  grantLeft = total;
  carry = 0;
  return false;
}

}  // namespace bh
