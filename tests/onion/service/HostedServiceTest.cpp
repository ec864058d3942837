// The objects of a hosted service: its children and their order, ports
// handed over once the service is reachable and not shared, a service that
// no site uses going away, introductions (replays, rate limit) becoming
// rendezvous objects, and a client's BEGIN answered CONNECTED only when the
// site took the stream.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/IProp.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "crypto/curve25519/Ed25519Keys.h"
#include "net/socket/IListeningSocket.h"
#include "onion/client/HsIntroduction.h"
#include "onion/client/HsNtor.h"
#include "onion/client/OnionAddress.h"
#include "onion/directory/BlindedKeys.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/link/Cells.h"
#include "onion/service/HostedService.h"
#include "onion/service/HsDirPublishers.h"
#include "onion/service/IntroPoints.h"
#include "onion/service/ServicePorts.h"
#include "onion/service/ServiceRendezvous.h"
#include "tests/core/LoopFixture.h"
#include "tests/net/NetTestSupport.h"
#include "tests/onion/support/FakeCircuit.h"

namespace bh {
namespace {

class HsTestSite final : public IListeningSocketUser {
 public:
  void* Cast(InterfaceId id) override {
    if (id == IObj::kId || id == ISocketUser::kId || id == IListeningSocketUser::kId) return this;
    return nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnAccepted(InterfacePtr<ISocket> connection) override {
    ++accepted;
    if (take) {
      kept = connection;
      connection->SetUser(&streamUser);
    }
  }
  void OnClosed(NetErrorCode code) override { closedWith.push_back(code); }

  struct StreamUser final : IStrmSocketUser {
    void* Cast(InterfaceId id) override {
      if (id == IObj::kId || id == ISocketUser::kId || id == IStrmSocketUser::kId) return this;
      return nullptr;
    }
    void AddRef() override {}
    void Release() override {}
    void OnReceived(std::string&&) override {}
    void OnWritable() override {}
    uint32_t PendingOutputBytes() override { return 0; }
    void OnClosed(NetErrorCode) override {}
  } streamUser;
  bool take = true;
  int accepted = 0;
  std::vector<NetErrorCode> closedWith;
  InterfacePtr<ISocket> kept;
};

PropertyMap HsTestRelay(char fill) {
  PropertyMap relay;
  relay.SetById(dirkey::kLocation4, Value(std::string("\x7f\x04\x10\x01\x1f\x90", 6)));
  relay.SetById(dirkey::kIdHash, Value(std::string(20, fill)));
  relay.SetById(dirkey::kPubKey, Value(std::string(32, static_cast<char>(fill + 1))));
  return relay;
}

class HostedServiceTest : public test::NetLoopTest {
 protected:
  void SetUp() override {
    secret_ = GenerateEd25519SecretScalar();
    PropertyMap list;
    list.SetById(dirkey::kType, Value(kHostedServiceListType));
    list_ = CreateObject(*ServiceRegistry::GetFactory(service::kTor), std::move(list), ConstructionStack{});
    PropertyMap properties;
    properties.SetById(dirkey::kType, Value(kHostedServiceType));
    properties.SetById(BH_ID("privkey"), Value(secret_));
    properties.SetById(BH_ID("pubkey"), Value(Ed25519PublicKey(secret_)));
    service_ = CreateObject(*ServiceRegistry::GetFactory(service::kTor), std::move(properties),
                            ConstructionStack{list_});
  }
  void TearDown() override {
    site_.kept = nullptr;
    if (listener_) listener_->Close();
    listener_ = nullptr;
    CastTo<ISetup>(list_.Get())->Destroy(PropertyMap());
    service_ = nullptr;
    list_ = nullptr;
    Drain();  // tasks the service posted hold it
  }
  Value AddClient(uint32_t port, std::vector<Value>* outcomes, std::vector<Value>* progress = nullptr) {
    PropertyMap client;
    client.SetById(BH_ID("port"), Value(port));
    client.SetById(BH_ID("on_connect"), Value(ValueFunction([outcomes](Value v) {
                     outcomes->push_back(v);
                     return Value();
                   })));
    if (progress != nullptr) {
      client.SetById(BH_ID("on_progress"), Value(ValueFunction([progress](Value v) {
                       progress->push_back(v);
                       return Value();
                     })));
    }
    return CastTo<IMsg>(service_.Get())->Handle(Value(kAddClientMessage), Value(std::move(client)));
  }
  void Drain() {
    Soon([this] { Soon([this] { Quit(); }); });
    RunLoop();
  }
  // Moves the clock on in 50 ms steps and runs the loop until `done` holds
  // or `limitMs` have passed.
  void RunFor(uint32_t limitMs, const std::function<bool()>& done = [] { return false; }) {
    uint32_t left = limitMs / 50;
    std::function<void()> step = [&] {
      if (done() || left-- == 0) return Quit();
      clock->AdvanceMilliseconds(50);
      Soon(step);
    };
    Soon(step);
    RunLoop();
  }
  IObj* Child(uint32_t type) { return static_cast<HostedService*>(CastTo<IMsg>(service_.Get()))->Child(type); }
  size_t Count(IObj* object) { return CastTo<IChildList>(object)->Data().size(); }
  void SetStatus(uint32_t status) { CastTo<IProp>(service_.Get())->Set(Value(BH_ID("status")), Value(status)); }
  // A rendezvous object that is not running, for BEGINs given by hand.
  ServiceRendezvous* MakeRendezvous() {
    PropertyMap properties;
    properties.SetById(dirkey::kType, Value(hosttype::kRend));
    rend_ = CreateObject(*ServiceRegistry::GetFactory(service::kTor), std::move(properties),
                         ConstructionStack{InterfacePtr<IObj>(Child(hosttype::kRends))});
    return static_cast<ServiceRendezvous*>(CastTo<IMsg>(rend_.Get()));
  }
  // Registers port 80 and hands its listener to the site.
  void PublishPort80() {
    std::vector<Value> outcomes;
    AddClient(80, &outcomes);
    SetStatus(190);
    RunFor(1000, [&] { return !outcomes.empty(); });
    ASSERT_EQ(outcomes.size(), 1u);
    listener_ = InterfacePtr<IListeningSocket>(CastTo<IListeningSocket>(outcomes[0].AsObj()));
    ASSERT_TRUE(listener_);
    listener_->SetUser(&site_);
  }

