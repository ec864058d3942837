// The guard set: choosing, ageing and pruning guards, serving link requests,
// and guards that outlive a restart through their saved state.
#include "onion/link/GuardSet.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "core/registry/ClassRegistration.h"
#include "core/time/Clock.h"
#include "onion/OnionErrors.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/link/GuardLink.h"
#include "tests/net/NetTestSupport.h"
#include "tests/onion/support/CircuitTestSupport.h"
#include "tests/onion/support/LinkTestSupport.h"

namespace bh {
namespace {

constexpr uint64_t kDay = 86400;

class GuardSetTest : public test::NetLoopTest {
 protected:
  GuardSetTest() : tree_(std::make_unique<test::OnionTree>()) {}
  ~GuardSetTest() override {
    tree_.reset();
    Soon([this] { Soon([this] { Quit(); }); });
    RunLoop();
  }

  // A relay in a /20 of its own, on a port where nothing listens.
  static PropertyMap Candidate(int i) {
    PropertyMap relay;
    relay.SetById(dirkey::kIdHash, Value(std::string(20, char('a' + i))));
    relay.SetById(dirkey::kPubKey, Value(std::string(32, char('A' + i))));
    relay.SetById(dirkey::kLocation4, Value(ParseAddress("127." + std::to_string(i + 1) + ".16.1", closedPort_)));
    return relay;
  }
  IChildList* Links() { return CastTo<IChildList>(static_cast<IObj*>(tree_->Guards().Identity())); }
  IProp* Link(int index) { return CastTo<IProp>(Links()->GetChild(uint32_t(index))); }
  Value Get(int index, const char* key) { return Link(index)->Get(Value(HashName(key))); }
  // Adds a guard link as the set makes them, chosen `ago` seconds ago.
  void AddLink(int i, uint64_t ago) {
    PropertyMap properties = Candidate(i);
    properties.SetById(dirkey::kType, Value(kGuardLinkType));
    properties.SetById(BH_ID("created_time"), Value(static_cast<unsigned long long>(UnixTimeNow() - ago)));
    CreateObject(*ServiceRegistry::GetFactory(service::kTor), std::move(properties),
                 ConstructionStack{InterfacePtr<IObj>(tree_->Guards().Identity())});
  }
  void Pass() { tree_->Guards().GuardMaintenance(); }

