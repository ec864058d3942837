// The directory object: readiness, messages, start and stop, and the relay
// requests on the real loop with a manual clock.
#include "onion/directory/OnionDirectory.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/object/IMsg.h"
#include "core/object/ObjectQueries.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/time/Clock.h"
#include "onion/directory/DirectoryKeys.h"
#include "tests/net/NetTestSupport.h"
#include "core/object/HashName.h"

namespace bh {
namespace {

constexpr uint32_t kConsensusTime = BH_ID("consensus_time");
constexpr uint32_t kConsensusTimePrev = BH_ID("consensus_time_prev");
constexpr uint32_t kConsensusTimePrev2 = BH_ID("consensus_time_prev2");

class OnionDirectoryTest : public test::NetLoopTest {
 protected:
  OnionDirectoryTest() {
    CreatedObject made = MakeObject<OnionDirectory>(PropertyMap(), ConstructionStack{});
    CastTo<ISetup>(made.object.Get())->Finish(std::move(made.remaining), ConstructionStack{});
    directory_ = made.object;
  }
  ~OnionDirectoryTest() override {
    CastTo<ISetup>(directory_.Get())->Destroy(PropertyMap());
    // Runs what the stop withdrew, so that no task outlives the test.
    Soon([this] { Soon([this] { Quit(); }); });
    RunLoop();
  }

  OnionDirectory* Directory() { return static_cast<OnionDirectory*>(CastTo<IOnionDirectory>(directory_.Get())); }
  IProp* Props() { return CastTo<IProp>(directory_.Get()); }
  IProp* Table() { return CastTo<IProp>(Directory()->RelayTable()); }
  Value Ask(const char* message, const Value& argument = Value()) {
    return CastTo<IMsg>(directory_.Get())->Handle(Value(HashName(message)), argument);
  }

  // Plain relay objects in the relay table, with every flag and bandwidth.
  void AddRelays(int count, uint32_t flags = 0x8000003F) {
    for (int i = 0; i < count; ++i) {
      PropertyMap properties;
      properties.SetById(dirkey::kFlags, Value(flags));
      properties.SetById(dirkey::kBandwidth, Value(uint32_t{100}));
      properties.SetById(dirkey::kLocation4, Value(std::string("\xc0\x00\x02", 3) + char(i) + "\x23\x29"));
      properties.SetById(dirkey::kIdHash, Value(std::string(20, char('a' + i % 26))));
      properties.SetById(dirkey::kPubKey, Value(std::string(32, 'k')));
      ContainerObject::Create(std::move(properties), ConstructionStack{InterfacePtr<IObj>(Directory()->RelayTable())});
    }
  }
  void SetTimes(uint64_t ageNow, uint64_t agePrev, uint64_t agePrev2) {
    const uint64_t now = UnixTimeNow();
    Props()->Set(Value(kConsensusTime), Value(static_cast<unsigned long long>(now - ageNow)));
    Props()->Set(Value(kConsensusTimePrev), Value(static_cast<unsigned long long>(now - agePrev)));
    Props()->Set(Value(kConsensusTimePrev2), Value(static_cast<unsigned long long>(now - agePrev2)));
  }
  void SetMissing(int64_t n) { Table()->Set(Value(dirkey::kMissingMdCount), Value(static_cast<long long>(n))); }

