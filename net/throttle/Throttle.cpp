#include "net/throttle/Throttle.h"

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "base/misc/Random.h"
#include "core/lifetime/RefCounted.h"
#include "core/object/PropertyMap.h"
#include "net/NetworkLoop.h"
#include "net/throttle/GroupBucket.h"
#include "net/throttle/ThrottleRegistry.h"

namespace bh {

namespace {

constexpr uint32_t kMinWeight = 2;
constexpr uint32_t kMaxWeight = 10'000;
constexpr uint32_t kLevelOfMissingGroup = 4;
constexpr uint32_t kTiersFromLevel = 6;
constexpr uint32_t kMaxTier = 12;

uint32_t Saturate(uint64_t n) noexcept { return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n); }

// The low 32 bits of any integer Value; 0 for anything else.
uint32_t LowWord(const Value& value) noexcept {
  switch (value.Type()) {
    case ValueType::UInt32: return value.AsUInt32();
    case ValueType::Int32: return static_cast<uint32_t>(value.AsInt32());
    case ValueType::UInt64: return static_cast<uint32_t>(value.AsUInt64());
    case ValueType::Int64: return static_cast<uint32_t>(value.AsInt64());
    default: return 0;
  }
}

}  // namespace

Throttle::~Throttle() {
  if (listed_) ThrottleRegistry::Get().Remove(*this);
}

bool Throttle::Register(IConsumer* consumer) {
  if (!IsLimiting()) return false;
  consumers_.push_back(consumer);
  return true;
}

uint32_t Throttle::Refund(uint32_t bytes) {
  ledger_.credit = Saturate(static_cast<uint64_t>(ledger_.credit) + bytes);
  return bytes;
}

void Throttle::Unregister(IConsumer* consumer) {
  std::erase(consumers_, consumer);
  // A poll in progress skips it; requests not yet granted are withdrawn.
  std::replace(polling_.begin(), polling_.end(), consumer, static_cast<IConsumer*>(nullptr));
  std::erase_if(requests_, [consumer](const ThrottleRequest& r) { return r.consumer == consumer; });
}

Value Throttle::GetProperty(const Value& key) {
  if (key == kModePropertyId) return Value(mode_);
  if (key == kRatePropertyId) return Value(rate_);
  if (key == kClassWeightHookPropertyId) return Value(ValueFunction(hook_));
  return Value();
}

Value Throttle::SetProperty(const Value& key, Value value) {
  if (key == kModePropertyId) return Value(std::exchange(mode_, LowWord(value)));
  if (key == kRatePropertyId) return Value(std::exchange(rate_, LowWord(value)));
  if (key == kClassWeightHookPropertyId) {
    ClassWeightHook previous = std::move(hook_);
    hook_ = value.Type() == ValueType::Function ? std::move(value.MutableFunction()) : ClassWeightHook();
    return Value(std::move(previous));
  }
  return Value();
}

const Value& Throttle::GetRef(const Value&) { return PropertyMap::EmptyValue(); }

void Throttle::Tick(uint32_t now) {
  assert(OnNetworkMainThread());
  const uint32_t elapsed = now - ledger_.lastTick;
  if (ledger_.ticked && elapsed <= kMinTickGapMs && IsLimiting()) return;
  // A consumer may drop the last reference from inside its grant (its
  // adapter closes): the throttle ends when the tick does, never inside its
  // own grant loop, and nothing is left waiting to release it.
  const InterfacePtr<IProducer> self(this);

  // All sums in 64 bits: a fast rate plus a carried budget and credit
  // overflows 32.
  uint64_t budget = ledger_.budget;
  if (!ledger_.ticked) {
    budget += rate_;
  } else {
    budget += static_cast<uint64_t>(rate_) * std::min<uint32_t>(elapsed, 1000) / 1000;
  }
  ledger_.ticked = true;
  ledger_.lastTick = now;
  if (ledger_.credit != 0) {
    const uint32_t pay = std::min(ledger_.credit, ledger_.credit / 3 + 10);
    ledger_.credit -= pay;
    budget += pay;
  }
  if (ledger_.debt != 0) {
    // Debt beyond three quarters of the budget is forgiven.
    budget -= std::min<uint64_t>(ledger_.debt, (budget * 3) >> 2);
    ledger_.debt = 0;
  }
  if (!IsLimiting()) budget = kUnlimitedBudget;
  if (ledger_.paused) {
    if (now - ledger_.pauseStart < kPauseMs) {
      ledger_.budget = 0;
      return;
    }
    ledger_.paused = false;
  }

  uint32_t spendable = Saturate(budget);
  if (!consumers_.empty()) {
    CollectRequests(now, spendable);
    if (!requests_.empty()) {
      std::shuffle(requests_.begin(), requests_.end(), SharedRandomEngine());
      uint64_t used = 0;
      while (!requests_.empty()) {
        // Off the queue before the call, so an Unregister from inside
        // finds only the requests still to come.
        const ThrottleRequest request = requests_.front();
        requests_.pop_front();
        const uint32_t allowance = std::max(request.grant, kMinAllowance);
        const uint32_t result = request.consumer->Grant(
            this, allowance, now, allowance < request.demand ? GrantShare::Partial : GrantShare::Full);
        if (result & IConsumer::kGrantPause) {
          ledger_.pauseStart = now;
          ledger_.paused = true;
        }
        if (result & (IConsumer::kGrantPause | IConsumer::kGrantStay)) consumers_.push_back(request.consumer);
        const uint32_t left = result & IConsumer::kGrantUnusedMask;
        if (left <= allowance) used += allowance - left;
      }
      if (used > spendable) {
        ledger_.debt = Saturate(ledger_.debt + (used - spendable));
        ledger_.budget = 0;
        return;
      }
      spendable -= static_cast<uint32_t>(used);
    }
  }
  // Never more than one second's worth into the next tick.
  ledger_.budget = std::min(spendable, rate_);
}

