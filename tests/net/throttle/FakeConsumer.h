#pragma once
// A bandwidth consumer for throttle tests: it answers polls with a set
// demand and grants with a set rule, and logs what it was offered.
#include <cstdint>
#include <functional>
#include <vector>

#include "net/throttle/IConsumer.h"
#include "net/throttle/IProducer.h"

namespace bh::test {

class FakeConsumer final : public IConsumer {
 public:
  struct Offer {
    uint32_t allowance;
    uint32_t now;
    GrantShare share;
  };
  // Decides the answer to a grant; the default uses the whole allowance and
  // asks to stay registered.
  using GrantRule = std::function<uint32_t(FakeConsumer&, uint32_t allowance)>;

  void* Cast(InterfaceId id) override {
    return id == IConsumer::kId || id == IObj::kId ? static_cast<IConsumer*>(this) : nullptr;
  }
  void AddRef() override {}
  void Release() override {}

  uint32_t Demand(ConsumerDemand& out, uint32_t now) override {
    ++polls;
    lastPoll = now;
    if (onDemand) onDemand(*this);
    if (code != kDemandRequest) return code;
    out = answer;
    return code;
  }

  uint32_t Grant(IProducer* throttle, uint32_t allowance, uint32_t now, GrantShare share) override {
    grantedBy = throttle;
    offers.push_back({allowance, now, share});
    return rule ? rule(*this, allowance) : kGrantStay;
  }

  uint32_t TotalOffered() const {
    uint32_t sum = 0;
    for (const Offer& offer : offers) sum += offer.allowance;
    return sum;
  }

  uint32_t code = kDemandRequest;
  ConsumerDemand answer{1'000'000, 100 | (4u << 16), nullptr, nullptr};
  GrantRule rule;
  std::function<void(FakeConsumer&)> onDemand;
  int polls = 0;
  uint32_t lastPoll = 0;
  IProducer* grantedBy = nullptr;
  std::vector<Offer> offers;
};

// Grant rules.
inline uint32_t UseAllAndLeave(FakeConsumer&, uint32_t) { return 0; }
inline uint32_t UseNothingAndLeave(FakeConsumer&, uint32_t allowance) { return allowance; }
inline uint32_t BlockedAndPause(FakeConsumer&, uint32_t allowance) {
  return allowance | IConsumer::kGrantPause;
}

}  // namespace bh::test
