// The real main loop: drain order, wake-ups, ticks, timed tasks and modal
// loops, with time moved by hand.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LoopFixture.h"
#include "platform/ModalLoop.h"

namespace bh {
namespace {

using test::CountingTask;
using test::LoopTest;
using test::TestWindow;

constexpr uint32_t kOpen = platform::kMsgUser + 10;
constexpr uint32_t kInside = platform::kMsgUser + 11;
constexpr uint32_t kClose = platform::kMsgUser + 12;

TEST_F(LoopTest, UrgentAndHighQueuesRunBeforeAWaitingMessageTheOthersAfter) {
  std::vector<std::string> log;
  TestWindow window(messages, [&](const platform::Message&) { log.push_back("message"); });
  window.Post(kOpen);
  Post(app.GetIdleQueue(), [&] {
    log.push_back("idle");
    app.Quit(0);
  });
  Post(app.GetNormalQueue(), [&] { log.push_back("normal"); });
  Post(app.GetAboveNormalQueue(), [&] { log.push_back("above-normal"); });
  Post(app.GetHighQueue(), [&] { log.push_back("high"); });
  Post(app.GetUrgentQueue(), [&] { log.push_back("urgent"); });
  RunLoop();
  EXPECT_EQ(log, (std::vector<std::string>{"urgent", "high", "message", "above-normal", "normal", "idle"}));
}

TEST_F(LoopTest, PushesFromAnotherThreadWhileTheLoopWaitsPostOneWakeMessage) {
  CountingTask a(&app.GetNormalQueue()), b(&app.GetNormalQueue());
  b.SetOnRun([&] { app.Quit(0); });
  bool pushed = false;
  int32_t stateSeen = -1;
  int32_t agingAfterPush = -1;
  uint64_t wakesAfterPush = 0;
  // Idle hooks run when the loop is about to sleep in the message wait.
  messages.AddIdleHook([&] {
    if (pushed) return;
    pushed = true;
    stateSeen = app.GetWakeState();
    std::thread producer([&] {
      a.Post();
      b.Post();
    });
    producer.join();
    agingAfterPush = app.GetNormalQueue().GetAgingCounter();
    wakesAfterPush = app.GetWakeMessagesPosted();
  });
  RunLoop();
  EXPECT_EQ(stateSeen, 1);
  EXPECT_EQ(wakesAfterPush, 1u);
  EXPECT_EQ(agingAfterPush, MainLoopQueue::kAgingPasses);
  EXPECT_EQ(a.runs, 1);
  EXPECT_EQ(b.runs, 1);
}

TEST_F(LoopTest, TickListsTickAtTheirPeriods) {
  const uint64_t start = MonotonicNanoseconds();
  auto elapsedMs = [&] { return (MonotonicNanoseconds() - start) / 1'000'000; };
  std::vector<uint64_t> fastTimes, slowTimes;
  CountingTask fast(&app.GetFastTickList());
  CountingTask slow(&app.GetAboveNormalSlowTickList());
  fast.SetOnRun([&] {
    fastTimes.push_back(elapsedMs());
    if (fast.runs == 45) {
      app.Quit(0);
      return;
    }
    fast.Post();
    clock->AdvanceMilliseconds(Application::kFastTickMs);
  });
  slow.SetOnRun([&] {
    slowTimes.push_back(elapsedMs());
    slow.Post();
  });
  fast.Post();
  slow.Post();
  Post(app.GetNormalQueue(), [&] { clock->AdvanceMilliseconds(Application::kFastTickMs); });
  RunLoop();
  ASSERT_EQ(fastTimes.size(), 45u);
  for (size_t i = 0; i < fastTimes.size(); ++i) EXPECT_EQ(fastTimes[i], 50 * (i + 1)) << i;
  ASSERT_EQ(slowTimes.size(), 2u);
  EXPECT_EQ(slowTimes[0] / 1000, 1u);
  EXPECT_EQ(slowTimes[1] / 1000, 2u);
}

TEST_F(LoopTest, ADueTimedTaskRunsWhenTimeMovesWhileTheLoopWaits) {
  const uint64_t due = MonotonicNanoseconds() + 1'000'000'000;
  bool ran = false;
  app.AddTimedTask(due, [&] {
    ran = MonotonicNanoseconds() >= due;
    app.Quit(0);
  });
  bool advanced = false;
  messages.AddIdleHook([&] {
    if (advanced) return;
    advanced = true;
    // From another thread while the loop is about to wait with nothing
    // queued: the wake-up helper and the tick timers see the time move.
    std::thread([&] { clock->AdvanceMilliseconds(1000); }).join();
  });
  RunLoop();
  EXPECT_TRUE(ran);
}

// A window message opens a modal loop, as a menu does.
TEST_F(LoopTest, AModalLoopInsideADispatchKeepsTasksRunning) {
  std::vector<std::string> log;
  bool done = false;
  bool inModal = false;
  uint64_t wakesBefore = 0, wakesAfterNormal = 0, wakesAfterUrgent = 0;
  int32_t stateInside = -1;
  auto task = [&](const char* name) {
    return [&, name] { log.push_back(std::string(name) + (inModal ? "" : " outside")); };
  };
  std::unique_ptr<TestWindow> window;
  window = std::make_unique<TestWindow>(messages, [&](const platform::Message& m) {
    if (m.id == kOpen) {
      Post(app.GetNormalQueue(), task("N1"));
      Post(app.GetIdleQueue(), [&] {
        log.push_back(inModal ? "I" : "I outside");
        done = true;
        window->Post(platform::kMsgNull);
      });
      Post(app.GetHighQueue(), task("H1"));
      Post(app.GetUrgentQueue(), task("U1"));
      // The 30 ms timer, then a message handled inside the modal loop.
      messages.Post(platform::Message{app.GetMessageWindow(), platform::kMsgTimer, Application::kWindowTimerId, 0});
      window->Post(kInside);
      inModal = true;
      platform::RunModalLoop(messages, [&] { return done; });
      inModal = false;
      log.push_back("closed");
      app.Quit(0);
    } else if (m.id == kInside) {
      log.push_back("inside");
      stateInside = app.GetWakeState();
      wakesBefore = app.GetWakeMessagesPosted();
      Post(app.GetNormalQueue(), task("N2"));
      wakesAfterNormal = app.GetWakeMessagesPosted();
      Post(app.GetUrgentQueue(), task("U2"));
      wakesAfterUrgent = app.GetWakeMessagesPosted();
    }
  });
  window->Post(kOpen);
  RunLoop();
  EXPECT_EQ(log, (std::vector<std::string>{"U1", "H1", "inside", "U2", "N1", "N2", "I", "closed"}));
  EXPECT_EQ(stateInside, 2);
  EXPECT_EQ(wakesAfterNormal, wakesBefore);
  EXPECT_EQ(wakesAfterUrgent, wakesBefore + 1);
}

// A task opens a modal loop, as a message box shown by a task does.
TEST_F(LoopTest, AModalLoopOpenedByATaskRunsNoTasks) {
  CountingTask urgent(&app.GetUrgentQueue()), high(&app.GetHighQueue());
  int urgentSeenInside = -1, highSeenInside = -1;
  bool done = false;
  std::thread pusher;
  TestWindow window(messages, [&](const platform::Message& m) {
    if (m.id == kInside) {
      // Pushed from another thread while the modal loop waits.
      pusher = std::thread([&] {
        high.Post();
        window.Post(kClose);
      });
    } else if (m.id == kClose) {
      urgentSeenInside = urgent.runs;
      highSeenInside = high.runs;
      done = true;
    }
  });
  Post(app.GetNormalQueue(), [&] {
    urgent.Post();
    messages.Post(platform::Message{app.GetMessageWindow(), platform::kMsgTimer, Application::kWindowTimerId, 0});
    messages.Post(platform::Message{app.GetMessageWindow(), platform::kMsgTimer, Application::kWakeTimerId, 0});
    window.Post(kInside);
    platform::RunModalLoop(messages, [&] { return done; });
    app.Quit(0);
  });
  RunLoop();
  if (pusher.joinable()) pusher.join();
  EXPECT_EQ(urgentSeenInside, 0);
  EXPECT_EQ(highSeenInside, 0);
  EXPECT_EQ(urgent.runs, 1);
  EXPECT_EQ(high.runs, 1);
}

TEST_F(LoopTest, AQuitInsideAModalLoopEndsBothLoops) {
  bool modalEndedByQuit = false;
  TestWindow window(messages, [&](const platform::Message& m) {
    if (m.id != kOpen) return;
    Post(app.GetNormalQueue(), [&] { app.Quit(8); });
    modalEndedByQuit = !platform::RunModalLoop(messages, [] { return false; });
  });
  window.Post(kOpen);
  RunLoop();
  EXPECT_TRUE(modalEndedByQuit);
  EXPECT_EQ(app.GetExitCode(), 8);
}

TEST_F(LoopTest, TheLoopCleansUpAfterItself) {
  Post(app.GetNormalQueue(), [&] {
    EXPECT_NE(app.GetMessageWindow(), 0u);
    EXPECT_EQ(timers.TimerCount(), 4u);
    app.Quit(0);
  });
  RunLoop();
  EXPECT_EQ(app.GetMessageWindow(), 0u);
  EXPECT_EQ(timers.TimerCount(), 0u);
  EXPECT_FALSE(app.GetSlowTickList().HasTimer());
}

}  // namespace
}  // namespace bh
