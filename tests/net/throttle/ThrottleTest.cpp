#include "net/throttle/Throttle.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/lifetime/LiveObjectCount.h"
#include "core/lifetime/RefCounted.h"
#include "net/throttle/GroupBucket.h"
#include "tests/net/throttle/FakeConsumer.h"

namespace bh {
namespace {

using test::FakeConsumer;

constexpr uint32_t kNow = 100'000;

class ThrottleTest : public ::testing::Test {
 protected:
  void Limit(uint32_t rate, uint32_t mode = 1) {
    throttle.SetProperty(Value(Throttle::kModePropertyId), Value(mode));
    throttle.SetProperty(Value(Throttle::kRatePropertyId), Value(rate));
  }
  // The throttle as if it had ticked at `lastTick` and carried `budget`.
  void Carry(uint32_t budget, uint32_t lastTick, uint32_t debt = 0, uint32_t credit = 0) {
    Throttle::Ledger ledger;
    ledger.budget = budget;
    ledger.lastTick = lastTick;
    ledger.debt = debt;
    ledger.credit = credit;
    ledger.ticked = true;
    throttle.SetLedger(ledger);
  }
  std::vector<std::unique_ptr<FakeConsumer>> MakeConsumers(size_t count) {
    std::vector<std::unique_ptr<FakeConsumer>> consumers;
    for (size_t i = 0; i < count; ++i) {
      consumers.push_back(std::make_unique<FakeConsumer>());
      EXPECT_TRUE(throttle.Register(consumers.back().get()));
    }
    return consumers;
  }
  const Throttle::Ledger& Ledger() const { return throttle.GetLedger(); }

