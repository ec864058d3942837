#include "app/AppObject.h"

#include <gtest/gtest.h>

#include "app/settings/AppSettingDefinitions.h"
#include "app/startup/AutoShutdown.h"
#include "base/settings/AppSettings.h"
#include "core/lifetime/RefCounted.h"
#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "core/object/ObjectQueries.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/RootObject.h"
#include "core/registry/ServiceRegistry.h"
#include "core/usage/UsageMeters.h"
#include "os/instance/SingleInstance.h"
#include "tests/core/ChildProcess.h"
#include "tests/files/system/AppLoop.h"

namespace bh {
namespace {

using test::AppLoop;

InterfacePtr<IObj> MakeTypedChild(IObj* owner, uint32_t type) {
  PropertyMap properties;
  properties.Set(Value(kTypeKey), Value(kContainerObjectType));
  ConstructionStack stack;
  stack.push_back(InterfacePtr<IObj>(owner));
  InterfacePtr<IObj> child = CreateObject(*ServiceRegistry::GetFactory(service::kRoot), std::move(properties), stack);
  // The "type" that the running rule looks at.
  CastTo<IProp>(child.Get())->Set(Value(kTypeKey), Value(type));
  return child;
}

class AppObjectTest : public ::testing::Test {
 protected:
  // The settings and store objects live for the process: made before the
  // first test counts the live objects, so that it is not taken for their
  // owner.
  static void SetUpTestSuite() {
    CreateSettingsObjects();
    DefineAppSettings();
    EnsureStoreObjects();
  }
  void SetUp() override {
    ClearFolderOverrides();
    CreateSettingsObjects();
    DefineAppSettings();
    EnsureStoreObjects();
    app = new RefCounted<AppObject>();
    holder = InterfacePtr<IObj>(app->Identity());
  }
  void TearDown() override {
    AppObject::SetAutoStartWriter({});
    ClearFolderOverrides();
  }
  IProp* Colors() {
    return CastTo<IProp>(FindChildByValue(CastTo<IChildList>(GetRootObject().Get()), Value(HashName("colors")),
                                          Value(HashName("name"))));
  }

