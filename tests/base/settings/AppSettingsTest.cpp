#include "base/settings/AppSettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/object/IObsProp.h"
#include "core/object/IProp.h"

namespace bh {
namespace {

// Fresh objects per test: the handles are process-wide.
class AppSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { CreateSettingsObjects(); }
};

Value Entry(Value kind, Value fallback, Value minimum, Value maximum, size_t size = kSchemaFieldCount) {
  ValueList list{std::move(kind), std::move(fallback), std::move(minimum), std::move(maximum),
                 Value("Name"),   Value("Description"), Value("System")};
  list.resize(size, Value("extra"));
  return Value(std::move(list));
}

constexpr uint64_t kAllOnes = ~uint64_t{0};

TEST_F(AppSettingsTest, ReadsAreCheckedAgainstTheDefinition) {
  const Value count(HashName("count"));
  const Value name(HashName("name text"));
  const Value last(HashName("last"));
  const Value weird(HashName("weird"));
  const Value six(HashName("six"));
  const Value eight(HashName("eight"));
  const Value free(HashName("free"));
  IProp* schema = GetSettingsSchema();
  schema->Set(count, Entry(Value(kSettingKindInteger), Value(2), Value(0), Value(3)));
  schema->Set(name, Entry(Value(kSettingKindString), Value("dflt"), Value(1), Value(4)));
  schema->Set(last, Entry(Value(kSettingKindInteger), Value(0), Value(0), Value(kAllOnes)));
  schema->Set(weird, Entry(Value(uint64_t{1} << 32 | kSettingKindInteger), Value(9), Value(0), Value(1)));
  schema->Set(six, Entry(Value(kSettingKindInteger), Value(1), Value(0), Value(1), 6));
  schema->Set(eight, Entry(Value(static_cast<int32_t>(kSettingKindInteger)), Value(1), Value(0), Value(5), 8));
  struct Case {
    const char* what;
    Value key;
    Value stored;
    Value expected;
  } cases[] = {
      {"unset integer: default", count, Value(), Value(2)},
      {"string stored for integer", count, Value("1"), Value(2)},
      {"double stored for integer", count, Value(1.0), Value(2)},
      {"uint64 above the maximum: the bound's tag", count, Value(uint64_t{5}), Value(3)},
      {"below the minimum", count, Value(-1), Value(0)},
      {"in range keeps its tag", count, Value(uint64_t{1}), Value(uint64_t{1})},
      {"all-ones maximum: uint32 unchanged", last, Value(7u), Value(7u)},
      {"all-ones maximum: uint64 unchanged", last, Value(kAllOnes - 1), Value(kAllOnes - 1)},
      {"all-ones maximum: int64 unchanged", last, Value(int64_t{1} << 40), Value(int64_t{1} << 40)},
      {"empty string: default", name, Value(""), Value("dflt")},
      {"long string cut", name, Value("abcdef"), Value("abcd")},
      {"string in range", name, Value("abc"), Value("abc")},
      {"integer for string: default", name, Value(7), Value("dflt")},
      {"64-bit kind with upper half set matches nothing", weird, Value(5), Value(5)},
      {"six elements: absent", six, Value(1), Value(ValueType::Absent)},
      {"eight elements are used; int32 kind matches", eight, Value(9), Value(5)},
      {"no definition: absent", free, Value(1), Value(ValueType::Absent)},
  };
  for (const Case& c : cases) {
    SetSetting(c.key, c.stored);
    const Value got = GetSetting(c.key);
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(got.Type(), c.expected.Type()) << c.what;
  }
  // A kind that matches nothing with nothing stored gives the default.
  SetSetting(weird, Value());
  EXPECT_EQ(GetSetting(weird), Value(9));
}

TEST_F(AppSettingsTest, NegativeStringBoundsMeanNoBound) {
  const Value key(HashName("free text"));
  GetSettingsSchema()->Set(key, Entry(Value(kSettingKindString), Value("d"), Value(-1), Value(-1)));
  SetSetting(key, Value(""));
  EXPECT_EQ(GetSetting(key), Value(""));
  SetSetting(key, Value(std::string(5000, 'x')));
  EXPECT_EQ(GetSetting(key).GetString().size(), 5000u);
}

class Recorder final : public IPropObs {
 public:
  void* Cast(InterfaceId id) override {
    return id == IObj::kId || id == IPropObs::kId ? static_cast<IPropObs*>(this) : nullptr;
  }
  void AddRef() override {}
  void Release() override {}
  void OnPropertyChanged(const ObjRef<IObj>&, const Value& key, const Value& newValue, const Value&) override {
    seen.push_back({key, newValue});
  }
  std::vector<std::pair<Value, Value>> seen;
};

TEST_F(AppSettingsTest, SetSettingNotifiesOnlyRealChangesAndEmptyErases) {
  const Value key(HashName("count"));
  GetSettingsSchema()->Set(key, Entry(Value(kSettingKindInteger), Value(2), Value(0), Value(3)));
  Recorder recorder;
  CastTo<IKeyObs>(GetAppSettingsObject())->AddKeyListener(key, &recorder);
  int watched = 0;
  auto stop = WatchSettings({HashName("count")}, [&] { ++watched; });
  SetSetting(key, Value(1));
  SetSetting(key, Value(1));   // equal: nobody is told
  SetSetting(key, Value(1u));  // equal by number: still no change
  SetSetting(key, Value());    // erases, and reads the default again
  SetSetting(key, Value());    // absent already: nothing
  EXPECT_EQ(GetSetting(key), Value(2));
  EXPECT_TRUE(GetAppSettingsObject()->Get(key).IsEmpty());
  ASSERT_EQ(recorder.seen.size(), 2u);
  EXPECT_TRUE(recorder.seen[1].second.IsEmpty());
  EXPECT_EQ(watched, 2);
  stop();
  SetSetting(key, Value(3));
  EXPECT_EQ(watched, 2);
  CastTo<IKeyObs>(GetAppSettingsObject())->RemoveKeyListener(key, &recorder);
}

TEST_F(AppSettingsTest, WatchesSurviveNewObjectsAndMayEndThemselves) {
  int count = 0;
  std::function<void()> stop;
  stop = WatchSettings({7u}, [&] {
    ++count;
    stop();
  });
  CreateSettingsObjects();
  StoreSetting(7, Value(1));
  StoreSetting(7, Value(2));
  EXPECT_EQ(count, 1);
}

TEST_F(AppSettingsTest, DefinitionsAreVisitedInKeyOrderWithoutTheName) {
  DeclareSetting(30, Entry(Value(kSettingKindInteger), Value(0), Value(0), Value(1)));
  DeclareSetting(10, Entry(Value(kSettingKindInteger), Value(0), Value(0), Value(1)));
  std::vector<Value> keys;
  ForEachSettingDefinition([&](const Value& key, const Value&) { keys.push_back(key); });
  EXPECT_EQ(keys, (std::vector<Value>{Value(10u), Value(30u)}));
  EXPECT_EQ(GetSettingsSchema()->Get(Value(HashName("name"))), Value(kSettingsSchemaName));
}

}  // namespace
}  // namespace bh
