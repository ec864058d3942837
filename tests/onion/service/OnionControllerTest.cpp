// The onion controller: its children in their fixed order (missing ones
// added after restored ones), `running` passed on only when its truth
// changes, the reset that stops it, and publishing that reaches a hosted
// service through `add_client`.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/settings/AppSettings.h"
#include "core/object/IChildList.h"
#include "core/object/IProp.h"
#include "core/registry/ClassRegistration.h"
#include "core/registry/GenericObjects.h"
#include "core/registry/ServiceRegistry.h"
#include "core/registry/ServiceSlots.h"
#include "core/time/Clock.h"
#include "onion/circuit/CircuitList.h"
#include "onion/client/OnionConnectionList.h"
#include "onion/directory/DirectoryKeys.h"
#include "onion/link/GuardSet.h"
#include "onion/service/HostedService.h"
#include "onion/service/OnionController.h"
#include "tests/core/LoopFixture.h"
#include "tests/net/NetTestSupport.h"

namespace bh {
namespace {

constexpr uint32_t kOctRunning = BH_ID("running");

class OnionControllerTest : public test::NetLoopTest {
 protected:
  // The process's settings objects live for the process: made before the
  // first test counts the live objects, so that it is not taken for their
  // owner.
  static void SetUpTestSuite() { DeclareTorSettings(); }
  InterfacePtr<IObj> MakeController(PropertyMap extra = PropertyMap()) {
    root_ = ContainerObject::Create(PropertyMap(), ConstructionStack{});
    extra.SetById(dirkey::kType, Value(service::kTor));
    return CreateObject(*ServiceRegistry::GetFactory(service::kTor), std::move(extra), ConstructionStack{root_});
  }
  static std::vector<uint32_t> ChildTypes(IObj* controller) {
    std::vector<uint32_t> types;
    for (const auto& child : CastTo<IChildList>(controller)->Data())
      types.push_back(CastTo<IProp>(child.Get())->Get(Value(dirkey::kType)).AsUInt32());
    return types;
  }
  // The directory would fetch from the public authorities once running:
  // these tests run the controller without it.
  void DropDirectory() {
    IChildList* children = CastTo<IChildList>(controller_.Get());
    for (uint32_t i = 0; i < children->Data().size(); ++i) {
      InterfacePtr<IObj> child = children->Data()[i];
      if (CastTo<IProp>(child.Get())->Get(Value(dirkey::kType)) != Value(dirkey::kDirectory)) continue;
      children->RemoveRange(i, 1);
      CastTo<ISetup>(child.Get())->Destroy(PropertyMap());
      return;
    }
  }
  void TearDown() override {
    SetOnionService(nullptr);
    if (controller_) CastTo<ISetup>(controller_.Get())->Destroy(PropertyMap());
    controller_ = nullptr;
    if (root_) CastTo<ISetup>(root_.Get())->Destroy(PropertyMap());
  }
  // Runs each step on its own turn of one run of the loop, as a timed task
  // due at once, so that the timed tasks due before it run in between.
  void RunSteps(std::vector<std::function<void()>> steps) {
    size_t next = 0;
    std::function<void()> run = [&] {
      if (next == steps.size()) return Quit();
      steps[next++]();
      app.AddTimedTask(MonotonicNanoseconds(), [&] { Soon(run); });
    };
    Soon(run);
    RunLoop();
  }
  InterfacePtr<IObj> root_;
  InterfacePtr<IObj> controller_;
};

TEST_F(OnionControllerTest, ChildrenRunningAndReset) {
  controller_ = MakeController();
  ASSERT_TRUE(controller_);
  SetOnionService(controller_.Get());
  EXPECT_EQ(ChildTypes(controller_.Get()), (std::vector<uint32_t>{kGuardSetType, kCircuitListType, dirkey::kDirectory,
                                                                  kConnectionListType, kHostedServiceListType}));
  DropDirectory();
  IProp* controller = CastTo<IProp>(controller_.Get());
  IProp* services = CastTo<IProp>(CastTo<IChildList>(controller_.Get())->Data().back().Get());
  controller->Set(Value(kOctRunning), Value(int32_t{1}));
  EXPECT_TRUE(services->Get(Value(kOctRunning)).IsTrue());
  // The same truth again tells nobody.
  services->Set(Value(kOctRunning), Value(int32_t{7}));
  controller->Set(Value(kOctRunning), Value(int32_t{2}));
  EXPECT_EQ(services->Get(Value(kOctRunning)), Value(int32_t{7}));
  ResetOnionController();
  EXPECT_FALSE(controller->Get(Value(kOctRunning)).IsTrue());
  EXPECT_FALSE(services->Get(Value(kOctRunning)).IsTrue());
}

TEST_F(OnionControllerTest, TwoSitesWithOneKeyShareAServiceAndNotAPort) {
  controller_ = MakeController();
  SetOnionService(controller_.Get());
  DropDirectory();
  const std::string key(32, '\x41');
  std::vector<NetErrorCode> outcomes;
  std::function<void()> first, second, third;
  Soon([&] {
    first = PublishOnTor(key, 80, nullptr, [&](InterfacePtr<IListeningSocket>, NetErrorCode code) {
      outcomes.push_back(code);
    });
    second = PublishOnTor(key, 81, nullptr, [&](InterfacePtr<IListeningSocket>, NetErrorCode code) {
      outcomes.push_back(code);
    });
    third = PublishOnTor(key, 80, nullptr, [&](InterfacePtr<IListeningSocket>, NetErrorCode code) {
      outcomes.push_back(code);
      Quit();
    });
  });
  RunLoop();
  IObj* services = CastTo<IChildList>(controller_.Get())->Data().back().Get();
  ASSERT_EQ(CastTo<IChildList>(services)->Data().size(), 1u);
  // Only the third (port 80 again) has an outcome yet: it is refused.
  EXPECT_EQ(outcomes, std::vector<NetErrorCode>{kPortInUse});
  first();
  second();
  ResetOnionController();
  EXPECT_TRUE(CastTo<IChildList>(services)->Data().empty());
}

TEST_F(OnionControllerTest, ExternalSettingsAreComparedEveryTwoSecondsAndTheModeAtOnce) {
  controller_ = MakeController();
  SetOnionService(controller_.Get());
  DropDirectory();
  IProp* controller = CastTo<IProp>(controller_.Get());
  const auto running = [&] { return controller->Get(Value(kOctRunning)).IsTrue(); };
  const auto start = [&] { controller->Set(Value(kOctRunning), Value(int32_t{1})); };
  // One step per turn of a single run of the loop: a new run would make the
  // settings afresh.
  RunSteps({
      [&] {
        DeclareTorSettings();
        start();
      },
      [&] { StoreSetting(torsetting::kControlPort, Value(int32_t{9152})); },
      [&] {
        EXPECT_TRUE(running());  // seen at the next comparison, not at once
        clock->AdvanceMilliseconds(2001);
      },
      [&] { EXPECT_FALSE(running()); },
      start,
      [&] { clock->AdvanceMilliseconds(4000); },
      [&] {
        EXPECT_TRUE(running());  // nothing changed since the start
        StoreSetting(torsetting::kMode, Value(int32_t{1}));
        EXPECT_FALSE(running());  // the mode at once
        start();
        StoreSetting(torsetting::kMode, Value(int32_t{1}));
        EXPECT_TRUE(running());  // the same truth again
        controller->Set(Value(kOctRunning), Value());
        StoreSetting(torsetting::kMode, Value(int32_t{0}));
        StoreSetting(torsetting::kControlPort, Value(int32_t{9151}));
      },
  });
}

}  // namespace
}  // namespace bh