  std::string secret_;
  InterfacePtr<IObj> list_;
  InterfacePtr<IObj> service_;
  InterfacePtr<IObj> rend_;
  InterfacePtr<IListeningSocket> listener_;
  HsTestSite site_;
};

TEST_F(HostedServiceTest, ChildrenInTheirOrderAndTheServicesName) {
  std::vector<uint32_t> types;
  for (const auto& child : CastTo<IChildList>(service_.Get())->Data())
    types.push_back(CastTo<IProp>(child.Get())->Get(Value(dirkey::kType)).AsUInt32());
  EXPECT_EQ(types, (std::vector<uint32_t>{hosttype::kIntroPoints, hosttype::kRends, hosttype::kPorts,
                                          hosttype::kHsDirs}));
  const std::string name = CastTo<IProp>(service_.Get())->Get(Value(dirkey::kDName)).GetString();
  EXPECT_EQ(name.size(), 52u);
  // The key's own bits: the address's first 51 characters, then the last
  // four bits of the key.
  EXPECT_EQ(name.substr(0, 51), OnionLabelFromKey(Ed25519PublicKey(secret_)).substr(0, 51));
  EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz234567"), std::string::npos);
  EXPECT_EQ(CastTo<IProp>(Child(hosttype::kPorts))->Get(Value(dirkey::kDName)), Value("Ports"));
  EXPECT_EQ(CastTo<IProp>(list_.Get())->Get(Value(dirkey::kDName)), Value("Services"));
}

TEST_F(HostedServiceTest, PortsAreHandedOverWhenReachableAndNotShared) {
  std::vector<Value> first, second, progress;
  EXPECT_TRUE(AddClient(80, &first, &progress).GetFunction());
  EXPECT_TRUE(AddClient(80, &second).IsAbsent());
  // Short of publication the site hears the service's progress.
  SetStatus(189);
  RunFor(1500);
  EXPECT_TRUE(first.empty());
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.back(), Value(uint32_t{189}));
  // The second site on the same port is told at once that it is taken.
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0], Value(kPortInUse));
  SetStatus(190);
  RunFor(1000, [&] { return !first.empty(); });
  ASSERT_EQ(first.size(), 1u);
  listener_ = InterfacePtr<IListeningSocket>(CastTo<IListeningSocket>(first[0].AsObj()));
  ASSERT_TRUE(listener_);
  // Closing the listener frees the port for another site.
  listener_->Close();
  listener_ = nullptr;
  EXPECT_EQ(Count(Child(hosttype::kPorts)), 0u);
  std::vector<Value> third;
  ValueFunction withdraw = AddClient(80, &third).GetFunction();
  ASSERT_TRUE(withdraw);
  withdraw(Value());
}

