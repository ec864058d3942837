// Statistics files: their blocks and digests, and the group objects that
// keep their meters in them across destruction and re-creation.
#include <sys/stat.h>
#include <unistd.h>

#include "tests/net/bandwidth/BandwidthFixture.h"

#include "core/time/Clock.h"
#include "files/stream/MemoryStream.h"
#include "files/stream/StreamSHA1HashVerifier.h"
#include "net/bandwidth/StatisticsStore.h"

namespace bh {
namespace {

using test::Prop;

// A meter's saved form with `points` varied points in its finest series.
PropertyMap BusyMeterMap(uint32_t points) {
  UInt32List values;
  uint32_t x = 12345;
  for (uint32_t i = 0; i < points; ++i) values.push_back(x = x * 1103515245u + 12345u);
  PropertyMap meter;
  meter.Set(Value("b"), Value(points));
  meter.Set(Value("t"), Value(ValueList{Value(1u), Value(0u), Value(0u), Value(uint64_t(0)), Value(0u),
                                        Value(std::move(values))}));
  PropertyMap map;
  map.Set(Value(kStatisticsInKey), Value(std::move(meter)));
  return map;
}

TEST(StatisticsFileTest, BlocksDigestsAndStoreNames) {
  const PropertyMap map = BusyMeterMap(20000);
  const std::string bytes = EncodeStatisticsFile("bandwidth_group_a", map);
  // Blocks: a length word, the payload, a 20-byte digest; all but the last
  // hold at least 16384 bytes.
  std::vector<uint32_t> lengths;
  for (size_t at = 0; at < bytes.size();) {
    ASSERT_LE(at + 4, bytes.size());
    const uint32_t length = uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
                            uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    lengths.push_back(length);
    at += 4 + length + 20;
    ASSERT_LE(at, bytes.size());
  }
  ASSERT_GE(lengths.size(), 1u);
  for (size_t i = 0; i + 1 < lengths.size(); ++i) EXPECT_GE(lengths[i], 16384u);
  EXPECT_GT(bytes.size(), 16384u);
  // The payload starts a gzip stream.
  EXPECT_EQ(bytes.substr(4, 2), std::string("\x1f\x8b", 2));

  const std::optional<PropertyMap> back = DecodeStatisticsFile("bandwidth_group_a", bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, map);
  // Another store's name, or one changed byte, loads nothing.
  EXPECT_FALSE(DecodeStatisticsFile("bandwidth_group_b", bytes));
  std::string damaged = bytes;
  damaged[damaged.size() / 2] ^= 1;
  EXPECT_FALSE(DecodeStatisticsFile("bandwidth_group_a", damaged));
  EXPECT_FALSE(DecodeStatisticsFile("x", ""));
  // Blocks that verify around bytes that are no gzip stream load nothing
  // either, rather than failing the owner's set-up.
  MemoryStream garbage;
  StreamSHA1HashVerifier verifier(garbage, "bandwidth_group_abhs", 16384);
  verifier.Write("not a compressed stream at all");
  verifier.Flush();
  EXPECT_FALSE(DecodeStatisticsFile("bandwidth_group_a", garbage.Buffer()));
}

TEST(StatisticsFileTest, OnlySafeNamesNameFiles) {
  EXPECT_TRUE(IsSafeStatisticsName("bandwidth_group_office"));
  EXPECT_TRUE(IsSafeStatisticsName("bandwidth_group_"));
  for (const char* name : {"bandwidth_group_../../x", "bandwidth_group_a/b", "bandwidth_group_a\\b",
                           "bandwidth_group_a:b", "bandwidth_group_\x01", "bandwidth_group_a*"}) {
    EXPECT_FALSE(IsSafeStatisticsName(name)) << name;
  }
  EXPECT_FALSE(IsSafeStatisticsName(std::string("bandwidth_group_a\0b", 19)));
}

class BandwidthGroupTest : public test::BandwidthLoopTest {
 protected:
  void SetUp() override { clock->AdvanceMilliseconds(1000 - MeterNow() % 1000); }
  // One second of traffic into the group's in meter.
  void Count(BandwidthGroupStats& group, uint64_t bytes) {
    group.Store().In().AddBytes(bytes);
    clock->AdvanceMilliseconds(1000);
  }
  test::BandwidthWorld world;
};

TEST_F(BandwidthGroupTest, RecordFollowsItsPropertiesAndPointersStay) {
  PropertyMap more;
  more.Set(Value(bwkey::kInLimit), Value("2m"));
  InterfacePtr<IObj> object = test::MakeGroup("web", std::move(more));
  BandwidthGroupStats& group = *test::AsGroup(object.Get());
  EXPECT_EQ(group.Throttle().incoming.Rate(), 2'000'000u);
  EXPECT_EQ(group.Throttle().outgoing.Rate(), 0u);
  EXPECT_EQ(group.Throttle().incoming.WeightPercent(), 100u);
  EXPECT_EQ(group.Throttle().outgoing.Level(), 4u);
  EXPECT_EQ(group.StoreName(), "bandwidth_group_web");
  const Value in = Prop(object.Get(), bwkey::kStIn);
  const Value record = Prop(object.Get(), bwkey::kThrottleGroup);
  EXPECT_EQ(in.AsPointer(), &group.Store().In());
  EXPECT_EQ(Prop(object.Get(), bwkey::kStOut).AsPointer(), &group.Store().Out());
  EXPECT_EQ(record.AsPointer(), &group.Throttle());

  IProp* properties = CastTo<IProp>(object.Get());
  const std::pair<uint32_t, const char*> changes[] = {
      {bwkey::kOutConnShare, "50"}, {bwkey::kOutPrioGroup, "7"}, {bwkey::kOutLimit, "100 k"},
      {bwkey::kInConnShare, "5x"}, {bwkey::kInPrioGroup, ""},
  };
  for (const auto& [key, text] : changes) properties->Set(Value(key), Value(text));
  EXPECT_EQ(group.Throttle().outgoing.WeightPercent(), 50u);
  EXPECT_EQ(group.Throttle().outgoing.Level(), 7u);
  EXPECT_EQ(group.Throttle().outgoing.Rate(), 100'000u);
  EXPECT_EQ(group.Throttle().incoming.WeightPercent(), 0u);
  EXPECT_EQ(group.Throttle().incoming.Level(), 0u);
  properties->Set(Value(bwkey::kOutLimit), Value(int32_t(5)));  // not a text: 0
  EXPECT_EQ(group.Throttle().outgoing.Rate(), 0u);
  EXPECT_EQ(Prop(object.Get(), bwkey::kStIn), in);
  EXPECT_EQ(Prop(object.Get(), bwkey::kThrottleGroup), record);
  DestroyObject(object);
}

TEST_F(BandwidthGroupTest, CountersOutliveTheGroupWithTheGapAsSilence) {
  {
    InterfacePtr<IObj> object = test::MakeGroup("office");
    BandwidthGroupStats& group = *test::AsGroup(object.Get());
    for (int i = 0; i < 5; ++i) Count(group, 700);
    EXPECT_FALSE(world.folder.Exists(world.StatisticsFile("bandwidth_group_office")));
    DestroyObject(object);
  }
  ASSERT_TRUE(world.folder.Exists(world.StatisticsFile("bandwidth_group_office")));
  // Another group's file copied over this one's does not load.
  world.folder.Write(world.StatisticsFile("bandwidth_group_other"),
                     world.folder.Read(world.StatisticsFile("bandwidth_group_office")));

  clock->AdvanceMilliseconds(60'000);  // wall time moves with it
  InterfacePtr<IObj> again = test::MakeGroup("office");
  const TrafficSeries& finest = test::AsGroup(again.Get())->Store().In().Series()[0];
  ASSERT_GE(finest.Size(), 65u);
  EXPECT_EQ(finest.At(0), 0u);
  EXPECT_EQ(finest.At(59), 0u);
  EXPECT_EQ(finest.At(60), 700u);
  EXPECT_EQ(finest.At(64), 700u);

  InterfacePtr<IObj> other = test::MakeGroup("other");
  EXPECT_TRUE(test::AsGroup(other.Get())->Store().In().Series()[0].Points().empty());
  DestroyObject(again);
  DestroyObject(other);
}

TEST_F(BandwidthGroupTest, SavesInTheBackgroundThenOnceOnQuitting) {
  InterfacePtr<IObj> object = test::MakeGroup("bg");
  BandwidthGroupStats& group = *test::AsGroup(object.Get());
  Count(group, 100);
  const std::string file = world.StatisticsFile("bandwidth_group_bg");
  // The first save comes 120 to 159 seconds after the start.
  clock->AdvanceMilliseconds(118'000);
  Soon([&] { Soon([&] { Quit(); }); });
  RunLoop();
  EXPECT_FALSE(world.folder.Exists(file));
  clock->AdvanceMilliseconds(41'000);
  std::function<void()> poll = [&] {
    if (world.folder.Exists(file) && group.Store().IsSavePending()) {
      Quit();
      return;
    }
    Soon(poll);
  };
  Soon(poll);
  RunLoop();
  ASSERT_TRUE(world.folder.Exists(file));

  // Quitting saves at once, once; destruction afterwards saves nothing.
  std::remove(world.folder.Text(file).c_str());
  world.SetStatus(Application::kStateQuitting);
  EXPECT_TRUE(world.folder.Exists(file));
  EXPECT_FALSE(group.Store().IsSavePending());
  std::remove(world.folder.Text(file).c_str());
  DestroyObject(object);
  EXPECT_FALSE(world.folder.Exists(file));
}

// A group's name becomes part of a file name: one that could name a file
// elsewhere, or none, keeps its counters in memory only.
TEST_F(BandwidthGroupTest, UnsafeGroupNamesNameNoFile) {
  world.folder.MakeFolder("0_storage");
  world.folder.MakeFolder("0_storage/statistics");
  for (const char* name : {"../../escaped", "a/b", "x\\y"}) {
    InterfacePtr<IObj> object = test::MakeGroup(name);
    Count(*test::AsGroup(object.Get()), 10);
    DestroyObject(object);
  }
  EXPECT_FALSE(world.folder.Exists("escaped.dat"));
  EXPECT_FALSE(world.folder.Exists("0_storage/escaped.dat"));
  EXPECT_FALSE(world.folder.Exists("0_storage/statistics/bandwidth_group_a"));
  EXPECT_FALSE(world.folder.Exists("0_storage/statistics/bandwidth_group_x\\y.dat"));
}

// Without a configuration folder a store's path would be relative to
// wherever the process runs: it keeps its meters in memory instead.
TEST_F(BandwidthGroupTest, NoConfigurationFolderNoFile) {
  test::TempFolder cwd;
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(cwd.Text().c_str()), 0);
  SetAppObject(nullptr);
  InterfacePtr<IObj> object = test::MakeGroup("nowhere");
  Count(*test::AsGroup(object.Get()), 10);
  EXPECT_FALSE(test::AsGroup(object.Get())->Store().IsSavePending());
  DestroyObject(object);
  EXPECT_FALSE(cwd.Exists("0_storage"));
  ASSERT_EQ(chdir(previous), 0);
}

}  // namespace
}  // namespace bh
