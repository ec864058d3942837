#include "net/throttle/ThrottleRegistry.h"

#include <algorithm>
#include <cassert>

#include "core/app/Application.h"
#include "core/time/Clock.h"
#include "core/usage/UsageTag.h"
#include "net/NetworkLoop.h"
#include "net/throttle/Throttle.h"

namespace bh {

namespace {

// Usage accounting: the network category, bandwidth limiting.
constexpr uint32_t kUsageCategoryNetwork = 3;
constexpr uint32_t kUsageSubcategoryThrottles = 2;

}  // namespace

ThrottleRegistry& ThrottleRegistry::Get() {
  static ThrottleRegistry registry;
  return registry;
}

ThrottleRegistry::~ThrottleRegistry() {
  if (task_.IsQueued()) task_.GetOwner()->Cancel(&task_);
}

ThrottleRegistry::List& ThrottleRegistry::ListOf(ThrottleDirection direction) noexcept {
  return lists_[direction == ThrottleDirection::Incoming ? 0 : 1];
}

size_t ThrottleRegistry::Count(ThrottleDirection direction) const noexcept {
  return lists_[direction == ThrottleDirection::Incoming ? 0 : 1].throttles.size();
}

void ThrottleRegistry::Add(Throttle& throttle) {
  assert(OnNetworkMainThread());
  ListOf(throttle.GetDirection()).throttles.push_back(&throttle);
  throttle.SetListed(true);
  if (!task_.IsQueued()) {
    // The periodic queue of the loop that runs the network now; tests point
    // the network at a loop of their own.
    task_.SetOwner(&GetNetworkApplication().GetFastTickList());
    task_.Post();
  }
}

void ThrottleRegistry::Remove(Throttle& throttle) {
  assert(OnNetworkMainThread());
  List& list = ListOf(throttle.GetDirection());
  const auto it = std::find(list.throttles.begin(), list.throttles.end(), &throttle);
  if (it == list.throttles.end()) return;
  const size_t index = static_cast<size_t>(it - list.throttles.begin());
  list.throttles.erase(it);
  // The cursor names the next throttle to visit; erasing one before it
  // shifts that one down.
  if (index < list.cursor) --list.cursor;
  throttle.SetListed(false);
  if (lists_[0].throttles.empty() && lists_[1].throttles.empty() && task_.IsQueued())
    task_.GetOwner()->Cancel(&task_);
}

void ThrottleRegistry::TickList(List& list, uint32_t now) {
  list.cursor = 0;
  while (list.cursor < list.throttles.size()) {
    Throttle* throttle = list.throttles[list.cursor++];
    // Held for its own tick: a consumer that drops the last reference from
    // inside a grant leaves the throttle to die after the tick, not during.
    throttle->AddRef();
    throttle->Tick(now);
    throttle->Release();
  }
}

void ThrottleRegistry::TickAll(uint32_t now) {
  assert(OnNetworkMainThread());
  TickList(lists_[0], now);
  TickList(lists_[1], now);
}

void ThrottleRegistry::TickTask::Run() {
  ChargeUsageTag(kUsageCategoryNetwork, kUsageSubcategoryThrottles);
  Post();
  registry_.TickAll(static_cast<uint32_t>(MonotonicMilliseconds()));
}

}  // namespace bh
