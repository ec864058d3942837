// The whole start-up in this process, on a folder of its own. (It runs the
// main loop, whose end runs the loop-exit hooks: it sorts after the test of
// the hook table.)
#include "app/AppObject.h"

#include <thread>

#include <gtest/gtest.h>

#include "app/settings/AppSettingDefinitions.h"
#include "app/startup/AutoShutdown.h"
#include "base/settings/AppSettings.h"
#include "core/lifetime/RefCounted.h"
#include "core/app/PostTask.h"
#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "core/object/ObjectQueries.h"
#include "core/registry/IEventLog.h"
#include "files/log/FileLog.h"
#include "os/instance/SingleInstance.h"
#include "tests/core/ChildProcess.h"
#include "tests/files/system/AppLoop.h"

namespace bh {
namespace {

using test::AppLoop;

// Runs the loop until `app` reports "running" (or the watchdog ends it).
void RunUntilRunning(AppObject* app) {
  std::function<void()> poll;
  poll = [&] {
    if (app->Get(Value(ids::kLoadStatus)) == Value(Application::kStateRunning)) {
      AppLoop::Stop();
      return;
    }
    GetApplication().ScheduleAt(MonotonicNanoseconds() + 5'000'000, poll);
  };
  poll();
  AppLoop().Run(std::chrono::seconds(60));
}

TEST(AppStartup, StartUpReachesRunningAndTheEndSavesAndFreesTheLock) {
  ClearFolderOverrides();
  CreateSettingsObjects();
  DefineAppSettings();
  EnsureStoreObjects();
  RefCounted<AppObject>* app = new RefCounted<AppObject>();
  InterfacePtr<IObj> holder(app->Identity());
  const std::string folder = test::MakeTempFolder("appobject");
  app->SetArguments({"-c", folder + "/config"});
  app->SetInstanceName("appobject-test");
  app->Setup(PropertyMap(), ConstructionStack());
  // The message that starts the normal start-up cannot run the option
  // step a second time (it would post a second locking step).
  EXPECT_EQ(app->Handle(Value(app_key::kStartNormallyMessage), Value()), Value(int32_t{0}));
  RunUntilRunning(app);
  ASSERT_EQ(app->Get(Value(ids::kLoadStatus)), Value(Application::kStateRunning));
  EXPECT_EQ(app->Get(Value(app_key::kRunning)), Value(int32_t{1}));
  EXPECT_EQ(app->Get(Value(ids::kConfigPath)).GetStringList().back(), "config");
  EXPECT_EQ(GetAppSettingsObject()->Get(Value(app_key::kChartMaximumUnit)), Value(int32_t{4}));
  // No settings store before: the previous run's version stays empty.
  EXPECT_TRUE(GetAppSettingsObject()->Get(Value(app_key::kLastRunVersion)).IsEmpty());
  EXPECT_TRUE(app->GetAutoShutdown().Running());
  EXPECT_FALSE(SingleInstanceLock("appobject-test")) << "the running instance holds the lock";
  const std::vector<std::string> lines = app->GetLines();
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  size_t at = 0;
  for (const char* step : {"Welcome to Brindlehost v1.25", "Loading saved configuration files...",
                           "Configuration file loading complete", "Loading user interface...",
                           "Initialization complete"}) {
    at = all.find(step, at);
    EXPECT_NE(at, std::string::npos) << step << " missing or out of order\n" << all;
  }

  // The files log receives the file layer's lines (posted to the main thread).
  IEventLog* filesLog = CastTo<IEventLog>(
      FindChildByValue(CastTo<IChildList>(app->Identity()), Value(HashName("filelog")), Value(HashName("name"))));
  ASSERT_NE(filesLog, nullptr);
  {
    FileLogLine line;
    line.Append("probe of the files log");
  }
  PostTask(GetApplication().GetNormalQueue(), [] { AppLoop::Stop(); });
  AppLoop().Run(std::chrono::seconds(30));
  bool found = false;
  for (const std::string& line : filesLog->GetLines()) found |= line.find("probe of the files log") != std::string::npos;
  EXPECT_TRUE(found);

  app->PrepareShutdown();
  EXPECT_FALSE(IsFileLogOn()) << "the file layer still writes to a log that is going";
  EXPECT_EQ(app->Get(Value(ids::kLoadStatus)), Value(Application::kStateQuitting));
  EXPECT_TRUE(app->Get(Value(app_key::kRunning)).IsEmpty());
  EXPECT_EQ(app->PendingWorkCount(), 0u);
  EXPECT_FALSE(app->GetAutoShutdown().Running());
  EXPECT_TRUE(test::FileExists(folder + "/config/0_storage/config/settings.dat"));
  std::function<void()> lock = SingleInstanceLock("appobject-test");
  EXPECT_TRUE(lock) << "the lock is free after the end";
  if (lock) lock();
  app->Destroy(PropertyMap());
  holder = nullptr;
  ClearFolderOverrides();

  // A second run on the same folder reads the saved settings store, which
  // this version wrote: the previous run's version is 125.
  CreateSettingsObjects();
  DefineAppSettings();
  EnsureStoreObjects();
  RefCounted<AppObject>* second = new RefCounted<AppObject>();
  InterfacePtr<IObj> secondHolder(second->Identity());
  second->SetArguments({"-c", folder + "/config"});
  second->SetInstanceName("appobject-test");
  second->Setup(PropertyMap(), ConstructionStack());
  RunUntilRunning(second);
  EXPECT_EQ(GetAppSettingsObject()->Get(Value(app_key::kLastRunVersion)), Value(int32_t{125}));
  second->Destroy(PropertyMap());
  ClearFolderOverrides();
}

bool HasLine(AppObject* app, const std::string& part) {
  for (const std::string& line : app->GetLines()) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

class AppStartupRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearFolderOverrides();
    CreateSettingsObjects();
    DefineAppSettings();
    EnsureStoreObjects();
    folder = test::MakeTempFolder("appstart");
    app = new RefCounted<AppObject>();
    holder = InterfacePtr<IObj>(app->Identity());
  }
  void TearDown() override {
    app->Destroy(PropertyMap());
    ClearFolderOverrides();
  }
  // Runs the loop, calling `each` every 5 ms, until the object runs.
  void RunUntilRunningWith(const std::function<void()>& each) {
    std::function<void()> poll;
    poll = [&] {
      if (app->Get(Value(ids::kLoadStatus)) == Value(Application::kStateRunning)) {
        AppLoop::Stop();
        return;
      }
      each();
      GetApplication().ScheduleAt(MonotonicNanoseconds() + 5'000'000, poll);
    };
    poll();
    // Well below the 30-second delay: only an early end gets there.
    AppLoop().Run(std::chrono::seconds(20));
  }

