#include "net/throttle/ThrottleRegistry.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/time/Clock.h"
#include "net/throttle/Throttle.h"
#include "tests/net/NetTestSupport.h"
#include "tests/net/throttle/FakeConsumer.h"

namespace bh {
namespace {

using test::FakeConsumer;

IProducer* Producer(const InterfacePtr<IObj>& object) { return CastTo<IProducer>(object.Get()); }

void Limit(IProducer* throttle, uint32_t rate) {
  throttle->SetProperty(Value(Throttle::kModePropertyId), Value(uint32_t{1}));
  throttle->SetProperty(Value(Throttle::kRatePropertyId), Value(rate));
}

class ThrottleRegistryTest : public test::NetLoopTest {
 protected:
  ThrottleRegistry& registry = ThrottleRegistry::Get();
};

TEST_F(ThrottleRegistryTest, PairsAreListedAndTheTickRunsOnlyWhileAThrottleLives) {
  EXPECT_FALSE(registry.IsTickQueued());
  ObjectList pair = CreateThrottlePair();
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_EQ(static_cast<Throttle*>(Producer(pair[0]))->GetDirection(), ThrottleDirection::Incoming);
  EXPECT_EQ(static_cast<Throttle*>(Producer(pair[1]))->GetDirection(), ThrottleDirection::Outgoing);
  EXPECT_EQ(Producer(pair[0])->GetProperty(Value(Throttle::kModePropertyId)), Value(uint32_t{0}));
  EXPECT_EQ(registry.Count(ThrottleDirection::Incoming), 1u);
  EXPECT_EQ(registry.Count(ThrottleDirection::Outgoing), 1u);
  EXPECT_TRUE(registry.IsTickQueued());

  ObjectList second = CreateThrottlePair();
  EXPECT_EQ(registry.Count(ThrottleDirection::Incoming), 2u);
  pair.clear();  // held only by the list: they go now
  EXPECT_EQ(registry.Count(ThrottleDirection::Incoming), 1u);
  EXPECT_TRUE(registry.IsTickQueued());
  second.clear();
  EXPECT_EQ(registry.Count(ThrottleDirection::Outgoing), 0u);
  EXPECT_FALSE(registry.IsTickQueued());

  pair = CreateThrottlePair();
  EXPECT_TRUE(registry.IsTickQueued());
}

TEST_F(ThrottleRegistryTest, TheMainLoopTicksEveryThrottleEvery50Ms) {
  ObjectList pair = CreateThrottlePair();
  Limit(Producer(pair[1]), 1000);
  FakeConsumer consumer;
  ASSERT_TRUE(Producer(pair[1])->Register(&consumer));
  FakeConsumer unlimited;  // the incoming throttle does not limit
  EXPECT_FALSE(Producer(pair[0])->Register(&unlimited));

  // Time moves 50 ms per tick of the loop, as the tick timer would see it.
  test::CountingTask driver(&app.GetFastTickList());
  driver.SetOnRun([&] {
    if (consumer.offers.size() >= 6) return app.Quit(0);
    driver.Post();
    clock->AdvanceMilliseconds(Application::kFastTickMs);
  });
  Soon([&] {
    driver.Post();
    clock->AdvanceMilliseconds(Application::kFastTickMs);
  });
  RunLoop();

  ASSERT_GE(consumer.offers.size(), 6u);
  EXPECT_EQ(consumer.offers[0].allowance, 1000u);  // the first tick's whole second
  for (size_t i = 1; i < consumer.offers.size(); ++i) {
    EXPECT_EQ(consumer.offers[i].allowance, 50u) << i;
    EXPECT_EQ(consumer.offers[i].now - consumer.offers[i - 1].now, 50u) << i;
  }
  EXPECT_EQ(consumer.offers.back().now, static_cast<uint32_t>(MonotonicMilliseconds()));
  EXPECT_TRUE(unlimited.offers.empty());
  app.GetFastTickList().Cancel(&driver);
}

TEST_F(ThrottleRegistryTest, AThrottleDroppedDuringTheWalkIsSkippedSafely) {
  ObjectList first = CreateThrottlePair();
  ObjectList second = CreateThrottlePair();
  ObjectList third = CreateThrottlePair();
  for (ObjectList* pair : {&first, &second, &third})
    for (auto& throttle : *pair) Limit(Producer(throttle), 1000);

  // A consumer of the first incoming throttle drops the second pair and,
  // against the rules, the last reference to its own throttle.
  FakeConsumer dropper;
  dropper.rule = [&](FakeConsumer&, uint32_t) {
    second.clear();
    first[0] = nullptr;
    return 0u;
  };
  FakeConsumer inThird, outFirst;
  Producer(first[0])->Register(&dropper);
  Producer(third[0])->Register(&inThird);
  Producer(first[1])->Register(&outFirst);
  registry.TickAll(10'000);
  EXPECT_EQ(dropper.offers.size(), 1u);
  EXPECT_EQ(inThird.offers.size(), 1u);
  EXPECT_EQ(outFirst.offers.size(), 1u);
  EXPECT_EQ(registry.Count(ThrottleDirection::Incoming), 1u);
  EXPECT_EQ(registry.Count(ThrottleDirection::Outgoing), 2u);

  Producer(third[0])->Unregister(&inThird);
  Producer(first[1])->Unregister(&outFirst);
}

}  // namespace
}  // namespace bh