TEST_F(HostedServiceTest, RemovingAPortTellsAWaitingSiteOrTheListenersUser) {
  std::vector<Value> waiting;
  ValueFunction remove = AddClient(81, &waiting).GetFunction();
  ASSERT_TRUE(remove);
  remove(Value());
  EXPECT_TRUE(waiting.empty());  // withdrawn by the site itself
  EXPECT_EQ(Count(Child(hosttype::kPorts)), 0u);
  remove(Value());  // a second call is harmless

  PublishPort80();
  ASSERT_EQ(Count(Child(hosttype::kPorts)), 1u);
  // The service goes with the site's listener still open: its user hears
  // that the connection was reset.
  DestroyObject(service_.Get());
  EXPECT_EQ(site_.closedWith, std::vector<NetErrorCode>{10054});
  listener_ = nullptr;
}

TEST_F(HostedServiceTest, AServiceNoSiteUsesGoesAway) {
  CastTo<IProp>(list_.Get())->Set(Value(BH_ID("running")), Value(int32_t{1}));
  CastTo<IProp>(service_.Get())->Set(Value(BH_ID("running")), Value(int32_t{1}));
  RunFor(2900);
  EXPECT_EQ(Count(list_.Get()), 1u);
  RunFor(1300, [&] { return Count(list_.Get()) == 0; });
  EXPECT_EQ(Count(list_.Get()), 0u);
  EXPECT_FALSE(CastTo<IProp>(service_.Get())->Get(Value(BH_ID("running"))).IsTrue());
}

TEST_F(HostedServiceTest, IntroductionsBecomeRendezvousOnceAndWithinTheirRate) {
  const std::string identity = Ed25519PublicKey(secret_);
  const std::string blinded = BlindPublicKey(identity, 7000, 1440);
  CastTo<IProp>(Child(hosttype::kIntroPoints))->Set(Value(BH_ID("blind_pubkeys")), Value(ValueList{Value(blinded)}));
  PropertyMap properties = HsTestRelay('i');
  properties.SetById(dirkey::kType, Value(hosttype::kIntroPoint));
  InterfacePtr<IObj> made = CreateObject(*ServiceRegistry::GetFactory(service::kTor), std::move(properties),
                                         ConstructionStack{InterfacePtr<IObj>(Child(hosttype::kIntroPoints))});
  auto* point = static_cast<IntroPoint*>(CastTo<IMsg>(made.Get()));
  IProp* props = CastTo<IProp>(made.Get());
  const std::string subcredential = SubcredentialOf(identity, blinded);
  const auto introduce = [&](char cookie) {
    std::string x, bigX;
    return BuildIntroduce1(subcredential, props->Get(Value(BH_ID("auth_pubkey"))).GetString(),
                           props->Get(Value(BH_ID("enc_pubkey"))).GetString(),
                           Introduce1Plaintext(std::string(20, cookie), HsTestRelay('r')), &x, &bigX);
  };
  IObj* rends = Child(hosttype::kRends);
  const std::string first = introduce('a');
  point->HandleIntroduce2(first);
  ASSERT_EQ(Count(rends), 1u);
  EXPECT_EQ(CastTo<IProp>(CastTo<IChildList>(rends)->Data()[0].Get())->Get(Value(BH_ID("cookie"))),
            Value(std::string(20, 'a')));
  point->HandleIntroduce2(first);  // a replay, not counted
  EXPECT_EQ(Count(rends), 1u);
  point->HandleIntroduce2(std::string(55, '\0'));  // too short, but counted
  for (char c = 'b'; c < 'k'; ++c) point->HandleIntroduce2(introduce(c));
  EXPECT_EQ(Count(rends), 9u);  // the tenth message within 5 s was refused
  clock->AdvanceMilliseconds(5001);
  point->HandleIntroduce2(introduce('z'));
  EXPECT_EQ(Count(rends), 10u);
}

