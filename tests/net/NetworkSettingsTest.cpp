#include <gtest/gtest.h>

#include "core/object/HashName.h"
#include "core/object/IProp.h"
#include "net/NetValue.h"
#include "net/resolve/Resolver.h"
#include "net/settings/NetworkSettings.h"
#include "tests/core/LoopFixture.h"

namespace bh {
namespace {

class NetworkSettingsTest : public ::testing::Test {
 protected:
  NetworkSettingsTest() { CreateNetworkSettingsObjects(); }
  ~NetworkSettingsTest() override { DestroyNetworkSettingsObjects(); }
};

constexpr uint32_t kLimit = BH_ID("test_limit");
constexpr uint32_t kList = BH_ID("test_list");
constexpr uint32_t kRatio = BH_ID("test_ratio");

TEST_F(NetworkSettingsTest, ValuesAreCheckedAgainstTheirDeclarations) {
  uint32_t limit = 7;
  DeclareBoundInteger(kLimit, &limit, 30, 1, 600, "Test");
  DeclareNetworkSetting(kList, kSettingString, Value("a b c"), Value(2), Value(4), "Test");
  DeclareNetworkSetting(kRatio, kSettingFloat, Value(0.5), Value(0), Value(1), "Test");

  struct Case {
    uint32_t id;
    Value stored;
    Value expected;
  };
  const Case cases[] = {
      {kLimit, Value(), Value(30u)},                 // nothing stored: the default
      {kLimit, Value(0u), Value(1u)},                // below the minimum
      {kLimit, Value(int64_t{900}), Value(600u)},    // above the maximum
      {kLimit, Value(int32_t{45}), Value(45)},       // any integer tag
      {kLimit, Value("45"), Value(30u)},             // a text is not an integer
      {kLimit, Value(45.0), Value(30u)},             // nor is a floating value
      {kList, Value("abcdef"), Value("abcd")},       // cut to the maximum
      {kList, Value(""), Value("a b c")},            // empty: the default
      {kList, Value("x"), Value("a b c")},           // shorter than the minimum
      {kRatio, Value(2.0), Value(1)},                // clamped
      {kRatio, Value(1u), Value(0.5)},               // not floating: the default
  };
  for (const Case& c : cases) {
    SetNetworkSetting(Value(c.id), c.stored);
    Value got = GetNetworkSetting(Value(c.id));
    EXPECT_TRUE(got == c.expected) << "id " << c.id;
  }
  EXPECT_TRUE(GetNetworkSetting(Value(BH_ID("undeclared"))).IsAbsent());

  SetNetworkSetting(Value(kLimit), Value(0u));
  RefreshBoundSettings();
  EXPECT_EQ(limit, 1u);

  uint32_t orphan = 5;
  BindSettingVariable(BH_ID("undeclared"), &orphan);
  uint32_t second = 0;
  BindSettingVariable(kLimit, &second);  // replaces the first binding
  limit = 99;
  RefreshBoundSettings();
  EXPECT_EQ(orphan, 0u);
  EXPECT_EQ(second, 1u);
  EXPECT_EQ(limit, 99u);
}

TEST_F(NetworkSettingsTest, LoadingTextReplacesEveryValue) {
  SetNetworkSetting(Value(BH_ID("old")), Value(3u));
  LoadNetworkSettingsText("a = 5 // x\r\nb=0x10\n= 9\nnot a setting\r  c = -2  ");
  IProp* store = GetNetworkSettingsStore();
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(store->Get(Value(BH_ID("old"))).IsEmpty());
  EXPECT_EQ(ValueLow32(store->Get(Value(BH_ID("a")))), 5u);
  EXPECT_EQ(ValueLow32(store->Get(Value(BH_ID("b")))), 16u);
  EXPECT_EQ(ValueLow32(store->Get(Value(BH_ID("c")))), static_cast<uint32_t>(-2));
  size_t keys = 0;
  ForEachNetworkSetting([&](const Value& key) {
    EXPECT_FALSE(key == Value("name"));
    ++keys;
  });
  EXPECT_GE(keys, 3u);
}

TEST_F(NetworkSettingsTest, ComponentDeclarationsBindTheirVariables) {
  ResolverSettings saved = GetResolverSettings();
  DeclareResolverSettings();
  SetNetworkSetting(Value(HashName("resolver_timeout")), Value(1u));
  RefreshBoundSettings();
  EXPECT_EQ(GetResolverSettings().timeoutSeconds, 5u);
  EXPECT_EQ(GetResolverSettings().cacheTtlSeconds, 120u);
  const Value stored = GetSettingsRegistry()->Get(Value(HashName("resolver_concurrency")));
  const ValueList& declaration = stored.GetList();
  ASSERT_EQ(declaration.size(), 7u);
  EXPECT_EQ(declaration[6].GetString(), "Resolver");
  DestroyNetworkSettingsObjects();
  GetResolverSettings() = saved;
}

class NetworkSettingsRefreshTest : public test::LoopTest {
 protected:
  ~NetworkSettingsRefreshTest() override { DestroyNetworkSettingsObjects(); }
};

TEST_F(NetworkSettingsRefreshTest, BoundVariablesAreRefreshedAtStartOnTheFirstTurnAndEvery26Seconds) {
  uint32_t limit = 0;
  InstallNetworkSettingsHooks(app);
  app.AddStartupHook(94, [&] { DeclareBoundInteger(kLimit, &limit, 30, 1, 600, "Test"); });
  app.RunStartupHooks();
  EXPECT_EQ(limit, 30u) << "refreshed once the declarations are in";

  SetNetworkSetting(Value(kLimit), Value(45u));
  uint64_t due = 0;
  Post(app.GetNormalQueue(), [&] {
    EXPECT_EQ(limit, 45u) << "refreshed again on the loop's first turn";
    SetNetworkSetting(Value(kLimit), Value(900u));
    due = app.NextTimedTaskDue();
    const uint64_t now = MonotonicNanoseconds();
    // The clock counts a nanosecond or so per reading.
    EXPECT_LE(due, now + kSettingsRefreshNs);
    EXPECT_GT(due, now + kSettingsRefreshNs - 1'000'000);
    constexpr uint64_t kEarly = 1'000'000;
    app.ScheduleAt(due - kEarly, [&] {
      EXPECT_EQ(limit, 45u) << "refreshed early";
      clock->Advance(kEarly);
    });
    // Added after the refresh due at the same time, so it runs after it.
    app.ScheduleAt(due, [&] {
      EXPECT_EQ(limit, 600u) << "clamped to the maximum";
      app.Quit(0);
    });
    clock->Advance(due - kEarly - now);
  });
  RunLoop();
  EXPECT_NE(due, 0u);
  EXPECT_EQ(app.TimedTaskCount(), 0u) << "the loop's end cancelled the next refresh";
}

}  // namespace
}  // namespace bh