  Uncounted<Throttle> throttle{ThrottleDirection::Outgoing};
};

TEST_F(ThrottleTest, RegistersOnlyWhileModeAndRateAreSet) {
  struct Case {
    uint32_t mode, rate;
    bool limits;
  } const cases[] = {{0, 0, false}, {1, 0, false}, {0, 1000, false}, {1, 1000, true}};
  for (const Case& c : cases) {
    Uncounted<Throttle> t{ThrottleDirection::Incoming};
    t.SetProperty(Value(Throttle::kModePropertyId), Value(c.mode));
    t.SetProperty(Value(Throttle::kRatePropertyId), Value(c.rate));
    FakeConsumer consumer;
    EXPECT_EQ(t.Register(&consumer), c.limits) << c.mode << " " << c.rate;
    EXPECT_EQ(t.Register(&consumer), c.limits);
    EXPECT_EQ(t.GetPollList().size(), c.limits ? 2u : 0u);  // no duplicate check
    t.Unregister(&consumer);
    EXPECT_TRUE(t.GetPollList().empty());
  }
}

TEST_F(ThrottleTest, AnActiveThrottleTicksAtMostOncePer31Ms) {
  Limit(1000);
  throttle.Tick(kNow);
  EXPECT_EQ(Ledger().budget, 1000u);  // the first tick adds a whole second
  throttle.Tick(kNow + 30);
  EXPECT_EQ(Ledger().lastTick, kNow);
  throttle.Tick(kNow + 31);
  EXPECT_EQ(Ledger().lastTick, kNow + 31);

  // Off: no gate, and the large budget is kept to at most the rate.
  Limit(1'000'000, 0);
  throttle.Tick(kNow + 32);
  EXPECT_EQ(Ledger().lastTick, kNow + 32);
  EXPECT_EQ(Ledger().budget, 1'000'000u);
  Limit(0, 0);
  throttle.Tick(kNow + 33);
  EXPECT_EQ(Ledger().budget, 0u);
}

TEST_F(ThrottleTest, RefillCreditAndDebt) {
  struct Case {
    const char* name;
    uint32_t rate, budget, elapsed, debt, credit;
    uint32_t budgetAfter, creditAfter;
  } const cases[] = {
      {"50 ms at 1000/s", 1000, 0, 50, 0, 0, 50, 0},
      {"gap capped at one second", 1000, 0, 9000, 0, 0, 1000, 0},
      {"credit 30 pays 20", 1000, 0, 50, 0, 30, 70, 10},
      {"credit 12 pays all", 1000, 0, 50, 0, 12, 62, 0},
      {"carried budget stays within the rate", 1000, 990, 50, 0, 0, 1000, 0},
      {"debt 900 of 1000", 1000, 0, 1000, 900, 0, 250, 0},
      {"debt 100 of 1000", 1000, 0, 1000, 100, 0, 900, 0},
  };
  for (const Case& c : cases) {
    Limit(c.rate);
    Carry(c.budget, kNow - c.elapsed, c.debt, c.credit);
    throttle.Tick(kNow);
    EXPECT_EQ(Ledger().budget, c.budgetAfter) << c.name;
    EXPECT_EQ(Ledger().credit, c.creditAfter) << c.name;
    EXPECT_EQ(Ledger().debt, 0u) << c.name;
  }
  EXPECT_EQ(throttle.Refund(40), 40u);
  EXPECT_EQ(Ledger().credit, 40u);
}

TEST_F(ThrottleTest, DebtReducesWhatTheNextTickOffers) {
  Limit(1000);
  auto consumers = MakeConsumers(1);
  consumers[0]->rule = test::UseAllAndLeave;
  Carry(0, kNow - 1000, 900);
  throttle.Tick(kNow);
  ASSERT_EQ(consumers[0]->offers.size(), 1u);
  EXPECT_EQ(consumers[0]->offers[0].allowance, 250u);
  EXPECT_EQ(consumers[0]->offers[0].share, GrantShare::Partial);
  EXPECT_EQ(Ledger().budget, 0u);
  EXPECT_TRUE(throttle.GetPollList().empty());  // it asked to leave
}

TEST_F(ThrottleTest, EveryRequestIsOfferedAtLeastFiveAndOverspendingBecomesDebt) {
  Limit(1000);
  auto consumers = MakeConsumers(40);
  for (auto& c : consumers) c->rule = test::UseAllAndLeave;
  Carry(0, kNow - 100);  // 100 bytes to spend, 2 or 3 each
  throttle.Tick(kNow);
  for (auto& c : consumers) {
    ASSERT_EQ(c->offers.size(), 1u);
    EXPECT_EQ(c->offers[0].allowance, 5u);
  }
  EXPECT_EQ(Ledger().debt, 100u);
  EXPECT_EQ(Ledger().budget, 0u);

  // Unused bytes given back are not spent; a claim of more unused bytes than
  // were offered counts as nothing spent.
  Limit(1000);
  auto thrifty = MakeConsumers(2);
  thrifty[0]->rule = [](FakeConsumer&, uint32_t allowance) { return allowance - 10; };
  thrifty[1]->rule = [](FakeConsumer&, uint32_t allowance) { return allowance + 10; };
  thrifty[0]->answer.demand = thrifty[1]->answer.demand = 100;
  Carry(0, kNow - 1000);
  throttle.Tick(kNow);
  EXPECT_EQ(thrifty[0]->offers.at(0).allowance, 100u);
  EXPECT_EQ(Ledger().budget, 1000u - 10);
}

TEST_F(ThrottleTest, APauseRequestStopsGrantsFor200Ms) {
  Limit(1000);
  auto consumers = MakeConsumers(1);
  FakeConsumer& blocked = *consumers[0];
  blocked.rule = test::BlockedAndPause;
  throttle.Tick(kNow);
  EXPECT_EQ(blocked.polls, 1);
  EXPECT_EQ(throttle.GetPollList().size(), 1u);  // it stays registered
  for (uint32_t t : {50u, 100u, 199u}) {
    throttle.Tick(kNow + t);
    EXPECT_EQ(Ledger().budget, 0u) << t;
  }
  EXPECT_EQ(blocked.polls, 1);
  blocked.rule = nullptr;
  throttle.Tick(kNow + 249);
  EXPECT_EQ(blocked.polls, 2);
  ASSERT_EQ(blocked.offers.size(), 2u);
  EXPECT_EQ(blocked.offers[1].allowance, 50u);  // the paused time's refill is lost
}

TEST_F(ThrottleTest, PollAnswersDecideWhoStaysOnThePollList) {
  Limit(1000);
  auto consumers = MakeConsumers(4);
  consumers[0]->code = IConsumer::kDemandIdle;  // stays, no request
  consumers[1]->code = 7;                       // leaves
  consumers[2]->rule = test::UseAllAndLeave;    // requests, then leaves
  // consumers[3] requests and asks to stay
  consumers[2]->answer.demand = consumers[3]->answer.demand = 10;
  throttle.Tick(kNow);
  EXPECT_TRUE(consumers[0]->offers.empty());
  EXPECT_TRUE(consumers[1]->offers.empty());
  EXPECT_EQ(consumers[2]->offers.at(0).share, GrantShare::Full);
  EXPECT_EQ(consumers[3]->offers.at(0).allowance, 10u);
  EXPECT_EQ(consumers[3]->grantedBy, static_cast<IProducer*>(&throttle));
  EXPECT_EQ(throttle.GetPollList(), (std::vector<IConsumer*>{consumers[0].get(), consumers[3].get()}));
  throttle.Tick(kNow + 50);
  EXPECT_EQ(consumers[1]->polls, 1);
  EXPECT_EQ(consumers[2]->polls, 1);
  EXPECT_EQ(consumers[3]->polls, 2);
}

TEST_F(ThrottleTest, RequestsFromDemandAnswers) {
  GroupBucket half(0, 50, 4);
  GroupBucket levelZero(0, 100, 0);
  GroupBucket tiny(0, 1, 15);
  struct Case {
    const char* name;
    uint32_t demand, weightWord;
    GroupBucket *groupA, *groupB;
    uint32_t demandAfter;
    double weight;
    uint32_t key;
  } const cases[] = {
      {"weight word 0", 0, 0, nullptr, nullptr, 1, 512, 2},
      {"demand capped", 5'000'000, 100 | (4u << 16), nullptr, nullptr, 1'000'000, 4096 * 100, 6},
      {"percent 50 halves", 10, 100, &half, nullptr, 10, 256 * 50, 2},
      {"group level 0 lowers by 4", 10, 100, &levelZero, nullptr, 10, 16 * 100, 0},
      {"both groups", 10, 100, &half, &half, 10, 256 * 25, 2},
      {"weight clamped high", 10, 0xFFFF, nullptr, nullptr, 10, 256 * 10'000, 2},
      {"group percent clamped to 2", 10, 100, &tiny, nullptr, 10, 2.0 * (1u << 19), 12},
      {"class from the top byte", 10, (7u << 24) | 2, nullptr, nullptr, 10, 512, 0x702},
      {"bits 20-23 ignored", 10, 0x00F00000u | 2, nullptr, nullptr, 10, 512, 2},
      {"level 45 wraps to 13", 10, (15u << 16) | 2, &tiny, &tiny, 10, 2.0 * (1u << 13), 12},
  };
  Limit(1000);
  for (const Case& c : cases) {
    FakeConsumer consumer;
    consumer.answer = {c.demand, c.weightWord, c.groupA, c.groupB};
    throttle.Register(&consumer);
    throttle.CollectRequests(kNow, 1'000'000);
    ASSERT_EQ(throttle.GetRequests().size(), 1u) << c.name;
    const ThrottleRequest& r = throttle.GetRequests().front();
    EXPECT_EQ(r.demand, c.demandAfter) << c.name;
    EXPECT_DOUBLE_EQ(r.weight, c.weight) << c.name;
    EXPECT_EQ(r.key, c.key) << c.name;
    EXPECT_EQ(r.groupA, c.groupA) << c.name;
    throttle.Unregister(&consumer);
    EXPECT_TRUE(throttle.GetRequests().empty());
  }
}

TEST_F(ThrottleTest, GroupTokensCapTheirMembersAndTheRestFlowsToOthers) {
  Limit(100'000);
  GroupBucket group(1000);  // a full second's tokens at its first refill
  GroupBucket unlimited;
  auto consumers = MakeConsumers(3);
  consumers[0]->answer.groupA = consumers[1]->answer.groupA = &group;
  consumers[2]->answer.groupB = &unlimited;
  throttle.Tick(kNow);
  EXPECT_EQ(consumers[0]->offers.at(0).allowance, 500u);
  EXPECT_EQ(consumers[1]->offers.at(0).allowance, 500u);
  EXPECT_EQ(consumers[2]->offers.at(0).allowance, 99'000u);
  EXPECT_EQ(consumers[0]->offers.at(0).share, GrantShare::Partial);
  EXPECT_EQ(group.Tokens(), 1000u);  // consumers book against groups, not the throttle
  EXPECT_EQ(Ledger().budget, 0u);
}

TEST_F(ThrottleTest, SwitchedOffItGrantsFromTheLargeBudgetUntilConsumersLeave) {
  Limit(1000);
  auto consumers = MakeConsumers(2);
  consumers[1]->rule = test::UseAllAndLeave;
  Limit(1000, 0);
  throttle.Tick(kNow);
  EXPECT_EQ(consumers[0]->offers.at(0).allowance, 1'000'000u);
  EXPECT_EQ(consumers[1]->offers.at(0).share, GrantShare::Full);
  EXPECT_EQ(throttle.GetPollList().size(), 1u);
  EXPECT_FALSE(throttle.Register(consumers[1].get()));
}

TEST_F(ThrottleTest, UnregisterFromInsideACallbackWithdrawsWhatIsStillToCome) {
  Limit(1000);
  auto consumers = MakeConsumers(2);
  FakeConsumer& a = *consumers[0];
  FakeConsumer& b = *consumers[1];
  // Whichever is granted first withdraws the other's request.
  a.rule = [&](FakeConsumer&, uint32_t) { throttle.Unregister(&b); return 0u; };
  b.rule = [&](FakeConsumer&, uint32_t) { throttle.Unregister(&a); return 0u; };
  throttle.Tick(kNow);
  EXPECT_EQ(a.offers.size() + b.offers.size(), 1u);

  // During the poll: a withdraws b before b is asked.
  ASSERT_TRUE(throttle.Register(&a) && throttle.Register(&b));
  a.rule = b.rule = nullptr;
  a.onDemand = [&](FakeConsumer&) { throttle.Unregister(&b); };
  const int bPolls = b.polls;
  throttle.Tick(kNow + 50);
  EXPECT_EQ(b.polls, bPolls);
  EXPECT_EQ(throttle.GetPollList(), (std::vector<IConsumer*>{&a}));

  // A consumer that registers again while polled is kept.
  a.onDemand = [&](FakeConsumer& self) { throttle.Register(&self); };
  a.code = 9;
  throttle.Tick(kNow + 100);
  EXPECT_EQ(throttle.GetPollList(), (std::vector<IConsumer*>{&a}));
}

// Ticked on its own, not by the registry: the tick itself keeps the throttle
// alive past a grant that drops its last reference, and ends it after.
TEST_F(ThrottleTest, AConsumerMayDropTheLastReferenceInsideItsGrant) {
  auto* made = new RefCounted<Throttle>(ThrottleDirection::Incoming);
  InterfacePtr<IProducer> owner(static_cast<IProducer*>(made));
  made->SetProperty(Value(Throttle::kModePropertyId), Value(1u));
  made->SetProperty(Value(Throttle::kRatePropertyId), Value(1000u));
  FakeConsumer first, second;
  ASSERT_TRUE(made->Register(&first) && made->Register(&second));
  first.rule = second.rule = [&](FakeConsumer&, uint32_t) {
    owner = nullptr;
    return 0u;
  };
  const uint64_t live = GetLiveObjectCount();
  made->Tick(kNow);
  EXPECT_EQ(first.offers.size() + second.offers.size(), 2u);
  EXPECT_EQ(GetLiveObjectCount(), live - 1);
}

TEST_F(ThrottleTest, FastRatesDoNotOverflowOrLoseBudget) {
  // Above 2^30 bytes a second: the carried budget is the whole second.
  Limit(2'000'000'000u);
  throttle.Tick(kNow);
  EXPECT_EQ(Ledger().budget, 2'000'000'000u);

  // Budget, refill and credit together pass 2^32: saturated, then capped.
  Limit(3'000'000'000u);
  Carry(3'000'000'000u, kNow - 1000, 0, UINT32_MAX);
  auto consumers = MakeConsumers(3);
  throttle.Tick(kNow + 50);
  EXPECT_EQ(Ledger().budget, 3'000'000'000u);
  for (auto& c : consumers) {
    EXPECT_EQ(c->offers.at(0).allowance, 1'000'000u);
    EXPECT_EQ(c->offers.at(0).share, GrantShare::Full);
  }

  // Three quarters of a 4 GB budget is computed in 64 bits.
  Limit(4'000'000'000u);
  Carry(0, kNow - 1000, 4'000'000'000u);
  throttle.Tick(kNow + 100);
  EXPECT_EQ(Ledger().budget, 1'000'000'000u - 3'000'000);
}

TEST_F(ThrottleTest, Properties) {
  IProp& prop = *CastTo<IProp>(static_cast<IProducer*>(&throttle));
  EXPECT_EQ(prop.Set(Value(Throttle::kModePropertyId), Value(int64_t{0x1'0000'0005})), Value(uint32_t{0}));
  EXPECT_EQ(throttle.GetMode(), 5u);
  EXPECT_EQ(prop.Set(Value(Throttle::kRatePropertyId), Value(int32_t{-1})).Type(), ValueType::UInt32);
  EXPECT_EQ(throttle.GetRate(), UINT32_MAX);
  EXPECT_EQ(prop.Set(Value(Throttle::kRatePropertyId), Value("fast")), Value(UINT32_MAX));
  EXPECT_EQ(prop.Get(Value(Throttle::kRatePropertyId)), Value(uint32_t{0}));
  EXPECT_EQ(prop.Get(Value(Throttle::kModePropertyId)).Type(), ValueType::UInt32);

  int calls = 0;
  const Value none = prop.Set(Value(Throttle::kClassWeightHookPropertyId), Value(ValueFunction([&](Value v) {
                                ++calls;
                                return v;
                              })));
  EXPECT_EQ(none.Type(), ValueType::Function);
  EXPECT_FALSE(none.GetFunction());
  const Value copy = prop.Get(Value(Throttle::kClassWeightHookPropertyId));
  ASSERT_TRUE(copy.GetFunction());
  copy.GetFunction()(Value());
  EXPECT_EQ(calls, 1);
  const Value previous = prop.Set(Value(Throttle::kClassWeightHookPropertyId), Value(uint32_t{1}));
  EXPECT_TRUE(previous.GetFunction());
  EXPECT_FALSE(prop.Get(Value(Throttle::kClassWeightHookPropertyId)).GetFunction());

  EXPECT_TRUE(prop.Get(Value(BH_ID("other"))).IsEmpty());
  EXPECT_TRUE(prop.Set(Value(BH_ID("other")), Value(uint32_t{1})).IsEmpty());
  EXPECT_TRUE(prop.GetRef(Value(Throttle::kModePropertyId)).IsEmpty());
  EXPECT_NE(throttle.Cast(ISetup::kId), nullptr);
  EXPECT_NE(throttle.Cast(IObj::kId), nullptr);
  EXPECT_EQ(throttle.Cast(IConsumer::kId), nullptr);
}

}  // namespace
}  // namespace bh
