#include "base/numbers/UnitSettings.h"

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

#include "base/numbers/DisplayStyle.h"
#include "base/settings/AppSettings.h"
#include "tests/base/numbers/StyleSnapshot.h"

namespace bh {
namespace {

namespace s = unit_setting;

// A settings store, schema and main-loop timer list in memory, with a clock
// that the test advances.
class FakeHost : public UnitSettingsHost {
 public:
  void DeclareSetting(uint32_t id, const SettingDeclaration& declaration) override {
    schema[id] = declaration;
    entries[id] = SettingSchemaEntry(declaration);
  }

  // Checked as the application's settings check their values.
  Value GetSetting(uint32_t id) override {
    ++reads[id];
    const auto it = stored.find(id);
    return CheckSetting(entries.at(id), it == stored.end() ? nullptr : &it->second);
  }

  Callback Subscribe(const std::vector<uint32_t>& ids, Callback onChange) override {
    subscribed = ids;
    listener = std::move(onChange);
    return [this] {
      subscribed.clear();
      listener = nullptr;
    };
  }

  Callback ScheduleAt(uint64_t due, Callback task) override {
    const uint64_t id = nextTimer++;
    timers.emplace(std::make_pair(due, id), std::move(task));
    return [this, due, id] { timers.erase({due, id}); };
  }

  uint64_t MonotonicNanoseconds() override { return now; }

  // Stores a value and tells the subscriber, as the settings store would.
  void Change(uint32_t id, Value value) {
    stored[id] = std::move(value);
    if (listener && std::count(subscribed.begin(), subscribed.end(), id)) listener();
  }

  void Advance(uint64_t ns) {
    now += ns;
    while (!timers.empty() && timers.begin()->first.first <= now) {
      auto task = std::move(timers.begin()->second);
      timers.erase(timers.begin());
      task();
    }
  }

  std::map<uint32_t, SettingDeclaration> schema;
  std::map<uint32_t, Value> entries;
  std::map<uint32_t, Value> stored;
  std::map<uint32_t, int> reads;
  std::vector<uint32_t> subscribed;
  Callback listener;
  std::map<std::pair<uint64_t, uint64_t>, Callback> timers;
  uint64_t nextTimer = 0;
  uint64_t now = 1'000'000'000;
};

constexpr uint64_t kMs = 1'000'000;

class UnitSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The locale of the examples: "," groups, "." marks decimals.
    host_.stored[s::kThousandsSeparator] = Value(",");
    host_.stored[s::kBytesThousandsSeparator] = Value(",");
    host_.stored[s::kDecimalCharacter] = Value(".");
    settings_.Register();
  }
  void TearDown() override { settings_.Stop(); }

  int Applies() { return host_.reads[s::kUseBigK]; }

  StyleSnapshot snapshot_;
  FakeHost host_;
  UnitSettings settings_{host_};
};

TEST_F(UnitSettingsTest, DeclaresAllEighteen) {
  ASSERT_EQ(host_.schema.size(), 18u);
  EXPECT_EQ(host_.subscribed.size(), 18u);
  const SettingDeclaration& omit = host_.schema.at(s::kOmitI);
  EXPECT_EQ(omit.displayName, "Omit \"i\"");
  EXPECT_EQ(host_.schema.at(s::kPlaces10).displayName, "Maximum Decimal Places With Interger Units 10+");
  const SettingDeclaration& separator = host_.schema.at(s::kChartThousandsSeparator);
  EXPECT_EQ(separator.kind, SettingDeclaration::Kind::String);
  EXPECT_EQ(separator.defaultValue, Value(""));
  ASSERT_EQ(separator.choices.size(), 4u);
  EXPECT_EQ(separator.choices[2].first, Value(" "));
  EXPECT_EQ(separator.choices[3].second, "None");
  EXPECT_EQ(host_.schema.at(s::kBytesMaximumUnit).choices[4].second, "T");
  for (const auto& [id, d] : host_.schema) EXPECT_EQ(d.group, "System") << std::hex << id;

  // As schema entries: seven Values, the choices after the description text.
  const ValueList& entry = host_.entries.at(s::kChartThousandsSeparator).GetList();
  ASSERT_EQ(entry.size(), 7u);
  EXPECT_EQ(entry[kSchemaKind], kSettingKindString);
  EXPECT_EQ(entry[kSchemaMaximum], 1);
  EXPECT_EQ(entry[kSchemaDisplayName].GetString(), "Chart Thousands Separator");
  const ValueList& description = entry[kSchemaDescription].GetList();
  ASSERT_EQ(description.size(), 5u);
  EXPECT_EQ(description[0].GetString(), "Separates blocks of 3 digits");
  EXPECT_EQ(description[4].GetList(), (ValueList{Value(""), Value("None")}));
  const ValueList& bigK = host_.entries.at(s::kUseBigK).GetList();
  EXPECT_EQ(bigK[kSchemaKind], kSettingKindInteger);
  EXPECT_EQ(bigK[kSchemaDescription].GetString(), "Use a capital K for consistency");
  EXPECT_EQ(bigK[kSchemaGroup].GetString(), "System");
}

