// Blinded keys, the onion-service directory ring and the directory's
// upload and fetch requests on the real loop with a manual clock.
#include "onion/directory/HsDirRing.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text/HexEncode.h"
#include "core/object/IChildList.h"
#include "core/object/ISetup.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/time/Clock.h"
#include "crypto/Digest.h"
#include "onion/directory/BlindedKeys.h"
#include "onion/directory/ConsensusDocument.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/directory/OnionDirectory.h"
#include "onion/directory/TimePeriod.h"
#include "tests/net/NetTestSupport.h"

namespace bh {
namespace {

// A clamped secret (bytes 1..32) and the blinded keys for length 1440,
// computed independently with plain big-number Ed25519 arithmetic.
std::string Secret() {
  std::string s;
  for (int i = 1; i <= 32; ++i) s.push_back(static_cast<char>(i));
  s[0] = static_cast<char>(s[0] & 0xF8);
  s[31] = static_cast<char>((s[31] & 0x7F) | 0x40);
  return s;
}
const std::string kPublic = HexDecode("cfe058a4a189ee7230e43a1347ea1a7eef01f3557991a7fd3cec8915fd290aec");
struct BlindVector {
  uint64_t period;
  const char* pub;
  const char* priv;
};
constexpr BlindVector kVectors[] = {
    {19723, "80ec635162426e8c8cefef04580b8e5598cf69d94ba9cf290aa50162d60359e1",
     "0d16bd10ad45bdb98ac7e026912bbc49d2a01d20dda85b8dfd189a6770105d08"},
    {19722, "f72250fc97a4a305e37547389a6eaa2ff6aa0a15a277e7cfcc561cfac34fa25e",
     "5bc6783cc992aea2a7ee8cabf28c56ffdce7f2b61ebb1f350aae20c959ec8005"},
};

TEST(BlindedKeysTest, MatchIndependentComputation) {
  const std::string privateKey = Secret() + std::string(32, 'x');
  for (const BlindVector& v : kVectors) {
    SCOPED_TRACE(v.period);
    const BlindedKeyPair pair = BlindKeyPair(kPublic, privateKey, v.period, 1440);
    EXPECT_EQ(HexEncodeLower(pair.publicKey), v.pub);
    EXPECT_EQ(HexEncodeLower(pair.privateKey.substr(0, 32)), v.priv);
    EXPECT_EQ(pair.privateKey.substr(32), std::string(32, 'x'));
    EXPECT_EQ(BlindPublicKey(kPublic, v.period, 1440), pair.publicKey);
  }
  EXPECT_NE(BlindPublicKey(kPublic, 19723, 1439), BlindPublicKey(kPublic, 19723, 1440));
}

TEST(TimePeriodTest, CountsAndPeriods) {
  EXPECT_EQ(BigEndian64(1), std::string("\0\0\0\0\0\0\0\x01", 8));
  struct Count {
    Value value;
    uint32_t expected;
  };
  const Count counts[] = {{Value(), 2}, {Value(uint32_t{0}), 1}, {Value(uint32_t{200}), 8},
                          {Value(uint32_t{5}), 5}, {Value("3"), 1}};
  for (const Count& c : counts) EXPECT_EQ(HsDirCount(c.value, 2), c.expected);
  EXPECT_EQ(TimePeriodLength(Value(uint32_t{1})), 5u);
  EXPECT_EQ(TimePeriodLength(Value(uint32_t{100000})), 14400u);
  EXPECT_EQ(TimePeriodLength(Value()), 1440u);
  // The worked example of the onion-service protocol: 2016-04-13 11:15:01.
  EXPECT_EQ(ComputeTimePeriod(1460546101, 1440, 3600).number, 16903u);
  // 05:00 lies after the day's rotation: the period's value is the previous.
  const uint64_t day = 1704067200;
  EXPECT_EQ(ComputeTimePeriod(day + 5 * 3600, 1440, 3600).newSrvCount, 1u);
  EXPECT_EQ(ComputeTimePeriod(day + 13 * 3600, 1440, 3600).newSrvCount, 0u);
  // A ten-second voting schedule shifts periods by two minutes and rotates
  // the shared random value every four minutes.
  EXPECT_EQ(ComputeTimePeriod(day + 120 + 30 * 60, 30, 10).number, (day / 60 + 30) / 30);
  EXPECT_EQ(ComputeTimePeriod(day + 120 + 30 * 60 + 4 * 60, 30, 10).newSrvCount, 1u);
}

class HsDirRingTest : public test::NetLoopTest {
 protected:
  HsDirRingTest() {
    CreatedObject made = MakeObject<OnionDirectory>(PropertyMap(), ConstructionStack{});
    CastTo<ISetup>(made.object.Get())->Finish(std::move(made.remaining), ConstructionStack{});
    directory_ = made.object;
  }
  ~HsDirRingTest() override {
    CastTo<ISetup>(directory_.Get())->Destroy(PropertyMap());
    Soon([this] { Soon([this] { Quit(); }); });
    RunLoop();
  }
  OnionDirectory* Directory() { return static_cast<OnionDirectory*>(CastTo<IOnionDirectory>(directory_.Get())); }
  IProp* Props() { return CastTo<IProp>(directory_.Get()); }

