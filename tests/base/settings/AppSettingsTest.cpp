#include "base/settings/AppSettings.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// Ids of this test only: the maps are process-wide.
constexpr uint32_t kCount = HashName("test settings count");
constexpr uint32_t kName = HashName("test settings name");
constexpr uint32_t kFree = HashName("test settings free");

Value Entry(uint32_t kind, Value fallback, int32_t minimum, int32_t maximum) {
  return Value(ValueList{Value(kind), std::move(fallback), Value(minimum), Value(maximum), Value("Name"),
                         Value("Description"), Value("System")});
}

TEST(AppSettings, ValuesAreCheckedAgainstTheirSchemaEntry) {
  DeclareSetting(kCount, Entry(kSettingKindInteger, Value(5), 0, 8));
  DeclareSetting(kName, Entry(kSettingKindString, Value("."), 1, 2));
  struct Case {
    uint32_t id;
    Value stored;
    Value expected;
  } cases[] = {
      {kCount, Value(), Value(5)},                       // unset: the default
      {kCount, Value(3u), Value(3)},                     // any integer kind
      {kCount, Value(int64_t{99}), Value(8)},            // clamped
      {kCount, Value(-4), Value(0)},
      {kCount, Value(uint64_t(1) << 63), Value(8)},     // beyond signed 64 bits
      {kCount, Value("3"), Value(5)},                    // another kind: the default
      {kName, Value(","), Value(",")},
      {kName, Value("abc"), Value("ab")},                // cut to the maximum
      {kName, Value(""), Value(".")},                    // shorter than the minimum
      {kName, Value(7), Value(".")},
  };
  for (const Case& c : cases) {
    StoreSetting(c.id, c.stored);
    const Value got = GetSetting(c.id);
    EXPECT_EQ(got, c.expected) << c.id << " " << c.stored.ToString();
    EXPECT_EQ(got.Type(), c.expected.Type()) << c.stored.ToString();
  }
  // Without a schema entry the stored value comes back as it is.
  EXPECT_TRUE(GetSetting(kFree).IsEmpty());
  StoreSetting(kFree, Value(2.5));
  EXPECT_EQ(GetSetting(kFree), Value(2.5));
  StoreSetting(kFree, Value());
  EXPECT_TRUE(GetSetting(kFree).IsEmpty());
  EXPECT_EQ(GetSettingSchemaEntry(kCount).GetList().size(), size_t(kSchemaFieldCount));
}

TEST(AppSettings, WatchersHearOfChangesUntilTheyUnsubscribe) {
  int counted = 0, named = 0;
  auto stopCount = WatchSettings({kCount}, [&] { ++counted; });
  std::function<void()> stopName;
  stopName = WatchSettings({kName, kCount}, [&] {
    ++named;
    stopName();  // ends itself while being told
  });
  StoreSetting(kCount, Value(1));
  StoreSetting(kCount, Value(1));  // no change, no news
  StoreSetting(kCount, Value(1u));  // another kind is a change
  StoreSetting(kFree, Value(1));    // nobody watches it
  EXPECT_EQ(counted, 2);
  EXPECT_EQ(named, 1);
  stopCount();
  StoreSetting(kCount, Value(2));
  EXPECT_EQ(counted, 2);
  StoreSetting(kCount, Value());
  StoreSetting(kFree, Value());
}

}  // namespace
}  // namespace bh