TEST_F(UnitSettingsTest, DefaultsApplied) {
  EXPECT_EQ(GetUnitFlags(), 3u);
  EXPECT_EQ(FormatNumberForDisplay(0, 1234567), "1.23 M");
  EXPECT_EQ(FormatNumberForDisplay(0, 1000000000000000), "1,000 T");
  EXPECT_EQ(FormatNumberForDisplay(1, 1000000000000000), "1000 T");  // charts: no separator
  EXPECT_EQ(FormatBytesWithSymbolForDisplay(0, 1536), "1.53 KB");
  EXPECT_EQ(FormatNumberForDisplay(3, 1234567), "1,234,567");
  EXPECT_EQ(FormatNumberForDisplay(2, 1000), "1.00 K");
  EXPECT_EQ(FormatBytesForDisplay(5, 1048576), "1,024 K");
  EXPECT_EQ(FormatBytesForDisplay(6, 1048576), "1 M");
  EXPECT_EQ(FormatBytesForDisplay(7, 12), "0.01 K");
  EXPECT_EQ(FormatBytesForDisplay(10, 1000), "1.00 K");
  EXPECT_EQ(FormatBytesForDisplay(11, 0), "0 K");
  EXPECT_TRUE(GetNumberStyleMap(4).empty());
}

TEST_F(UnitSettingsTest, ChangeAppliesAfterDelay) {
  host_.Change(s::kBytesMaximumUnit, Value(1));
  EXPECT_EQ(FormatBytesForDisplay(0, 1234567), "1.23 M");
  host_.Advance(49 * kMs);
  EXPECT_EQ(FormatBytesForDisplay(0, 1234567), "1.23 M");
  host_.Advance(1 * kMs);
  EXPECT_EQ(FormatBytesForDisplay(0, 1234567), "1,234 K");
  EXPECT_FALSE(settings_.ApplyPending());
  for (uint32_t derived : {2u, 10u, 11u}) EXPECT_EQ(GetByteStyle(derived).maxUnit, 1u) << derived;
  EXPECT_EQ(GetByteStyle(3).maxUnit, 0u);
  EXPECT_EQ(GetByteStyle(5).maxUnit, 1u);
  EXPECT_EQ(GetByteStyle(6).maxUnit, 4u);
  EXPECT_EQ(GetByteStyle(7).maxUnit, 4u);
  EXPECT_EQ(GetNumberStyle(0).maxUnit, 4u);
}

TEST_F(UnitSettingsTest, BurstOfChangesAppliesOnce) {
  const int before = Applies();
  host_.Change(s::kUseBigK, Value(0));
  host_.Advance(20 * kMs);
  host_.Change(s::kOmitI, Value(0));
  host_.Advance(49 * kMs);
  EXPECT_EQ(Applies(), before);
  EXPECT_EQ(host_.timers.size(), 1u);
  host_.Advance(1 * kMs);
  EXPECT_EQ(Applies(), before + 1);
  EXPECT_EQ(GetUnitFlags(), 0u);
  host_.Advance(500 * kMs);
  EXPECT_EQ(Applies(), before + 1);
}

TEST_F(UnitSettingsTest, Base1024AndOmitI) {
  host_.Change(s::kBase1024, Value(1));
  host_.Advance(50 * kMs);
  EXPECT_EQ(FormatNumberForDisplay(0, 1536), "1.5 K");  // Omit-i is on by default
  EXPECT_EQ(FormatNumberForDisplay(1, 1536), "1.53 K");
  host_.Change(s::kOmitI, Value(0));
  host_.Advance(50 * kMs);
  EXPECT_EQ(FormatNumberForDisplay(0, 1536), "1.5 Ki");
  EXPECT_EQ(FormatNumberForDisplay(1, 1536), "1.53 K");
}

TEST_F(UnitSettingsTest, NoSeparatorTurnsGroupingOff) {
  host_.Change(s::kThousandsSeparator, Value(""));
  host_.Change(s::kMaximumUnit, Value(0));
  host_.Advance(50 * kMs);
  EXPECT_EQ(FormatNumberForDisplay(0, 1234567), "1234567");
  EXPECT_EQ(FormatNumberForDisplay(2, 1234567), "1234567");
  EXPECT_EQ(FormatNumberForDisplay(3, 1234567), "1234567");
}

TEST_F(UnitSettingsTest, StopUnsubscribesAndCancels) {
  host_.Change(s::kMaximumUnit, Value(1));
  EXPECT_TRUE(settings_.ApplyPending());
  settings_.Stop();
  EXPECT_TRUE(host_.subscribed.empty());
  EXPECT_TRUE(host_.timers.empty());
  host_.Advance(100 * kMs);
  EXPECT_EQ(GetNumberStyle(0).maxUnit, 4u);
}

TEST(MakePropertyMapFromPairs, FirstOfEqualKeysWins) {
  const std::pair<Value, Value> pairs[] = {
      {1u, Value(1)}, {2u, Value(ValueType::Absent)}, {int64_t{1}, Value(3)}};
  const PropertyMap map = MakePropertyMapFromPairs(pairs, 3);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.GetById(1), Value(1));
  EXPECT_TRUE(map.GetById(2).IsAbsent());  // stored as it is
}

}  // namespace
}  // namespace bh
