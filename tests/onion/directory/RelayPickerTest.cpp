#include "onion/directory/RelayPicker.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "onion/directory/DirectoryKeys.h"

namespace bh {
namespace {

// A relay table of plain objects: the choice reads only `flags`,
// `bandwidth` and `location_code`, and the table's `missing_md_count`.
class RelayPickerTest : public ::testing::Test {
 protected:
  RelayPickerTest() { table_ = ContainerObject::Create(PropertyMap(), ConstructionStack{}); }
  ~RelayPickerTest() override { CastTo<ISetup>(table_.Get())->Destroy(PropertyMap()); }

  void AddRelays(int count, uint32_t flags, const std::string& country, uint32_t bandwidth = 100) {
    for (int i = 0; i < count; ++i) {
      PropertyMap properties;
      properties.SetById(dirkey::kFlags, Value(flags));
      properties.SetById(dirkey::kBandwidth, Value(bandwidth));
      properties.SetById(dirkey::kLocationCode, Value(country));
      properties.SetById(BH_ID("serial"), Value(uint32_t(serial_++)));
      ContainerObject::Create(std::move(properties), ConstructionStack{table_});
    }
  }
  void SetMissing(int64_t n) { CastTo<IProp>(table_.Get())->Set(Value(dirkey::kMissingMdCount), Value(static_cast<long long>(n))); }
  static std::string Country(const InterfacePtr<IObj>& relay) {
    return CastTo<IProp>(relay.Get())->Get(Value(dirkey::kLocationCode)).GetString();
  }

  InterfacePtr<IObj> table_;
  std::string countries_;
  RelayPicker picker_{[this] { return countries_; }};
  uint32_t serial_ = 0;
};

TEST_F(RelayPickerTest, MicrodescriptorGate) {
  AddRelays(100, 0x3F, "DE");
  struct Case {
    int64_t missing;
    bool gated;
    bool picked;
  } cases[] = {{15, true, false}, {15, false, true}, {14, true, true}, {14, false, true}};
  for (const Case& c : cases) {
    SetMissing(c.missing);
    EXPECT_EQ(static_cast<bool>(picker_.PickRelay(table_.Get(), 0x30, c.gated)), c.picked) << c.missing << c.gated;
  }
  RelayPicker empty([] { return std::string(); });
  InterfacePtr<IObj> none = ContainerObject::Create(PropertyMap(), ConstructionStack{});
  EXPECT_FALSE(empty.PickRelay(none.Get(), 0x30, false));
  CastTo<ISetup>(none.Get())->Destroy(PropertyMap());
}

TEST_F(RelayPickerTest, FlagsAndBandwidthDecide) {
  AddRelays(5, 0x30, "DE");           // running, stable: no exit
  AddRelays(5, 0x33, "FR");           // exit, fast, running, stable
  AddRelays(5, 0x33, "NL", 0);        // exits without bandwidth
  for (int i = 0; i < 50; ++i) {
    const InterfacePtr<IObj> exit = picker_.PickRelay(table_.Get(), 0x33, false);
    ASSERT_TRUE(exit);
    EXPECT_EQ(Country(exit), "FR");
  }
  EXPECT_EQ(picker_.Candidates(0x33).size(), 10u);
  EXPECT_EQ(picker_.Candidates(0x30).size(), 0u);  // not built yet
  EXPECT_TRUE(picker_.PickRelay(table_.Get(), 0x30, false));
  EXPECT_EQ(picker_.Candidates(0x30).size(), 15u);
  // No relay has the guard flag.
  EXPECT_FALSE(picker_.PickRelay(table_.Get(), 0x04, false));

  // The weighted walk: bandwidths 10, 0, 30 then zeros.
  std::vector<uint32_t> bandwidths(16, 0);
  bandwidths[0] = 10;
  bandwidths[2] = 30;
  EXPECT_EQ(RelayPicker::IndexByBandwidth(bandwidths, 5), 0u);
  for (uint32_t x : {10u, 25u, 39u}) EXPECT_EQ(RelayPicker::IndexByBandwidth(bandwidths, x), 2u) << x;
}

TEST_F(RelayPickerTest, CountriesNarrowOrPadTheCandidates) {
  AddRelays(45, 0x30, "DE");
  AddRelays(60, 0x30, "US");
  struct Case {
    const char* setting;
    size_t size;
    size_t german;  // at least this many German relays, first
  } cases[] = {
      {"de fr", 45, 45},  // 40 or more match: those only
      {" DE\t", 45, 45},
      {"xx", 50, 0},      // no country code: 50 shuffled candidates
  };
  for (const Case& c : cases) {
    countries_ = c.setting;
    picker_.Tick();  // a changed setting empties the cache
    ASSERT_TRUE(picker_.PickRelay(table_.Get(), 0x30, false));
    const auto& list = picker_.Candidates(0x30);
    EXPECT_EQ(list.size(), c.size) << c.setting;
    size_t german = 0;
    while (german < list.size() && Country(list[german]) == "DE") ++german;
    EXPECT_GE(german, c.german) << c.setting;
    if (c.size == 45) {
      EXPECT_EQ(german, 45u) << c.setting;
    }
  }
}

TEST_F(RelayPickerTest, FewMatchesArePaddedAndRebuiltLater) {
  AddRelays(10, 0x30, "FR");
  AddRelays(60, 0x30, "US");
  countries_ = "fr";
  ASSERT_TRUE(picker_.PickRelay(table_.Get(), 0x30, false));
  const auto& list = picker_.Candidates(0x30);
  ASSERT_EQ(list.size(), 50u);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(Country(list[i]), "FR");
  // The first tick sees a new setting and rebuilds at once.
  picker_.Tick();
  EXPECT_TRUE(picker_.Candidates(0x30).empty());
  ASSERT_TRUE(picker_.PickRelay(table_.Get(), 0x30, false));
  EXPECT_EQ(picker_.Countdown(), RelayPicker::kPaddedLifetimeTicks);
  // The padded list lives for 100 ticks, then is rebuilt.
  for (int i = 0; i < RelayPicker::kPaddedLifetimeTicks - 1; ++i) picker_.Tick();
  EXPECT_EQ(picker_.Candidates(0x30).size(), 50u);
  picker_.Tick();
  EXPECT_TRUE(picker_.Candidates(0x30).empty());
  EXPECT_EQ(picker_.Countdown(), 0);
}

}  // namespace
}  // namespace bh
