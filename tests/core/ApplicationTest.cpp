#include "core/app/Application.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LoopFixture.h"
#include "core/app/ProcessEntry.h"
#include "core/object/HashName.h"

namespace bh {
namespace {

using test::LoopTest;

TEST_F(LoopTest, StartupHooksRunFromTheHighestKeyDownOnce) {
  std::vector<std::string> order;
  app.AddStartupHook(20, [&] { order.push_back("20"); });
  app.AddStartupHook(94, [&] { order.push_back("94a"); });
  app.AddStartupHook(99, [&] {
    order.push_back("99");
    // Added while the list runs: runs next, whatever its key.
    app.AddStartupHook(10, [&] { order.push_back("10"); });
  });
  app.AddStartupHook(94, [&] { order.push_back("94b"); });
  app.RunStartupHooks();
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(order[0], "99");
  EXPECT_EQ(order[1], "10");
  EXPECT_THAT(std::vector<std::string>(order.begin() + 2, order.begin() + 4),
              ::testing::UnorderedElementsAre("94a", "94b"));
  EXPECT_EQ(order[4], "20");

  order.clear();
  app.RunStartupHooks();
  EXPECT_TRUE(order.empty());
}

TEST_F(LoopTest, EveryHookListRunsByKey) {
  std::vector<int> order;
  auto add = [&](auto addHook) {
    (app.*addHook)(3, [&] { order.push_back(3); });
    (app.*addHook)(7, [&] { order.push_back(7); });
  };
  add(&Application::AddQuitHook);
  add(&Application::AddLoopExitHook);
  add(&Application::AddShutdownHook);
  app.Quit(4);
  EXPECT_EQ(order, (std::vector<int>{7, 3}));
  app.RunMainLoop();  // quitting: no loop, only the loop-exit hooks
  EXPECT_EQ(order, (std::vector<int>{7, 3, 7, 3}));
  app.Shutdown();
  EXPECT_EQ(order, (std::vector<int>{7, 3, 7, 3, 7, 3}));
  EXPECT_EQ(app.GetExitCode(), 4);
}

TEST_F(LoopTest, AHookWithoutACallableThrowsAfterLeavingTheList) {
  app.AddShutdownHook(5, nullptr);
  EXPECT_THROW(app.Shutdown(), std::bad_function_call);
  EXPECT_NO_THROW(app.Shutdown());
}

TEST_F(LoopTest, QuitBeforeTheLoopCreatesNothing) {
  bool exitHookRan = false;
  app.AddLoopExitHook(9, [&] { exitHookRan = true; });
  app.Quit(0);
  app.RunMainLoop();
  EXPECT_TRUE(exitHookRan);
  EXPECT_EQ(app.GetMessageWindow(), 0u);
  EXPECT_EQ(timers.TimerCount(), 0u);
  EXPECT_EQ(messages.PostedCount(), 0u);
}

TEST_F(LoopTest, StateFollowsTheLifeCycle) {
  EXPECT_EQ(app.GetState(), 0u);
  EXPECT_EQ(app.GetExitCode(), 0);
  uint32_t stateInLoop = 0;
  Post(app.GetNormalQueue(), [&] {
    stateInLoop = app.GetState();
    app.Quit(3);
  });
  RunLoop();
  EXPECT_EQ(stateInLoop, BH_ID("running"));
  EXPECT_EQ(app.GetState(), 0xF082333Au);
  EXPECT_EQ(app.GetExitCode(), 3);
  app.RunStartupHooks();  // clears quitting
  EXPECT_EQ(app.GetState(), 0u);
}

TEST_F(LoopTest, CastAnswersItsThreeViewsOnly) {
  EXPECT_EQ(app.Cast(0x611695EDu), static_cast<void*>(&app));
  EXPECT_EQ(app.Cast(IObj::kId), app.Identity());
  EXPECT_EQ(app.Cast(BH_ID("IProp")), nullptr);

  // The set-up view is the default one: every property comes back unused,
  // and Finish and Destroy change nothing.
  auto* setup = static_cast<ISetup*>(app.Cast(0xB83EEBBFu));
  ASSERT_NE(setup, nullptr);
  EXPECT_EQ(CastTo<IObj>(setup), app.Identity());
  PropertyMap properties;
  properties.Set(Value("a"), Value(1));
  properties.Set(Value("b"), Value("two"));
  PropertyMap unused = setup->Setup(std::move(properties), ConstructionStack{});
  EXPECT_EQ(unused.size(), 2u);
  EXPECT_TRUE(properties.empty());
  EXPECT_EQ(unused.Get(Value("b")).GetString(), "two");
  setup->Finish(std::move(unused), ConstructionStack{});
  setup->Destroy(PropertyMap());
  EXPECT_EQ(app.Cast(0x611695EDu), static_cast<void*>(&app));
}

TEST(ApplicationDeath, TerminateRunsItsHooksAndExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Application& app = GetApplication();
        app.AddTerminateHook(1, [] { fprintf(stderr, "terminate hook\n"); });
        app.AddShutdownHook(1, [] { fprintf(stderr, "shutdown hook\n"); });
        app.Terminate(5);
      },
      ::testing::ExitedWithCode(5), "terminate hook");
  EXPECT_EXIT(GetApplication().ExitNow(6), ::testing::ExitedWithCode(6), "");
}

TEST(ApplicationDeath, ShutdownWritesAPendingFatalTextToStandardError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Application& app = GetApplication();
        app.SetFatalMessage("Brindlehost", "Out of memory!");
        app.Shutdown();
        fflush(stderr);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "Out of memory!\n");
}

// A counted object that records its references.
class CountedObject final : public IObj {
 public:
  void* Cast(InterfaceId id) override { return id == IObj::kId ? static_cast<IObj*>(this) : nullptr; }
  void AddRef() override { ++refs; }
  void Release() override { --refs; }
  int refs = 0;
};

TEST(AppObject, HoldsOneReferenceToTheCurrentObject) {
  CountedObject a, b;
  SetAppObject(&a);
  EXPECT_EQ(GetAppObject(), &a);
  EXPECT_EQ(a.refs, 1);
  SetAppObject(&a);  // the same object: nothing changes
  EXPECT_EQ(a.refs, 1);
  SetAppObject(&b);
  EXPECT_EQ(a.refs, 0);
  EXPECT_EQ(b.refs, 1);
  SetAppObject(nullptr);
  EXPECT_EQ(b.refs, 0);
  EXPECT_EQ(GetAppObject(), nullptr);
}

}  // namespace
}  // namespace bh
