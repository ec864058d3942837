// Timings of one throttle tick: every throttle ticks every 50 ms, polling,
// dividing and granting once per registered consumer.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/lifetime/RefCounted.h"
#include "net/throttle/GroupBucket.h"
#include "net/throttle/Throttle.h"

namespace {

class BusyConsumer final : public bh::IConsumer {
 public:
  void* Cast(bh::InterfaceId id) override {
    return id == bh::IConsumer::kId || id == bh::IObj::kId ? static_cast<bh::IConsumer*>(this) : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  uint32_t Demand(bh::ConsumerDemand& out, uint32_t) override {
    out = {demand, 100 | (4u << 16), group, nullptr};
    return kDemandRequest;
  }
  uint32_t Grant(bh::IProducer*, uint32_t, uint32_t, bh::GrantShare) override { return kGrantStay; }

  uint32_t demand = 16'384;
  bh::GroupBucket* group = nullptr;
};

void BM_ThrottleTick(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  bh::Uncounted<bh::Throttle> throttle(bh::ThrottleDirection::Outgoing);
  throttle.SetProperty(bh::Value(bh::Throttle::kModePropertyId), bh::Value(uint32_t{1}));
  throttle.SetProperty(bh::Value(bh::Throttle::kRatePropertyId), bh::Value(uint32_t{100'000'000}));
  std::vector<bh::GroupBucket> groups(8, bh::GroupBucket(1'000'000));
  std::vector<BusyConsumer> consumers(count);
  for (size_t i = 0; i < count; ++i) {
    consumers[i].demand = 1000 + static_cast<uint32_t>(i * 7919 % 100'000);
    if (i % 2) consumers[i].group = &groups[i % groups.size()];
    throttle.Register(&consumers[i]);
  }
  uint32_t now = 1000;
  for (auto _ : state) {
    now += 50;
    throttle.Tick(now);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ThrottleTick)->Arg(10)->Arg(1000)->Arg(10'000);

}  // namespace