  std::string folder;
  RefCounted<AppObject>* app = nullptr;
  InterfacePtr<IObj> holder;
};

TEST_F(AppStartupRun, ARaiseFromAnotherInstanceEndsTheStartDelay) {
  app->SetArguments({"-c", folder + "/config", "-d30", "-startminimized"});
  app->SetInstanceName("delay-test");
  app->Setup(PropertyMap(), ConstructionStack());
  std::thread sender;
  RunUntilRunningWith([&] {
    if (!sender.joinable() && HasLine(app, "Waiting 30 seconds before loading")) {
      sender = std::thread([] { EXPECT_TRUE(SendToRunningInstance("delay-test", "-raise")); });
    }
  });
  if (sender.joinable()) sender.join();
  EXPECT_EQ(app->Get(Value(ids::kLoadStatus)), Value(Application::kStateRunning));
  // The request to show the program clears the start flags.
  EXPECT_FALSE(app->StartMinimized());
}

TEST_F(AppStartupRun, AnInstanceThatDoesNotAnswerIsRetriedEverySecond) {
  // Another "instance" holds the lock and takes no commands.
  std::function<void()> other = SingleInstanceLock("retry-test");
  ASSERT_TRUE(other);
  app->SetArguments({"-c", folder + "/config", "-starthiddenintray"});
  app->SetInstanceName("retry-test");
  app->Setup(PropertyMap(), ConstructionStack());
  RunUntilRunningWith([&] {
    // From the third failed attempt on the user is told; then the other
    // instance goes and the next attempt takes the lock.
    if (other && HasLine(app, "Another instance is running but does not answer")) {
      other();
      other = nullptr;
    }
  });
  EXPECT_EQ(app->Get(Value(ids::kLoadStatus)), Value(Application::kStateRunning));
  EXPECT_FALSE(app->StartHidden()) << "the third failure clears the start flags";
}

}  // namespace
}  // namespace bh
