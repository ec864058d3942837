// The objects of a hosted service: its children and their order, ports
// handed over once the service is reachable and not shared, a service that
// no site uses going away, introductions (replays, rate limit) becoming
// rendezvous objects, and a client's BEGIN answered CONNECTED only when the
// site took the stream.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/object/IChildList.h"
#include "core/object/IMsg.h"
#include "core/object/IProp.h"
#include "core/object/ObjectTree.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/ServiceRegistry.h"
#include "core/time/Clock.h"
#include "crypto/curve25519/Ed25519Keys.h"
#include "net/socket/IListeningSocket.h"
#include "onion/client/HsIntroduction.h"
#include "onion/client/HsNtor.h"
#include "onion/client/OnionAddress.h"
#include "onion/directory/BlindedKeys.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/link/Cells.h"
#include "onion/service/HostedService.h"
#include "onion/service/HsServiceCells.h"
#include "onion/service/HsDirPublishers.h"
#include "onion/service/IntroPoints.h"
#include "onion/service/ServicePorts.h"
#include "onion/service/ServiceRendezvous.h"
#include "tests/core/LoopFixture.h"
#include "tests/net/NetTestSupport.h"
#include "tests/onion/support/CircuitTestSupport.h"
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

// Stands in for the HSDirs: each circuit asked for answers BEGIN_DIR with
// CONNECTED and a whole posted descriptor with "200 OK", and the uploads are
// noted by HSDir and time.
class HsDirStandIns : public ObjectImpl<ContainerObjectBase, ICircuitList> {
 public:
  struct Upload {
    char hsdir;  // the fill byte of the HSDir's identity
    uint32_t atMs;
  };
  std::vector<Upload> uploads;

  class Circuit : public test::FakeCircuit {
   public:
    void SendRelay(uint16_t streamId, uint32_t command, const std::string& data) override {
      FakeCircuit::SendRelay(streamId, command, data);
      if (command == relay::kBeginDir) return Answer(streamId, relay::kConnected, "");
      if (command != relay::kData) return;
      request_ += data;
      const size_t headEnd = request_.find("\r\n\r\n");
      const size_t length = request_.find("Content-Length: ");
      if (headEnd == std::string::npos || length == std::string::npos || length > headEnd) return;
      if (request_.size() - headEnd - 4 < std::stoul(request_.substr(length + 16))) return;
      owner->uploads.push_back({hsdir, HostNowMs()});
      Answer(streamId, relay::kData, "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
    }
    HsDirStandIns* owner = nullptr;
    char hsdir = 0;

   private:
    void Answer(uint16_t streamId, uint32_t command, std::string data) {
      InterfacePtr<ICircuit> self(static_cast<ICircuit*>(this));
      PostTask(GetNetworkApplication().GetNormalQueue(), [this, self, streamId, command, data] {
        Deliver(streamId, command, data);
      });
    }
    std::string request_;
  };

  Cancel RequestCircuit(uint32_t, const std::string&, uint32_t, const PropertyMap& endpoint, TextCallback,
                        DoneCallback onDone) override {
    auto* made = new RefCounted<Circuit>();
    made->owner = this;
    made->hsdir = endpoint.GetById(dirkey::kIdHash).GetString().front();
    circuits_.emplace_back(static_cast<ICircuit*>(made));
    return PostCancellableTask(GetNetworkApplication().GetNormalQueue(),
                               [circuit = circuits_.back(), onDone] { onDone(circuit.Get(), 0); });
  }
  PropertyMap Setup(PropertyMap properties, const ConstructionStack& stack) override {
    return SetupFromProperties(properties, stack);
  }
  // When `hsdir` got its uploads, in order.
  std::vector<uint32_t> UploadTimes(char hsdir) const {
    std::vector<uint32_t> times;
    for (const Upload& upload : uploads)
      if (upload.hsdir == hsdir) times.push_back(upload.atMs);
    return times;
  }

