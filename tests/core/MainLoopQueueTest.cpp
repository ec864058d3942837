#include "core/app/MainLoopQueue.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LoopFixture.h"

namespace bh {
namespace {

using test::CountingTask;
using test::LoopTest;

// A normal-queue task that queues itself again each time it runs, so the
// normal queue never empties.
class StreamTask final : public PostedTask {
 public:
  explicit StreamTask(MainLoopQueue& queue) : PostedTask(&queue) {}
  void Run() override {
    ++runs;
    Post();
  }
  int runs = 0;
};

TEST_F(LoopTest, AnIdleTaskGetsATurnInsideABusyNormalQueue) {
  StreamTask stream(app.GetNormalQueue());
  stream.Post();
  app.GetNormalQueue().Drain();
  CountingTask idleTask(&app.GetIdleQueue());
  idleTask.Post();
  EXPECT_EQ(app.GetIdleQueue().GetAgingCounter(), MainLoopQueue::kAgingPasses);
  int drains = 0;
  while (idleTask.runs == 0 && drains < 100) {
    ASSERT_TRUE(app.GetNormalQueue().Drain());
    ++drains;
  }
  // Seven drains age the idle queue; its drain task then waits behind the
  // stream task that was already queued.
  EXPECT_EQ(drains, MainLoopQueue::kAgingPasses + 1);
  EXPECT_EQ(idleTask.runs, 1);
  app.GetNormalQueue().Cancel(&stream);
}

TEST_F(LoopTest, ANormalTaskGetsATurnInsideABusyAboveNormalQueue) {
  StreamTask stream(app.GetAboveNormalQueue());
  stream.Post();
  CountingTask normalTask(&app.GetNormalQueue());
  normalTask.Post();
  int drains = 0;
  while (normalTask.runs == 0 && drains < 100) {
    ASSERT_TRUE(app.GetAboveNormalQueue().Drain());
    ++drains;
  }
  EXPECT_LE(drains, MainLoopQueue::kAgingPasses + 1);
  EXPECT_EQ(normalTask.runs, 1);
  app.GetAboveNormalQueue().Cancel(&stream);
}

TEST_F(LoopTest, TimedTasksRunWhenDueFirstInFirstOut) {
  std::vector<std::string> log;
  const uint64_t due = MonotonicNanoseconds() + 1'000'000'000;
  app.AddTimedTask(due, [&] { log.push_back("a"); });
  app.AddTimedTask(due - 1, [&] { log.push_back("early"); });
  app.AddTimedTask(due, [&] { log.push_back("b"); });
  auto cancelC = app.AddTimedTask(due, [&] { log.push_back("c"); });
  app.AddTimedTask(due, [&] { log.push_back("d"); });
  cancelC();
  cancelC();  // a second cancel finds nothing
  EXPECT_FALSE(app.RunDueTimedTask());
  clock->AdvanceMilliseconds(1000);
  while (app.RunDueTimedTask()) {
  }
  EXPECT_EQ(log, (std::vector<std::string>{"early", "a", "b", "d"}));
  EXPECT_EQ(app.TimedTaskCount(), 0u);
}

TEST_F(LoopTest, ACancelAfterTheTaskRanChangesNothing) {
  int runs = 0;
  auto cancel = app.AddTimedTask(MonotonicNanoseconds(), [&] { ++runs; });
  const uint64_t later = MonotonicNanoseconds() + 5;
  app.AddTimedTask(later, [&] { ++runs; });
  EXPECT_TRUE(app.RunDueTimedTask());
  cancel();
  EXPECT_EQ(app.TimedTaskCount(), 1u);
}

TEST_F(LoopTest, ABusyNormalQueueStillRunsDueTimedAndTickTasks) {
  StreamTask stream(app.GetNormalQueue());
  stream.Post();
  int timedRuns = 0;
  app.AddTimedTask(MonotonicNanoseconds(), [&] { ++timedRuns; });
  CountingTask tickTask(&app.GetSlowTickList());
  tickTask.Post();
  app.GetSlowTickList().Tick();
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(app.GetNormalQueue().Drain());
  EXPECT_EQ(timedRuns, 1);
  EXPECT_EQ(tickTask.runs, 1);
  EXPECT_GE(stream.runs, 6);
  app.GetNormalQueue().Cancel(&stream);
}

TEST_F(LoopTest, ATickTaskThatPushesItselfRunsOncePerTick) {
  TickList& list = app.GetFastTickList();
  CountingTask task(&list);
  task.SetOnRun([&] { task.Post(); });
  task.Post();
  for (int tick = 1; tick <= 3; ++tick) {
    // What a timer tick does: the tick task runs in the normal queue.
    list.GetTickTask().Post();
    for (int i = 0; i < 20; ++i) app.GetNormalQueue().Drain();
    EXPECT_EQ(task.runs, tick);
  }
  list.Cancel(&task);
}

}  // namespace
}  // namespace bh