ThrottleRequest Throttle::MakeRequest(IConsumer* consumer, const ConsumerDemand& answer) const {
  ThrottleRequest request;
  request.consumer = consumer;
  request.demand = std::clamp<uint32_t>(answer.demand, 1, kMaxDemand);
  request.groupA = answer.groupA;
  request.groupB = answer.groupB;
  request.grant = ThrottleRequest::kNoCap;

  double w = std::clamp<uint32_t>(answer.weightWord & 0xFFFF, kMinWeight, kMaxWeight);
  uint32_t level = (answer.weightWord >> 16) & 0xF;
  for (const GroupBucket* group : {answer.groupA, answer.groupB}) {
    if (!group) {
      level += kLevelOfMissingGroup;
      continue;
    }
    const double percent = std::clamp<uint32_t>(group->WeightPercent(), kMinWeight, kMaxWeight);
    w = std::clamp(percent * w / 100.0, double(kMinWeight), double(kMaxWeight));
    level += group->Level() & 0xF;
  }
  request.weight = static_cast<double>(uint32_t{1} << (level % 32)) * w;
  const uint32_t tier = level <= kTiersFromLevel ? 0 : std::min(level - kTiersFromLevel, kMaxTier);
  request.key = tier | (((answer.weightWord >> 24) & 0xFF) << 8);
  return request;
}

void Throttle::CollectRequests(uint32_t now, uint32_t budget) {
  requests_.clear();
  // The walk goes over the old list; the new one gathers the consumers that
  // answered "stay" and any that register meanwhile.
  polling_.swap(consumers_);
  consumers_.clear();
  for (size_t i = 0; i < polling_.size(); ++i) {
    IConsumer* consumer = polling_[i];
    if (!consumer) continue;
    ConsumerDemand answer;
    const uint32_t code = consumer->Demand(answer, now);
    if (polling_[i] != consumer) continue;  // it unregistered meanwhile
    if (code == IConsumer::kDemandIdle) {
      consumers_.push_back(consumer);
    } else if (code == IConsumer::kDemandRequest) {
      requests_.push_back(MakeRequest(consumer, answer));
    }
  }
  polling_.clear();
  if (requests_.empty()) return;

  // The throttle's share caps each request, each group's tokens cap its
  // members, and the last division hands what capped requests cannot take
  // to the others.
  AllocateThrottleShares(requests_.begin(), requests_.end(), budget, hook_);
  CapByGroups(now, &ThrottleRequest::groupA);
  CapByGroups(now, &ThrottleRequest::groupB);
  AllocateThrottleShares(requests_.begin(), requests_.end(), budget, hook_);
}

void Throttle::CapByGroups(uint32_t now, GroupBucket* ThrottleRequest::*group) {
  const bool first = group == &ThrottleRequest::groupA;
  std::sort(requests_.begin(), requests_.end(), [group](const ThrottleRequest& a, const ThrottleRequest& b) {
    return reinterpret_cast<uintptr_t>(a.*group) < reinterpret_cast<uintptr_t>(b.*group);
  });
  auto run = requests_.begin();
  while (run != requests_.end()) {
    GroupBucket* bucket = (*run).*group;
    auto end = run;
    while (end != requests_.end() && (*end).*group == bucket) ++end;
    if (!bucket) {
      // Outside any first group nothing narrows the cap yet.
      if (first)
        for (auto it = run; it != end; ++it) it->grant = ThrottleRequest::kNoCap;
    } else if (const uint32_t tokens = bucket->Refill(now); tokens == GroupBucket::kUnlimited) {
      if (first)
        for (auto it = run; it != end; ++it) it->grant = ThrottleRequest::kNoCap;
    } else {
      AllocateThrottleShares(run, end, std::max(tokens, kMinAllowance), ClassWeightHook());
    }
    run = end;
  }
}

ObjectList CreateThrottlePair() {
  ObjectList pair;
  pair.reserve(2);
  for (ThrottleDirection direction : {ThrottleDirection::Incoming, ThrottleDirection::Outgoing}) {
    auto* throttle = new RefCounted<Throttle>(direction);
    pair.emplace_back(static_cast<IProducer*>(throttle));
    ThrottleRegistry::Get().Add(*throttle);
  }
  return pair;
}

}  // namespace bh