 private:
  std::vector<InterfacePtr<ICircuit>> circuits_;
};

// The service's HSDir list on the manual clock, with the scripted directory
// naming HSDir 'h' for this period and 'j' for the next, and three
// introduction points online.
class HsDirPublicationTest : public HostedServiceTest {
 protected:
  void SetUp() override {
    // Two hours of the manual clock take many turns of the loop; a loaded
    // machine gets time enough.
    watchdog.Stop();
    longWatchdog_ = std::make_unique<test::Watchdog>(messages, std::chrono::seconds(180));
    HostedServiceTest::SetUp();
    root_ = ContainerObject::Create(PropertyMap(), ConstructionStack{});
    SetServiceObject(ServiceSlot::Onion, root_.Get());
    PropertyMap directory;
    directory.SetById(dirkey::kType, Value(dirkey::kDirectory));
    CreatedObject made = MakeObject<test::StandInDirectory>(std::move(directory), ConstructionStack{root_});
    CastTo<ISetup>(made.object.Get())->Finish(std::move(made.remaining), ConstructionStack{root_});
    directory_ = made.object;
    PropertyMap circuits;
    circuits.SetById(dirkey::kType, Value(kCircuitListType));
    made = MakeObject<HsDirStandIns>(std::move(circuits), ConstructionStack{root_});
    CastTo<ISetup>(made.object.Get())->Finish(std::move(made.remaining), ConstructionStack{root_});
    circuits_ = made.object;

    const std::string identity = Ed25519PublicKey(secret_);
    const uint64_t period = (UnixTimeNow() - kPeriodOffset) / (kPeriodMinutes * 60);
    ValueList periods;
    for (const auto& [tp, hsdir] : {std::pair{period, 'h'}, std::pair{period + 1, 'j'}}) {
      const BlindedKeyPair keys = BlindKeyPair(identity, secret_, tp, kPeriodMinutes);
      PropertyMap entry;
      entry.SetById(BH_ID("blind_pubkey"), Value(keys.publicKey));
      entry.SetById(BH_ID("blind_privkey"), Value(keys.privateKey));
      entry.SetById(BH_ID("replicas"), Value(ValueList{Value(ValueList{Value(HsTestRelay(hsdir))})}));
      entry.SetById(BH_ID("time_period"), Value(static_cast<unsigned long long>(tp)));
      entry.SetById(BH_ID("period_length"), Value(static_cast<unsigned long long>(kPeriodMinutes)));
      entry.SetById(BH_ID("period_offset"), Value(static_cast<unsigned long long>(kPeriodOffset)));
      periods.push_back(Value(std::move(entry)));
    }
    static_cast<test::StandInDirectory*>(CastTo<IOnionDirectory>(directory_.Get()))->uploadPeriods =
        Value(std::move(periods));
    for (char fill : {'a', 'b', 'c'}) AddPoint(fill);
  }
  void TearDown() override {
    HostedServiceTest::TearDown();
    for (InterfacePtr<IObj>* object : {&circuits_, &directory_, &root_}) {
      CastTo<ISetup>(object->Get())->Destroy(PropertyMap());
      *object = nullptr;
    }
    SetServiceObject(ServiceSlot::Onion, nullptr);
    EXPECT_FALSE(longWatchdog_->Fired()) << "the loop had to be ended by the watchdog";
  }

