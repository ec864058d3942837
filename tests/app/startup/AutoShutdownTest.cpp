#include "app/startup/AutoShutdown.h"

#include <gtest/gtest.h>

#include "app/AppObject.h"
#include "app/settings/AppSettingDefinitions.h"
#include "app/settings/StorageFolder.h"
#include "base/settings/AppSettings.h"
#include "core/app/Application.h"
#include "core/lifetime/RefCounted.h"

namespace bh {
namespace {

constexpr uint64_t kMinute = 60'000;

// The check against a clock and a window of the test's own; no transfers
// service, so the idle time is the clock itself.
class AutoShutdownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateSettingsObjects();
    DefineAppSettings();
    app = new RefCounted<AppObject>();
    holder = InterfacePtr<IObj>(app->Identity());
    AutoShutdown::Environment env;
    env.nowMs = [this] { return now; };
    env.keepAwake = [this](bool system, bool) { awake = system; };
    env.windowOpen = [this] { return window; };
    env.openWindow = [this] {
      window = true;
      ++opened;
    };
    env.closeWindow = [this] { window = false; };
    env.quit = [this] { ++quits; };
    app->GetAutoShutdown().SetEnvironment(env);
    app->Set(Value(ids::kLoadStatus), Value(Application::kStateRunning));
  }
  void TearDown() override {
    app->CancelPendingWork();
    ClearFolderOverrides();
  }
  void Mode(int32_t mode, int32_t delay) {
    SetSetting(Value(app_setting::kAutoShutdown), Value(mode));
    SetSetting(Value(app_setting::kAutoShutdownDelay), Value(delay));
  }
  void CheckAt(uint64_t ms) {
    now = ms;
    app->GetAutoShutdown().Check();
  }

  RefCounted<AppObject>* app = nullptr;
  InterfacePtr<IObj> holder;
  uint64_t now = 1'000'000;
  bool awake = false;
  bool window = false;
  int opened = 0;
  int quits = 0;
};

TEST_F(AutoShutdownTest, TheFirstRunningCheckResetsAModeThatIsNotKept) {
  Mode(2, 0);
  CheckAt(1'000'000);
  EXPECT_TRUE(GetAppSettingsObject()->Get(Value(app_setting::kAutoShutdown)).IsEmpty());
  EXPECT_TRUE(awake);
  EXPECT_EQ(quits, 0);
}

TEST_F(AutoShutdownTest, SleepAllowedOnlyAfterTheTwoMinuteFloorAndTheIdleDelay) {
  SetSetting(Value(app_setting::kAutoShutdownPersist), Value(int32_t{1}));
  Mode(1, 0);
  CheckAt(1'000'000);  // idleSince from here
  CheckAt(1'000'000 + 126'000 - 1);
  EXPECT_TRUE(awake);
  EXPECT_EQ(app->Get(Value(app_key::kShutdownOk)), Value(int32_t{0}));
  CheckAt(1'000'000 + 126'000);
  EXPECT_FALSE(awake) << "mode 1 releases the keep-awake request";
  EXPECT_EQ(app->Get(Value(app_key::kShutdownOk)), Value(int32_t{1}));
}

TEST_F(AutoShutdownTest, ModeThreeOpensTheWindowOnceAndModeZeroClosesIt) {
  SetSetting(Value(app_setting::kAutoShutdownPersist), Value(int32_t{1}));
  Mode(3, 2);
  CheckAt(1'000'000);
  CheckAt(1'000'000 + 2 * kMinute + 6'000);
  EXPECT_EQ(opened, 1);
  CheckAt(1'000'000 + 2 * kMinute + 7'000);
  EXPECT_EQ(opened, 1) << "not opened again while open";
  EXPECT_TRUE(awake);
  Mode(0, 2);
  CheckAt(1'000'000 + 2 * kMinute + 8'000);
  EXPECT_FALSE(window);
}

TEST_F(AutoShutdownTest, RequestsOfTheObject) {
  // 2 opens the window even with the mode off.
  app->Set(Value(app_key::kShutdown), Value(int32_t{2}));
  CheckAt(1'000'000);
  EXPECT_TRUE(window);
  // 1 quits, but only once the application runs.
  RefCounted<AppObject>* starting = new RefCounted<AppObject>();
  InterfacePtr<IObj> hold(starting->Identity());
  AutoShutdown::Environment env;
  int quit = 0;
  env.nowMs = [] { return uint64_t{5'000}; };
  env.keepAwake = [](bool, bool) {};
  env.windowOpen = [] { return false; };
  env.openWindow = [] {};
  env.closeWindow = [] {};
  env.quit = [&] { ++quit; };
  starting->GetAutoShutdown().SetEnvironment(env);
  starting->Set(Value(app_key::kShutdown), Value(int32_t{1}));
  starting->GetAutoShutdown().Check();
  EXPECT_EQ(quit, 0);
  starting->Set(Value(ids::kLoadStatus), Value(Application::kStateRunning));
  starting->GetAutoShutdown().Check();
  EXPECT_EQ(quit, 1);
  starting->CancelPendingWork();
}

}  // namespace
}  // namespace bh