// A relay whose introduction point has stopped takes a new point at once;
// one whose point runs or is online does not.
TEST_F(HostedServiceTest, AStoppedIntroductionPointLeavesItsRelayFree) {
  IObj* listObject = Child(hosttype::kIntroPoints);
  auto* list = static_cast<IntroPointList*>(CastTo<IMsg>(listObject));
  IChildList* points = CastTo<IChildList>(listObject);
  // Each call stands for a directory answer; the pass it schedules runs
  // before the next one.
  const auto add = [&] {
    list->AddIntroPoint(HsTestRelay('p'), 0);
    clock->AdvanceMilliseconds(1000);
    Drain();
  };
  add();  // without circuits it stops at once
  ASSERT_EQ(Count(listObject), 1u);
  EXPECT_FALSE(CastTo<IProp>(points->GetChild(0))->Get(Value(BH_ID("running"))).IsTrue());
  add();
  ASSERT_EQ(Count(listObject), 2u);
  CastTo<IProp>(points->GetChild(1))->Set(Value(BH_ID("online")), Value(int32_t{1}));
  add();
  EXPECT_EQ(Count(listObject), 2u);
}

TEST_F(HostedServiceTest, BeginsAreCheckedAndConnectedOnlyForStreamsTheSiteTook) {
  PublishPort80();
  ServiceRendezvous* rend = MakeRendezvous();
  InterfacePtr<ICircuit> holder;
  test::FakeCircuit* circuit = test::FakeCircuit::Make(holder);
  const std::string self = OnionLabelFromKey(Ed25519PublicKey(secret_)) + kOnionSuffix;
  std::string upper = self;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string nul("\0\0\0\0\0", 5);
  struct Case {
    std::string begin;
    bool take;
    bool connected;
    uint8_t reason;
  };
  const Case cases[] = {
      {":80" + nul, true, true, 0},  // tor's clients leave the address out
      {self + ":80" + nul, true, true, 0},
      {self + ":80", true, true, 0},  // no NUL at all
      {":080" + nul, true, true, 0},
      {":80" + nul, false, false, 6},  // the site let it go: the stream just ends
      {upper + ":80" + nul, true, false, 3},
      {"other.onion:80" + nul, true, false, 3},
      {":81" + nul, true, false, 3},  // nobody serves port 81
      {":0" + nul, true, false, 3},
      {":8a" + nul, true, false, 3},
      {":" + nul, true, false, 3},
      {":", true, false, 3},
  };
  uint16_t id = 10;
  for (const Case& c : cases) {
    circuit->sent.clear();
    site_.take = c.take;
    rend->OnRendezvousCell(holder, ++id, relay::kBegin, c.begin);
    bool connected = false;
    std::string end;
    for (const auto& cell : circuit->sent) {
      if (cell.streamId != id) continue;
      connected |= cell.command == relay::kConnected;
      if (cell.command == relay::kEnd) end = cell.data;
    }
    EXPECT_EQ(connected, c.connected) << c.begin;
    if (c.reason != 0) {
      EXPECT_EQ(end, std::string(1, char(c.reason))) << c.begin;
    }
    if (c.connected) {
      EXPECT_TRUE(end.empty()) << c.begin;
    }
    if (site_.kept) site_.kept->Close();
    site_.kept = nullptr;
  }
  // A stream id the rendezvous still holds is refused.
  circuit->sent.clear();
  site_.take = true;
  rend->OnRendezvousCell(holder, 11, relay::kBegin, ":80" + nul);
  ASSERT_EQ(circuit->sent.size(), 1u);
  EXPECT_EQ(circuit->sent[0].command, relay::kEnd);
  EXPECT_EQ(circuit->sent[0].data, std::string(1, '\x03'));
  if (site_.kept) site_.kept->Close();
  site_.kept = nullptr;
  Drain();
}