  // An introduction point that is running and online, as far as the
  // publishers look.
  InterfacePtr<IObj> AddPoint(char fill) {
    const IntroPointKeys keys = MakeIntroPointKeys();
    PropertyMap properties;
    properties.SetById(hostkey::kEntry, Value(HsTestRelay(fill)));
    properties.SetById(hostkey::kAuthPubKey, Value(keys.authPublic));
    properties.SetById(hostkey::kEncPubKey, Value(keys.encPublic));
    properties.SetById(hostkey::kRunning, Value(int32_t{1}));
    properties.SetById(hostkey::kOnline, Value(int32_t{1}));
    return ContainerObject::Create(std::move(properties),
                                   ConstructionStack{InterfacePtr<IObj>(Child(hosttype::kIntroPoints))});
  }
  // Replaces the first introduction point with a new one.
  void ReplaceAPoint(char fill) {
    IChildList* points = CastTo<IChildList>(Child(hosttype::kIntroPoints));
    InterfacePtr<IObj> old(points->GetChild(0));
    points->RemoveRange(0, 1);
    CastTo<ISetup>(old.Get())->Destroy(PropertyMap());
    AddPoint(fill);
  }
  void StartPublishing() {
    CastTo<IProp>(Child(hosttype::kHsDirs))->Set(Value(hostkey::kRunning), Value(int32_t{1}));
  }
  HsDirStandIns& HsDirs() { return *static_cast<HsDirStandIns*>(CastTo<ICircuitList>(circuits_.Get())); }
  // The announce interval each publisher drew, by HSDir.
  uint32_t AnnounceInterval(char hsdir) {
    for (const auto& child : CastTo<IChildList>(Child(hosttype::kHsDirs))->Data()) {
      IProp* props = CastTo<IProp>(child.Get());
      if (props->Get(Value(hostkey::kIdHash)).GetString().front() == hsdir)
        return static_cast<uint32_t>(props->Get(Value(BH_ID("announce_interval"))).ToUInt64Or(0));
    }
    return 0;
  }
  // Moves the clock in steps of `stepMs` until `done` holds or `limitMs`
  // have passed.
  void RunClock(uint32_t limitMs, uint32_t stepMs, const std::function<bool()>& done = [] { return false; }) {
    uint32_t left = limitMs / stepMs;
    std::function<void()> step = [&] {
      if (done() || left-- == 0) return Quit();
      clock->AdvanceMilliseconds(stepMs);
      Soon(step);
    };
    Soon(step);
    RunLoop();
  }
  // Until both HSDirs have their first descriptor; answers when the later
  // upload came.
  uint32_t FirstUploads() {
    StartPublishing();
    RunClock(60'000, 50, [&] { return HsDirs().UploadTimes('h').size() == 1 && HsDirs().UploadTimes('j').size() == 1; });
    EXPECT_EQ(HsDirs().UploadTimes('h').size(), 1u);
    EXPECT_EQ(HsDirs().UploadTimes('j').size(), 1u);
    return HsDirs().uploads.empty() ? 0 : HsDirs().uploads.back().atMs;
  }

  std::unique_ptr<test::Watchdog> longWatchdog_;
  static constexpr uint64_t kPeriodMinutes = 1440;
  static constexpr uint64_t kPeriodOffset = 43'200;
  InterfacePtr<IObj> root_;
  InterfacePtr<IObj> directory_;
  InterfacePtr<IObj> circuits_;
};

// With the same introduction points, each HSDir gets its descriptor again
// once its own announce interval (1 to 2 hours) has passed, and not before.
TEST_F(HsDirPublicationTest, AnUnchangedDescriptorIsPostedAgainAfterTheAnnounceInterval) {
  FirstUploads();
  const uint32_t longest = std::max(AnnounceInterval('h'), AnnounceInterval('j'));
  ASSERT_GE(longest, 3600u);
  RunClock((longest + 30) * 1000, 500);
  for (char hsdir : {'h', 'j'}) {
    const std::vector<uint32_t> times = HsDirs().UploadTimes(hsdir);
    ASSERT_EQ(times.size(), 2u) << hsdir;
    const uint32_t gap = times[1] - times[0];
    // Ages count in whole seconds of the wall clock, and a check runs every
    // 550 ms, here on 500 ms steps of the clock.
    EXPECT_GE(gap, AnnounceInterval(hsdir) * 1000 - 1000) << hsdir;
    EXPECT_LE(gap, AnnounceInterval(hsdir) * 1000 + 3000) << hsdir;
  }
}

// A changed set of introduction points is posted once the last upload is
// 120 seconds old and the set has stood still for 20 seconds, whichever
// comes later.
TEST_F(HsDirPublicationTest, ChangedIntroductionPointsArePostedAfterTheFloorAndTheSettle) {
  const uint32_t first = FirstUploads();
  // A change 30 s after the upload: the 120-second floor decides (an age
  // in whole seconds of the wall clock).
  RunClock(30'000, 100);
  ReplaceAPoint('d');
  RunClock(150'000, 100, [&] { return HsDirs().uploads.size() == 4; });
  ASSERT_EQ(HsDirs().uploads.size(), 4u);
  for (size_t i = 2; i < 4; ++i) {
    EXPECT_GE(HsDirs().uploads[i].atMs - first, 119'000u) << i;
    EXPECT_LE(HsDirs().uploads[i].atMs - first, 122'000u) << i;
  }
  // A change 150 s after the upload: 20 seconds of settling decide.
  const uint32_t second = HsDirs().uploads.back().atMs;
  RunClock(150'000 - (HostNowMs() - second), 100);
  const uint32_t changed = HostNowMs();
  ReplaceAPoint('e');
  RunClock(60'000, 100, [&] { return HsDirs().uploads.size() == 6; });
  ASSERT_EQ(HsDirs().uploads.size(), 6u);
  for (size_t i = 4; i < 6; ++i) {
    EXPECT_GE(HsDirs().uploads[i].atMs - changed, 20'000u) << i;
    EXPECT_LE(HsDirs().uploads[i].atMs - changed, 22'000u) << i;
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