  InterfacePtr<IObj> directory_;
};

TEST_F(OnionDirectoryTest, ReadinessLevels) {
  EXPECT_NE(Directory()->RelayTable(), nullptr);
  EXPECT_EQ(Directory()->GetReadiness(), 10u);
  AddRelays(100);
  SetTimes(2 * 86400, 2 * 86400, 2 * 86400);
  EXPECT_EQ(Directory()->GetReadiness(), 20u);
  // A consensus time in the future is as bad as an old one.
  Props()->Set(Value(kConsensusTime), Value(static_cast<unsigned long long>(UnixTimeNow() + 10)));
  EXPECT_EQ(Directory()->GetReadiness(), 20u);

  // Recent, but one of the last three updates is old: a running consensus
  // download makes it 30, otherwise the microdescriptor count decides.
  SetTimes(3600, 3600, 6 * 3600);
  EXPECT_EQ(Directory()->GetReadiness(), 100u);
  IObj* downloads = FindChildByValue(CastTo<IChildList>(directory_.Get()), Value(BH_ID("directory_downloads")),
                                     Value(dirkey::kType));
  InterfacePtr<IObj> ownDownloads;
  if (downloads == nullptr) {
    PropertyMap list;
    list.SetById(dirkey::kType, Value(BH_ID("directory_downloads")));
    ownDownloads = ContainerObject::Create(std::move(list), ConstructionStack{directory_});
    downloads = ownDownloads.Get();
  }
  PropertyMap download;
  download.SetById(dirkey::kType, Value(BH_ID("directory_download_consensus")));
  download.SetById(BH_ID("running"), Value(int32_t{1}));
  ContainerObject::Create(std::move(download), ConstructionStack{InterfacePtr<IObj>(downloads)});
  EXPECT_EQ(Directory()->GetReadiness(), 30u);
  SetTimes(3600, 3600, 3600);
  EXPECT_EQ(Directory()->GetReadiness(), 100u);

  // 100 relays: 200 < 40 * m for m = 6 gives 50.
  struct Case {
    int64_t missing;
    uint32_t level;
  } cases[] = {{5, 100}, {6, 50}};
  for (const Case& c : cases) {
    SetMissing(c.missing);
    EXPECT_EQ(Directory()->GetReadiness(), c.level) << c.missing;
    EXPECT_EQ(Ask("get_status").AsUInt32(), c.level);
  }
}

TEST_F(OnionDirectoryTest, Messages) {
  EXPECT_EQ(Props()->Get(Value(BH_ID("name"))).AsUInt32(), BH_ID("directory"));
  EXPECT_EQ(Props()->Get(Value(dirkey::kDName)).GetString(), "Directory");
  EXPECT_TRUE(Ask("no_such_message").IsAbsent());

  // Readiness 10: numbers instead of relays.
  EXPECT_EQ(Ask("pick_dir_relay_when_ready").AsUInt32(), 10u);
  EXPECT_EQ(Ask("get_guard").AsUInt32(), 10u);
  AddRelays(20);
  SetTimes(60, 60, 60);
  SetMissing(1);  // 120 < 40: still 100
  SetMissing(4);  // 120 < 160: 50
  EXPECT_EQ(Ask("get_guard").AsUInt32(), 50u);
  EXPECT_NE(Ask("pick_dir_relay_when_ready").AsObj(), nullptr);
  EXPECT_NE(Ask("pick_dir_relay").AsObj(), nullptr);
  SetMissing(0);
  const Value guard = Ask("get_guard");
  ASSERT_EQ(guard.Type(), ValueType::Map);
  EXPECT_EQ(guard.GetMap().GetById(dirkey::kPubKey).GetString(), std::string(32, 'k'));
  EXPECT_FALSE(guard.GetMap().Contains(Value(dirkey::kLocation6)));

  // An unchanged consensus only moves the update times on.
  SetTimes(10, 20, 30);
  const Value before = Props()->Get(Value(kConsensusTime));
  const Value prev = Props()->Get(Value(kConsensusTimePrev));
  EXPECT_EQ(Ask("got_consensus", Value(int32_t{304})).AsInt32(), 0);
  EXPECT_EQ(Props()->Get(Value(kConsensusTime)).ToUInt64Or(0), UnixTimeNow());
  EXPECT_EQ(Props()->Get(Value(kConsensusTimePrev)), before);
  EXPECT_EQ(Props()->Get(Value(kConsensusTimePrev2)), prev);

  // A stored guard is checked against its row by address.
  InterfacePtr<IObj> link = ContainerObject::Create(MakeRelayTarget(CastTo<IChildList>(Directory()->RelayTable())->GetChild(3)), ConstructionStack{});
  EXPECT_EQ(Ask("check_guard", Value(link)).AsInt32(), 1);
  CastTo<IProp>(link.Get())->Set(Value(dirkey::kPubKey), Value(std::string(32, 'n')));
  EXPECT_EQ(Ask("check_guard", Value(link)).AsInt32(), 0);
  CastTo<IProp>(link.Get())->Set(Value(dirkey::kPubKey), Value(std::string(32, 'k')));
  CastTo<IProp>(link.Get())->Set(Value(dirkey::kLocation4), Value(std::string("\x0a\x00\x00\x01\x00\x50", 6)));
  EXPECT_EQ(Ask("check_guard", Value(link)).AsInt32(), 0);
  EXPECT_EQ(Ask("check_guard", Value(int32_t{5})).AsInt32(), 0);
  CastTo<ISetup>(link.Get())->Destroy(PropertyMap());

  // Changed relays empty the candidate lists.
  EXPECT_FALSE(Directory()->Picker().Candidates(0x80000000u).empty());
  EXPECT_TRUE(Ask("on_nodes_changed").IsEmpty());
  EXPECT_TRUE(Directory()->Picker().Candidates(0x80000000u).empty());
}

TEST_F(OnionDirectoryTest, RunningStartsOneTickAndReachesTheChildren) {
  Props()->Set(Value(BH_ID("running")), Value(int32_t{1}));
  const Value tick = Props()->Get(Value(BH_ID("tick_handle")));
  EXPECT_FALSE(tick.GetFunction() == nullptr);
  Props()->Set(Value(BH_ID("running")), Value(int32_t{2}));  // still true: nothing new
  EXPECT_EQ(Props()->Get(Value(BH_ID("tick_handle"))).Type(), ValueType::Function);
  EXPECT_TRUE(Table()->Get(Value(BH_ID("running"))).IsTrue());
  Props()->Set(Value(BH_ID("running")), Value());
  EXPECT_TRUE(Props()->Get(Value(BH_ID("tick_handle"))).IsEmpty());
  EXPECT_FALSE(Table()->Get(Value(BH_ID("running"))).IsTrue());
}

TEST_F(OnionDirectoryTest, RelayRequestsWaitForReadiness) {
  std::vector<std::string> statuses;
  std::vector<PropertyMap> results;
  JobCancel cancel;
  JobCancel cancelledEarly;
  bool earlyCalled = false;
  Soon([&] {
    cancel = Directory()->RequestRelay(true, [&](const std::string& s) { statuses.push_back(s); },
                                       [&](const PropertyMap& target, int32_t code) {
                                         EXPECT_EQ(code, 0);
                                         results.push_back(target);
                                         Quit();
                                       });
    cancelledEarly = Directory()->RequestExitRelay([&](const std::string&) { earlyCalled = true; },
                                                   [&](const PropertyMap&, int32_t) { earlyCalled = true; });
    cancelledEarly();
    // Not ready at the first attempt; ready before the next one.
    Soon([&] {
      EXPECT_EQ(statuses, std::vector<std::string>{"updating consensus"});
      AddRelays(10);
      SetTimes(60, 60, 60);
      clock->AdvanceMilliseconds(500);
    });
  });
  RunLoop();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].Contains(Value(dirkey::kIdHash)));
  EXPECT_FALSE(earlyCalled);
  // A fast relay was asked for: running, stable and fast.
  EXPECT_FALSE(Directory()->Picker().Candidates(0x32).empty());
  cancel();  // after the end: harmless
}

}  // namespace
}  // namespace bh