TEST_F(HostedServiceTest, TheTwentyFirstBeginWithinFiveSecondsIsRefused) {
  PublishPort80();
  site_.take = false;
  ServiceRendezvous* rend = MakeRendezvous();
  InterfacePtr<ICircuit> holder;
  test::FakeCircuit* circuit = test::FakeCircuit::Make(holder);
  for (uint16_t id = 1; id <= 21; ++id) rend->OnRendezvousCell(holder, id, relay::kBegin, std::string(":80\0", 4));
  std::string last;
  for (const auto& cell : circuit->sent)
    if (cell.streamId == 21 && cell.command == relay::kEnd) last = cell.data;
  EXPECT_EQ(last, std::string(1, '\x0b'));
  Drain();
}

TEST(HostedServicePublisherTest, BackOffGrowsWithTheFailuresInARow) {
  const struct {
    uint32_t attempts;
    uint32_t retry;
    uint32_t plain;
  } cases[] = {{1, 7, 15}, {3, 7, 15}, {4, 20, 40}, {9, 40, 90}, {15, 60, 180}, {21, 120, 360}, {31, 300, 600},
               {1000, 300, 600}};
  for (const auto& c : cases) {
    EXPECT_EQ(HsDirPublisher::RetryDelaySeconds(c.attempts, true), c.retry) << c.attempts;
    EXPECT_EQ(HsDirPublisher::RetryDelaySeconds(c.attempts, false), c.plain) << c.attempts;
  }
}

class HostHelpersTest : public test::NetLoopTest {
 protected:
  void Drain() {
    Soon([this] { Soon([this] { Quit(); }); });
    RunLoop();
  }
};

TEST_F(HostHelpersTest, LimiterCountsAnEventUntilItIsOlderThanItsWindow) {
  TwoWindowLimiter limiter;
  EXPECT_TRUE(limiter.Allow(1000, 2, 10'000, 3));
  EXPECT_TRUE(limiter.Allow(1000, 2, 10'000, 3));
  EXPECT_FALSE(limiter.Allow(1000, 2, 10'000, 3));
  clock->AdvanceMilliseconds(1000);
  EXPECT_FALSE(limiter.Allow(1000, 2, 10'000, 3));  // exactly a window old still counts
  clock->AdvanceMilliseconds(1);
  EXPECT_TRUE(limiter.Allow(1000, 2, 10'000, 3));
  clock->AdvanceMilliseconds(1001);
  EXPECT_FALSE(limiter.Allow(1000, 2, 10'000, 3));  // the long window is full
}

TEST_F(HostHelpersTest, KeepaliveSendsADropAtOnceThenEveryPeriod) {
  InterfacePtr<ICircuit> holder;
  test::FakeCircuit* circuit = test::FakeCircuit::Make(holder);
  std::function<void()> stop = StartCircuitKeepalive(1'000'000'000ull, 0, circuit);
  Drain();
  ASSERT_EQ(circuit->sent.size(), 1u);
  EXPECT_EQ(circuit->sent[0].command, 10u);
  EXPECT_EQ(circuit->sent[0].data.size(), 64u);
  clock->AdvanceMilliseconds(999);
  Drain();
  EXPECT_EQ(circuit->sent.size(), 1u);
  clock->AdvanceMilliseconds(1);
  Drain();
  EXPECT_EQ(circuit->sent.size(), 2u);
  stop();
  clock->AdvanceMilliseconds(5000);
  Drain();
  EXPECT_EQ(circuit->sent.size(), 2u);
}

}  // namespace
}  // namespace bh