  void AddRelay(char id, uint32_t flags, bool withMd = true) {
    PropertyMap properties;
    properties.SetById(dirkey::kFlags, Value(flags));
    properties.SetById(dirkey::kIdHash, Value(std::string(20, id)));
    properties.SetById(dirkey::kEdPubKey, Value(std::string(32, id)));
    if (withMd) properties.SetById(dirkey::kMd, Value("onion-key\n"));
    ContainerObject::Create(std::move(properties), ConstructionStack{InterfacePtr<IObj>(Directory()->RelayTable())});
  }
  static std::vector<std::string> Ids(const Value& list) {
    std::vector<std::string> out;
    for (const PropertyMap& target : list.GetMapList()) out.push_back(target.GetById(dirkey::kIdHash).GetString());
    return out;
  }

  InterfacePtr<IObj> directory_;
};

TEST_F(HsDirRingTest, RingMembershipAndReplicaLists) {
  AddRelay('x', 0x3a, false);  // no microdescriptor
  AddRelay('y', 0x38);         // not fast
  for (char id : {'a', 'b', 'c', 'd', 'e'}) AddRelay(id, id == 'a' ? 0x3e : 0x3a);
  const std::string srv(32, 's');
  const std::string blinded(32, 'k');
  const ValueList lists = HsDirRing(directory_.Get(), blinded, 19723, 1440, srv, 2, 4);
  ASSERT_EQ(lists.size(), 2u);
  const std::vector<std::string> first = Ids(lists[0]);
  const std::vector<std::string> second = Ids(lists[1]);
  ASSERT_EQ(first.size(), 4u);
  ASSERT_EQ(second.size(), 1u);
  std::set<std::string> all(first.begin(), first.end());
  all.insert(second.begin(), second.end());
  EXPECT_EQ(all.size(), 5u);
  EXPECT_EQ(all.count(std::string(20, 'x')) + all.count(std::string(20, 'y')), 0u);

  // The first list follows the replica's place on the ring, wrapping.
  std::map<std::string, std::string> ring;
  for (char id : {'a', 'b', 'c', 'd', 'e'}) {
    ring[Sha3_256("node-idx" + std::string(32, id) + srv + BigEndian64(19723) + BigEndian64(1440))] =
        std::string(20, id);
  }
  const std::string place = Sha3_256("store-at-idx" + blinded + BigEndian64(1) + BigEndian64(1440) + BigEndian64(19723));
  auto it = ring.lower_bound(place);
  std::vector<std::string> expected;
  for (int i = 0; i < 4; ++i, ++it) {
    if (it == ring.end()) it = ring.begin();
    expected.push_back(it->second);
  }
  EXPECT_EQ(first, expected);

  EXPECT_TRUE(HsDirRing(directory_.Get(), blinded, 19723, 1440, srv, 2, 0)[1].GetMapList().empty());
}

TEST_F(HsDirRingTest, NoQualifyingRelayGivesNoLists) {
  AddRelay('y', 0x38);
  EXPECT_TRUE(HsDirRing(directory_.Get(), std::string(32, 'k'), 1, 1440, std::string(32, 's'), 2, 3).empty());
}

TEST_F(HsDirRingTest, BlindedKeyPairsFollowTheCurrentPeriod) {
  const std::string privateKey = Secret();
  Props()->Set(Value(BH_ID("time_period")), Value(uint32_t{19722}));
  Props()->Set(Value(BH_ID("time_period_length")), Value(uint32_t{1440}));
  Props()->Set(Value(BH_ID("new_srv_count")), Value(uint32_t{1}));
  std::vector<std::string> keys = Directory()->GetBlindedKeyPairs(kPublic, privateKey);
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(HexEncodeLower(keys[0]), kVectors[0].pub);
  EXPECT_EQ(HexEncodeLower(keys[3]), kVectors[1].priv);
  Props()->Set(Value(BH_ID("new_srv_count")), Value(uint32_t{0}));
  keys = Directory()->GetBlindedKeyPairs(kPublic, privateKey);
  EXPECT_EQ(HexEncodeLower(keys[0]), kVectors[1].pub);
  // Before any consensus: length 0 and the earlier period wraps below 0.
  for (const char* key : {"time_period", "time_period_length", "new_srv_count"}) Props()->Set(Value(HashName(key)), Value());
  keys = Directory()->GetBlindedKeyPairs(kPublic, privateKey);
  EXPECT_EQ(keys[0], BlindPublicKey(kPublic, 0, 0));
  EXPECT_EQ(keys[2], BlindPublicKey(kPublic, ~uint64_t{0}, 0));
}

TEST_F(HsDirRingTest, RequestsWaitForReadinessThenAnswerOnce) {
  std::vector<uint32_t> levels;
  int uploads = 0;
  int fetches = 0;
  Value uploaded;
  std::string fetchKey;
  Soon([&] {
    Directory()->RequestUploadHsDirs(kPublic, Secret(), [&](uint32_t level) { levels.push_back(level); },
                                     [&](const Value& periods, const Value&) {
                                       ++uploads;
                                       uploaded = periods;
                                       if (fetches == 1) Quit();
                                     });
    Directory()->RequestFetchHsDirs(kPublic, [&](uint32_t) {},
                                    [&](const Value& lists, const std::string& blinded, const Value&) {
                                      ++fetches;
                                      fetchKey = blinded;
                                      EXPECT_EQ(lists.GetList().size(), 2u);
                                      if (uploads == 1) Quit();
                                    });
    Soon([&] {
      for (char id = 'a'; id < 'a' + 12; ++id) AddRelay(id, 0x8000003f);
      const unsigned long long now = UnixTimeNow();
      for (const char* key : {"consensus_time", "consensus_time_prev", "consensus_time_prev2"}) {
        Props()->Set(Value(HashName(key)), Value(now));
      }
      Props()->Set(Value(BH_ID("time_period")), Value(uint32_t{19722}));
      Props()->Set(Value(BH_ID("time_period_length")), Value(uint32_t{1440}));
      Props()->Set(Value(BH_ID("new_srv_count")), Value(uint32_t{1}));
      clock->AdvanceMilliseconds(500);
    });
  });
  RunLoop();
  EXPECT_EQ(levels, std::vector<uint32_t>{10});
  ASSERT_EQ(uploads, 1);
  ASSERT_EQ(fetches, 1);
  ASSERT_EQ(uploaded.GetList().size(), 2u);
  const PropertyMap& later = uploaded.GetList()[0].GetMap();
  EXPECT_EQ(later.GetById(BH_ID("time_period")).ToUInt64Or(0), 19723u);
  EXPECT_EQ(HexEncodeLower(later.GetById(BH_ID("blind_pubkey")).GetString()), kVectors[0].pub);
  const ValueList& replicas = later.GetById(BH_ID("replicas")).GetList();
  ASSERT_EQ(replicas.size(), 2u);
  EXPECT_EQ(replicas[0].GetMapList().size(), 4u);
  EXPECT_EQ(uploaded.GetList()[1].GetMap().GetById(BH_ID("time_period")).ToUInt64Or(0), 19722u);
  EXPECT_EQ(HexEncodeLower(fetchKey), kVectors[1].pub);
}

}  // namespace
}  // namespace bh
