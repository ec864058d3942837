#include "app/log/EventLog.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings/AppSettingDefinitions.h"
#include "base/settings/AppSettings.h"
#include "base/time/DateFormat.h"
#include "core/object/IProp.h"
#include "tests/core/LoopFixture.h"

namespace bh {
namespace {

class Lines final : public IEventLogListener {
 public:
  void OnLogLine(IEventLog*, const std::string& text) override { seen.push_back(text); }
  std::vector<std::string> seen;
};

class EventLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateSettingsObjects();
    DefineAppSettings();
    log = FilesEventLog::Create(nullptr);
    events = CastTo<IEventLog>(log.Get());
    props = CastTo<IProp>(log.Get());
    events->AddListener(&lines);
    events->AddListener(&lines);  // once only
  }
  void TearDown() override {
    events->RemoveListener(&lines);
    CastTo<ISetup>(log.Get())->Destroy(PropertyMap());
  }

  test::ScopedManualClock clock;
  InterfacePtr<IObj> log;
  IEventLog* events = nullptr;
  IProp* props = nullptr;
  Lines lines;
};

TEST_F(EventLogTest, LevelsDateLinesAndListeners) {
  EXPECT_EQ(events->GetLevel(), 2u);
  EXPECT_EQ(events->GetMaxLines(), 2000u);
  EXPECT_EQ(events->GetLogId(), HashName("fileseventlog"));
  const uint64_t t = UnixTimeNow();
  StoreSetting(app_setting::kFilesLogLevel, Value(1));
  // The first message of a run brings its date line.
  const std::vector<std::string> expected = {"  *** " + FormatLocalDate(t) + " ***",
                                             "[" + FormatLocalTime(t) + "]  log detail level set to 1"};
  EXPECT_EQ(events->GetLines(), expected);
  EXPECT_EQ(lines.seen, expected);
  events->Clear();
  bool called = false;
  events->Log(2, [&] {
    called = true;
    return std::string("hidden");
  });
  EXPECT_FALSE(called);
  EXPECT_EQ(lines.seen.size(), 2u);
  events->Log(1, [] { return std::string("first"); });
  EXPECT_EQ(events->GetLines(), std::vector<std::string>{"[" + FormatLocalTime(t) + "]  first"});

  // Same day: no new date line; the next day: one.
  events->Log(0, [] { return std::string("second"); });
  EXPECT_EQ(events->GetLines().size(), 2u);
  clock->Advance(uint64_t{86400} * 1'000'000'000ull);
  events->Log(0, [] { return std::string("tomorrow"); });
  const std::vector<std::string> all = events->GetLines();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2], "  *** " + FormatLocalDate(UnixTimeNow()) + " ***");
  EXPECT_NE(all[2], expected[0]);
}

TEST_F(EventLogTest, PropertiesOverrideSettingsAndLogTheLevelChange) {
  StoreSetting(app_setting::kFilesLogLevel, Value(1));
  lines.seen.clear();
  props->Set(Value(kLogLevelKey), Value(2u));
  ASSERT_FALSE(lines.seen.empty());
  EXPECT_NE(lines.seen.back().find("]  log detail level set to 2"), std::string::npos);
  StoreSetting(app_setting::kFilesLogLevel, Value(0));  // the property still rules
  EXPECT_EQ(events->GetLevel(), 2u);
  props->Set(Value(kLogLevelKey), Value());
  EXPECT_EQ(events->GetLevel(), 0u);
  EXPECT_NE(lines.seen.back().find("]  log detail level set to 0"), std::string::npos);

  // Line limits: lowering keeps the newest; 0 stores nothing but still tells.
  StoreSetting(app_setting::kFilesLogLines, Value(1000));
  for (int i = 0; i < 1000; ++i) events->Log(0, [i] { return std::to_string(i); });
  EXPECT_EQ(events->GetLines().size(), 1000u);
  StoreSetting(app_setting::kFilesLogLines, Value(100));
  const std::vector<std::string> kept = events->GetLines();
  ASSERT_EQ(kept.size(), 100u);
  EXPECT_NE(kept.back().find("]  999"), std::string::npos);
  EXPECT_NE(kept.front().find("]  900"), std::string::npos);
  props->Set(Value(kLogSizeKey), Value(0));
  EXPECT_TRUE(events->GetLines().empty());
  const size_t told = lines.seen.size();
  events->Log(0, [] { return std::string("x"); });
  EXPECT_TRUE(events->GetLines().empty());
  EXPECT_EQ(lines.seen.size(), told + 1);
}

}  // namespace
}  // namespace bh