  static inline const uint16_t closedPort_ = PackedPort(test::ClosedLoopbackPort());
  std::unique_ptr<test::OnionTree> tree_;
};

TEST_F(GuardSetTest, ChoosesThreeDistinctGuardsAndAgesThem) {
  // The directory keeps offering one relay: one guard, and the asking ends.
  tree_->Directory().guards = {Candidate(0)};
  Pass();
  EXPECT_EQ(Links()->Count(), 1);
  EXPECT_EQ(tree_->Directory().nextGuard, 13u);  // 1 chosen, 11 repeats allowed, the 12th ends it

  tree_->Directory().guards = {Candidate(0), Candidate(1), Candidate(2), Candidate(3)};
  tree_->Directory().nextGuard = 1;
  Pass();
  ASSERT_EQ(Links()->Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(Get(i, "running").IsTrue());
    EXPECT_EQ(Get(i, "created_time").ToUInt64Or(0), UnixTimeNow());
    EXPECT_EQ(Get(i, "type").AsUInt32(), kGuardLinkType);
  }

  // Five days is the limit: one second more makes a guard stale.
  Link(0)->Set(Value(BH_ID("created_time")), Value(static_cast<unsigned long long>(UnixTimeNow() - 5 * kDay)));
  Link(1)->Set(Value(BH_ID("created_time")), Value(static_cast<unsigned long long>(UnixTimeNow() - 5 * kDay - 1)));
  Pass();
  EXPECT_FALSE(Get(0, "stale").IsTrue());
  EXPECT_TRUE(Get(1, "stale").IsTrue());
  EXPECT_EQ(Get(1, "stale_time").ToUInt64Or(0), UnixTimeNow());
  EXPECT_EQ(Links()->Count(), 4);  // a new guard replaced it

  // A guard the directory no longer lists is stopped and stale.
  tree_->Directory().listsGuards = false;
  Pass();
  EXPECT_TRUE(Get(0, "stale").IsTrue());
}

// Six good guards: the four youngest stay; the two oldest turn stale without
// a stale time, so that the next pass removes them.
TEST_F(GuardSetTest, KeepsFourYoungestAndPrunesStaleGuards) {
  for (int i = 0; i < 6; ++i) AddLink(i, uint64_t(i) * 100);
  Pass();
  ASSERT_EQ(Links()->Count(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Get(i, "stale").IsTrue(), i >= 4) << i;
  EXPECT_TRUE(Get(5, "stale_time").IsEmpty());
  Pass();
  EXPECT_EQ(Links()->Count(), 4);

  // A stale link that still carries circuits keeps running and stays.
  Link(3)->Set(Value(BH_ID("running")), Value(int32_t{1}));
  Link(3)->Set(Value(BH_ID("stale")), Value(int32_t{1}));
  Link(3)->Set(Value(BH_ID("stale_time")), Value(0ull));
  CastTo<IChildList>(Links()->GetChild(3))->PushBack(test::MakeTestCircuit(0x80000001u));
  Pass();
  EXPECT_EQ(Links()->Count(), 4);
  EXPECT_TRUE(Get(3, "running").IsTrue());
  // Without circuits it stops, stale from now, and goes three days later.
  CastTo<IChildList>(Links()->GetChild(3))->TakeAll();
  Pass();
  EXPECT_EQ(Links()->Count(), 4);
  EXPECT_FALSE(Get(3, "running").IsTrue());
  EXPECT_EQ(Get(3, "stale_time").ToUInt64Or(0), UnixTimeNow());
  clock->AdvanceMilliseconds((3 * kDay + 1) * 1000);
  Pass();
  EXPECT_EQ(Links()->Count(), 3);
}

TEST_F(GuardSetTest, ServesRequestsWithOnlineLinksTheFilterAllows) {
  AddLink(0, 0);
  Link(0)->Set(Value(BH_ID("online")), Value(int32_t{1}));
  // Two circuits the requester's filter counts make the link unsuitable.
  for (uint32_t id : {0x80000001u, 0x80000002u})
    CastTo<IChildList>(Links()->GetChild(0))->PushBack(test::MakeTestCircuit(id));
  std::optional<std::pair<IObj*, NetErrorCode>> served;
  tree_->Guards().RequestLink(PropertyMap(), [](IObj*) { return true; }, nullptr,
                              [&](IObj* link, NetErrorCode code) { served.emplace(link, code); });
  Pass();
  EXPECT_FALSE(served);
  CastTo<IChildList>(Links()->GetChild(0))->RemoveRange(0, 1);
  Pass();
  ASSERT_TRUE(served);
  EXPECT_EQ(served->first, Links()->GetChild(0));
  EXPECT_EQ(served->second, 0u);
  EXPECT_EQ(tree_->Guards().PendingRequests(), 0u);

  // A link related to the requested endpoint is not offered either.
  served.reset();
  tree_->Guards().RequestLink(Candidate(0), nullptr, nullptr,
                              [&](IObj* link, NetErrorCode code) { served.emplace(link, code); });
  Pass();
  EXPECT_FALSE(served);

  // Without a suitable link the request fails after 40 s; a cancelled one is
  // never answered.
  bool cancelledAnswered = false;
  IGuardSet::Cancel cancel = tree_->Guards().RequestLink(Candidate(0), nullptr, nullptr,
                                                         [&](IObj*, NetErrorCode) { cancelledAnswered = true; });
  cancel();
  clock->AdvanceMilliseconds(GuardSet::kRequestTimeoutMs + 1);
  Pass();
  ASSERT_TRUE(served);
  EXPECT_EQ(served->first, nullptr);
  EXPECT_EQ(served->second, onionerr::kGuardWaitTimedOut);
  EXPECT_FALSE(cancelledAnswered);
  cancel();  // harmless after the end
}

// A request without an online link starts one, at most one every 3.2 s.
TEST_F(GuardSetTest, ARequestStartsALink) {
  tree_->Directory().guards = {Candidate(0), Candidate(1), Candidate(2)};
  bool answered = false;
  tree_->Guards().RequestLink(PropertyMap(), nullptr, nullptr, [&](IObj*, NetErrorCode) { answered = true; });
  Pass();
  int running = 0;
  for (int i = 0; i < Links()->Count(); ++i) running += Get(i, "running").IsTrue() ? 1 : 0;
  EXPECT_EQ(running, 1);
  EXPECT_FALSE(answered);
}

// The only running guard is the relay the circuit goes to: another guard is
// started for it (not the related one), and serves it once online.
TEST_F(GuardSetTest, ACircuitToTheRunningGuardStartsAnotherGuard) {
  AddLink(0, 0);
  AddLink(1, 0);
  Link(0)->Set(Value(BH_ID("running")), Value(int32_t{1}));
  Link(0)->Set(Value(BH_ID("online")), Value(int32_t{1}));
  std::optional<std::pair<IObj*, NetErrorCode>> served;
  tree_->Guards().RequestLink(Candidate(0), nullptr, nullptr,
                              [&](IObj* link, NetErrorCode code) { served.emplace(link, code); });
  Pass();
  EXPECT_FALSE(served);
  int other = -1;
  for (int i = 0; i < Links()->Count(); ++i)
    if (Get(i, "idhash").GetString() == std::string(20, 'b')) other = i;
  ASSERT_GE(other, 0);
  EXPECT_TRUE(Get(other, "running").IsTrue());
  Link(other)->Set(Value(BH_ID("online")), Value(int32_t{1}));
  Pass();
  ASSERT_TRUE(served);
  EXPECT_EQ(served->first, Links()->GetChild(uint32_t(other)));
  EXPECT_EQ(served->second, 0u);
}

// Two circuits of the requester's kind on the only online guard: the set
// first starts a free guard and waits for it while it starts; once none is
// left to start (the directory offers no other relay), the online guard
// serves rather than letting the request time out. A guard related to the
// endpoint never serves it.
TEST_F(GuardSetTest, AGuardCarryingEnoughServesOnceNoOtherCanBeHad) {
  AddLink(0, 0);
  AddLink(1, 0);
  tree_->Directory().guards = {Candidate(0)};
  Link(0)->Set(Value(BH_ID("running")), Value(int32_t{1}));
  Link(0)->Set(Value(BH_ID("online")), Value(int32_t{1}));
  for (uint32_t id : {0x80000001u, 0x80000002u})
    CastTo<IChildList>(Links()->GetChild(0))->PushBack(test::MakeTestCircuit(id));
  std::optional<std::pair<IObj*, NetErrorCode>> served;
  tree_->Guards().RequestLink(PropertyMap(), [](IObj*) { return true; }, nullptr,
                              [&](IObj* link, NetErrorCode code) { served.emplace(link, code); });
  Pass();
  EXPECT_FALSE(served);
  EXPECT_TRUE(Get(1, "running").IsTrue());
  // Still starting after the rescan time: it is waited for.
  clock->AdvanceMilliseconds(GuardSet::kRescanAfterMs + 1);
  Pass();
  EXPECT_FALSE(served);
  // It fails; the directory has nothing else.
  Link(1)->Set(Value(BH_ID("error")), Value(int32_t{10061}));
  Pass();
  ASSERT_TRUE(served);
  EXPECT_EQ(served->first, Links()->GetChild(0));
  EXPECT_EQ(served->second, 0u);
  EXPECT_EQ(Links()->Count(), 2);

  served.reset();
  tree_->Guards().RequestLink(Candidate(0), nullptr, nullptr,
                              [&](IObj* link, NetErrorCode code) { served.emplace(link, code); });
  clock->AdvanceMilliseconds(GuardSet::kRescanAfterMs + 1);
  Pass();
  EXPECT_FALSE(served);
  clock->AdvanceMilliseconds(GuardSet::kRequestTimeoutMs);
  Pass();
  ASSERT_TRUE(served);
  EXPECT_EQ(served->first, nullptr);
  EXPECT_EQ(served->second, onionerr::kGuardWaitTimedOut);
}

// The saved keys of the set and its links carry the guards over a restart:
// links restored from them are used again, and a stale one stays stale.
TEST_F(GuardSetTest, GuardsOutliveARestart) {
  tree_->Directory().guards = {Candidate(0), Candidate(1), Candidate(2), Candidate(3)};
  Pass();
  ASSERT_EQ(Links()->Count(), 3);
  Link(2)->Set(Value(BH_ID("error")), Value(int32_t{10061}));
  Pass();
  ASSERT_EQ(Links()->Count(), 4);
  EXPECT_EQ(tree_->Guards().Get(Value(BH_ID("saved_keys"))).GetUInt32List(), UInt32List{dirkey::kType});
  std::vector<PropertyMap> saved;
  for (int i = 0; i < Links()->Count(); ++i) {
    PropertyMap state;
    const Value keys = Link(i)->Get(Value(BH_ID("saved_keys")));
    for (uint32_t key : keys.GetUInt32List()) {
      const Value value = Link(i)->Get(Value(key));
      if (!value.IsEmpty()) state.SetById(key, value);
    }
    saved.push_back(std::move(state));
  }

  // A new run: the settings store makes the links again under a new set.
  tree_ = std::make_unique<test::OnionTree>();
  tree_->Directory().guards = {Candidate(5), Candidate(6), Candidate(7)};
  clock->AdvanceMilliseconds(60'000);
  for (const PropertyMap& state : saved)
    CreateObject(*ServiceRegistry::GetFactory(service::kTor), state,
                 ConstructionStack{InterfacePtr<IObj>(tree_->Guards().Identity())});
  Pass();
  ASSERT_EQ(Links()->Count(), 4);
  EXPECT_EQ(tree_->Directory().nextGuard, 0u);  // no new guard was needed
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Get(i, "idhash"), saved[size_t(i)].GetById(dirkey::kIdHash));
    EXPECT_EQ(Get(i, "created_time"), saved[size_t(i)].GetById(BH_ID("created_time")));
    EXPECT_EQ(Get(i, "stale").IsTrue(), i == 2);
  }
}

// Stopping the set destroys its links.
TEST_F(GuardSetTest, StoppingDestroysTheLinks) {
  tree_->Directory().guards = {Candidate(0), Candidate(1), Candidate(2)};
  Soon([&] {
    tree_->Start();
    Soon([&] { Quit(); });
  });
  RunLoop();
  ASSERT_EQ(Links()->Count(), 3);
  InterfacePtr<IObj> link(Links()->GetChild(0));
  CastTo<IProp>(static_cast<IObj*>(tree_->Guards().Identity()))->Set(Value(BH_ID("running")), Value());
  EXPECT_EQ(Links()->Count(), 0);
  EXPECT_FALSE(CastTo<IOwned>(link.Get())->GetOwner());
}

}  // namespace
}  // namespace bh