  RefCounted<AppObject>* app = nullptr;
  InterfacePtr<IObj> holder;
};

TEST_F(AppObjectTest, ColourMigrationByVersionAndBackground) {
  const struct {
    Value version;
    uint32_t bg;
    bool text;
    bool chart;
  } cases[] = {
      {Value(int32_t{11550}), 0x7F7F7F, false, true},  // chart colours only
      {Value(int32_t{11000}), 0x7F7F7F, true, true},
      {Value(), 0x808080, true, true},                  // no version
      {Value(int32_t{12000}), 0x7F7F7F, false, false},  // kept
      {Value(int32_t{13000}), 0x808080, false, false},
  };
  IProp* colors = Colors();
  ASSERT_NE(colors, nullptr);
  for (const auto& c : cases) {
    colors->Set(Value("version"), c.version);
    colors->Set(Value("bg"), Value(int32_t(c.bg)));
    colors->Set(Value("text-84"), Value());
    colors->Set(Value("graph.graph-time-line-0"), Value());
    EXPECT_EQ(app->Handle(Value(app_key::kColorMigrationMessage), Value()), Value(int32_t{1}));
    // 0x7F7F7F adds up to 381: dark; 0x808080 to 384: light.
    const bool dark = c.bg == 0x7F7F7F;
    EXPECT_EQ(colors->Get(Value("text-84")), c.text ? Value(int32_t(dark ? 0x9FA2EC : 0x18187B)) : Value())
        << c.version.ToInt64Or(-1);
    EXPECT_EQ(colors->Get(Value("graph.graph-time-line-0")),
              c.chart ? Value(int32_t(dark ? 0x323232 : 0xECECEC)) : Value())
        << c.version.ToInt64Or(-1);
    EXPECT_EQ(colors->Get(Value("version")), Value(int32_t{12500}));
  }
}

TEST_F(AppObjectTest, StartWithSystemArguments) {
  std::vector<std::string> calls;
  AppObject::SetAutoStartWriter({[&](const std::string& arguments) { calls.push_back("write[" + arguments + "]"); },
                                 [&] { calls.push_back("remove"); }});
  const struct {
    int32_t mode;
    int32_t delay;
    std::vector<std::string> expected;
  } steps[] = {
      {0, 0, {"remove"}},  // the first evaluation removes the entry
      {0, 0, {}},          // and a second one does nothing
      {1, 30, {"write[-starthiddenintray -d30]"}},
      {3, 30, {"write[ -d30]"}},
      {3, 0, {"write[]"}},
      {2, 5, {"write[-startminimized -d5]"}},
      {2, 7, {"write[-startminimized -d7]"}},  // only the delay changed
      {2, 7, {}},                              // same values: nothing
  };
  for (const auto& step : steps) {
    calls.clear();
    SetSetting(Value(app_setting::kAutoStartup), Value(step.mode));
    SetSetting(Value(app_setting::kAutoStartupDelay), Value(step.delay));
    app->EvaluateStartWithSystem();
    EXPECT_EQ(calls, step.expected) << step.mode << " " << step.delay;
  }
}

TEST_F(AppObjectTest, RunningReachesEveryChildButTheOnionObjectAndLeavesAll) {
  InterfacePtr<IObj> first = MakeTypedChild(app->Identity(), HashName("transfers"));
  InterfacePtr<IObj> tor = MakeTypedChild(app->Identity(), HashName("TOR"));
  InterfacePtr<IObj> last = MakeTypedChild(app->Identity(), HashName("sites"));
  app->Set(Value(app_key::kRunning), Value(int32_t{1}));
  const Value running(app_key::kRunning);
  EXPECT_EQ(CastTo<IProp>(first.Get())->Get(running), Value(int32_t{1}));
  EXPECT_TRUE(CastTo<IProp>(tor.Get())->Get(running).IsEmpty());
  EXPECT_EQ(CastTo<IProp>(last.Get())->Get(running), Value(int32_t{1}));
  CastTo<IProp>(tor.Get())->Set(running, Value(int32_t{1}));
  app->Set(Value(app_key::kRunning), Value());
  for (IObj* child : {first.Get(), tor.Get(), last.Get()}) EXPECT_TRUE(CastTo<IProp>(child)->Get(running).IsEmpty());
  EXPECT_TRUE(app->Handle(Value(0x12345678u), Value()).IsAbsent());
  // Children and owner hold each other until the teardown parts them.
  app->Destroy(PropertyMap());
}

// The usage meters answer by their keys' families, 256 slots each, and
// asking for one starts the tracking that feeds it.
TEST_F(AppObjectTest, UsageMeterKeysAnswerTheMeters) {
  StopUsageTracking();
  const struct {
    uint32_t key;
    void* meter;
  } table[] = {
      {kCpuTimeMeterKey + 7, CpuTimeMeter(7)},
      {kFileReadOpsMeterKey, FileReadOpsMeter(0)},
      {kFsChangeCostMeterKey + 255, FsChangeCostMeter(255)},
      {kLiveBytesMeterKey + 3, LiveBytesMeter(3)},
      {kDirWatchesMeterKey + 16, DirWatchesMeter(16)},
      {kLiveObjectsMeterKey, LiveObjectsMeter()},
  };
  for (const auto& row : table) EXPECT_EQ(app->Get(Value(row.key)).AsPointer(), row.meter) << std::hex << row.key;
  EXPECT_TRUE(UsageTrackingRuns());
  StopUsageTracking();
  // Just past a family, and the summary key's neighbour, name nothing.
  for (uint32_t key : {kCpuTimeMeterKey + 256, kDirWatchesMeterKey + 256, kLiveObjectsMeterKey + 1}) {
    EXPECT_NE(app->Get(Value(key)).Type(), ValueType::Pointer) << std::hex << key;
  }
  EXPECT_FALSE(UsageTrackingRuns());
}

// On "running" the storage folder's setting is written before the update
// check's first timer is started.
TEST_F(AppObjectTest, StorageFolderReactsBeforeTheUpdateCheck) {
  app->Set(Value(kPortableKey), Value(int32_t{1}));
  std::vector<size_t> pendingSeen;
  auto unwatch = WatchSettings({kStorageFolderSettingKey}, [&] { pendingSeen.push_back(app->PendingWorkCount()); });
  const size_t before = app->PendingWorkCount();
  app->Set(Value(ids::kLoadStatus), Value(Application::kStateRunning));
  unwatch();
  EXPECT_EQ(pendingSeen, std::vector<size_t>{before});
  EXPECT_EQ(app->PendingWorkCount(), before + 1) << "the update check's first timer";
  // Leave "running" other than by quitting, so the teardown writes no store.
  app->Set(Value(ids::kLoadStatus), Value("Ending..."));
  app->Destroy(PropertyMap());
}

}  // namespace
}  // namespace bh
