#include "app/settings/AppSettingDefinitions.h"

#include <gtest/gtest.h>

#include "base/settings/AppSettings.h"

namespace bh {
namespace {

namespace s = app_setting;

TEST(AppSettingDefinitions, DefaultsAndBounds) {
  CreateSettingsObjects();
  DefineAppSettings();
  struct Case {
    uint32_t key;
    Value stored;
    Value expected;
  } cases[] = {
      {s::kMainLogLevel, Value(), Value(1)},
      {s::kMainLogLines, Value(), Value(1000)},
      {s::kFilesLogLevel, Value(), Value(2)},
      {s::kFilesLogLines, Value(), Value(2000)},
      {s::kAutoShutdownDelay, Value(), Value(2)},
      {s::kCheckForUpdates, Value(), Value(1)},
      {s::kAutoShutdown, Value(), Value(0)},
      {s::kAutoShutdownPersist, Value(), Value(0)},
      {s::kTrayFlag, Value(), Value(0)},
      {s::kAutoStartup, Value(), Value(0)},
      {s::kAutoStartupDelay, Value(), Value(0)},
      {s::kLastCheckForUpdate, Value(), Value(0)},
      {s::kMainLogLines, Value(20), Value(100)},
      {s::kMainLogLines, Value(100000), Value(50000)},
      {s::kAutoStartup, Value(7), Value(3)},
      {s::kAutoStartupDelay, Value(61), Value(60)},
      {s::kLastCheckForUpdate, Value(uint64_t{1} << 63), Value(uint64_t{1} << 63)},
      {s::kLastCheckForUpdate, Value(1700000000u), Value(1700000000u)},
      {s::kLastCheckForUpdate, Value(int64_t{1700000000}), Value(int64_t{1700000000})},
  };
  for (const Case& c : cases) {
    StoreSetting(c.key, c.stored);
    const Value got = GetSetting(c.key);
    EXPECT_EQ(got, c.expected) << std::hex << c.key;
    EXPECT_EQ(got.Type(), c.expected.Type()) << std::hex << c.key;
    StoreSetting(c.key, Value());
  }
  size_t defined = 0;
  ForEachSettingDefinition([&](const Value&, const Value& entry) {
    ++defined;
    EXPECT_EQ(entry.GetList().size(), size_t{kSchemaFieldCount});
  });
  EXPECT_EQ(defined, 12u);
}

}  // namespace
}  // namespace bh
