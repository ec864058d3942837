#include "core/app/TaskQueue.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LoopFixture.h"

namespace bh {
namespace {

using test::CountingTask;

class NamedTask final : public PostedTask {
 public:
  NamedTask(TaskQueue* owner, std::string name, std::vector<std::string>& log)
      : PostedTask(owner), name_(std::move(name)), log_(log) {}
  void Run() override { log_.push_back(name_); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

TEST(TaskQueue, RunsInPushOrderAndOnceWhenPushedTwice) {
  TaskQueue queue;
  std::vector<std::string> log;
  NamedTask a(&queue, "A", log), b(&queue, "B", log), c(&queue, "C", log);
  queue.Push(&a);
  queue.Push(&b);
  EXPECT_TRUE(queue.RunOne());  // the first transfer takes A and B
  queue.Push(&c);
  queue.Push(&a);
  queue.Push(&a);  // already queued: nothing
  queue.RunAll();
  EXPECT_EQ(log, (std::vector<std::string>{"A", "B", "C", "A"}));
  EXPECT_FALSE(queue.HasWork());
  EXPECT_FALSE(a.IsQueued());
}

TEST(TaskQueue, ATaskDestroyedWhileQueuedNeverRuns) {
  TaskQueue queue;
  std::vector<std::string> log;
  NamedTask a(&queue, "A", log), c(&queue, "C", log);
  auto b = std::make_unique<NamedTask>(&queue, "B", log);
  queue.Push(&a);
  queue.Push(b.get());
  queue.Push(&c);
  b.reset();  // in the producer stack
  queue.RunOne();
  auto d = std::make_unique<NamedTask>(&queue, "D", log);
  queue.Push(d.get());
  queue.RunOne();  // C runs, D is now in the run list
  d.reset();
  queue.RunAll();
  EXPECT_EQ(log, (std::vector<std::string>{"A", "C"}));
  EXPECT_FALSE(queue.HasWork());
}

TEST(TaskQueue, CancelTellsWhetherTheTaskWasQueued) {
  TaskQueue queue;
  CountingTask a(&queue), b(&queue);
  EXPECT_FALSE(queue.Cancel(&a));
  queue.Push(&a);
  queue.Push(&b);
  EXPECT_TRUE(queue.Cancel(&b));
  EXPECT_FALSE(b.IsQueued());
  queue.Push(&b);  // can be pushed again
  queue.RunAll();
  EXPECT_EQ(a.runs, 1);
  EXPECT_EQ(b.runs, 1);
}

TEST(TaskQueue, TheBoundaryHoldsBackWhatCameAfterTheLastTick) {
  TaskQueue list;
  std::vector<std::string> log;
  NamedTask a(&list, "A", log), b(&list, "B", log), c(&list, "C", log), d(&list, "D", log),
      e(&list, "E", log), f(&list, "F", log), g(&list, "G", log), notQueued(&list, "X", log);
  auto runReleased = [&] {
    while (list.RunOneUnlessBoundary()) {
    }
  };
  list.Push(&a);
  list.Push(&b);
  runReleased();
  EXPECT_TRUE(log.empty());  // nothing ticked in yet
  list.Tick();
  list.Push(&c);
  list.Push(&d);
  list.Push(&e);
  // A transfer between ticks takes C, D and E in early; E, the newest, is
  // the boundary. Later transfers keep it.
  EXPECT_FALSE(list.Cancel(&notQueued));
  list.Push(&f);
  list.Push(&g);
  EXPECT_FALSE(list.Cancel(&notQueued));
  // A cancelled boundary passes to its newer neighbour.
  EXPECT_TRUE(list.Cancel(&e));
  runReleased();
  EXPECT_EQ(log, (std::vector<std::string>{"A", "B", "C", "D"}));
  list.Tick();
  runReleased();
  EXPECT_EQ(log, (std::vector<std::string>{"A", "B", "C", "D", "F", "G"}));
}

TEST(TaskQueue, AQueueRunsAsATaskOfItsOwner) {
  TaskQueue outer;
  TaskQueue inner(&outer);
  CountingTask a(&inner), b(&inner);
  inner.Push(&a);
  inner.Push(&b);
  outer.Push(&inner);
  // Each run of the inner queue runs one of its tasks and queues it again.
  EXPECT_TRUE(outer.RunOne());
  EXPECT_EQ(a.runs + b.runs, 1);
  EXPECT_TRUE(inner.IsQueued());
  outer.RunAll();
  EXPECT_EQ(a.runs, 1);
  EXPECT_EQ(b.runs, 1);
  EXPECT_FALSE(inner.IsQueued());
}

TEST(TaskQueue, DetachAllDropsEverythingWithoutRunning) {
  CountingTask a, b;
  {
    TaskQueue queue(nullptr, TaskQueue::OnDestroy::Detach);
    queue.Push(&a);
    queue.RunOne();
    queue.Push(&a);
    queue.Push(&b);
  }
  EXPECT_EQ(a.runs, 1);
  EXPECT_EQ(b.runs, 0);
  EXPECT_FALSE(a.IsQueued());
  EXPECT_FALSE(b.IsQueued());
  CountingTask c;
  {
    TaskQueue queue(nullptr, TaskQueue::OnDestroy::RunRemaining);
    queue.Push(&c);
  }
  EXPECT_EQ(c.runs, 1);
}

// Cancels race with pushes from another thread: a cancelled task must never
// be left half linked, and every push that was not cancelled must run.
TEST(TaskQueue, CancelRacingAPushFromAnotherThreadKeepsTheQueueWhole) {
  constexpr int kTasks = 64;
  constexpr int kRounds = 300;
  TaskQueue queue;
  queue.SetConsumerThread(std::this_thread::get_id());
  std::vector<std::unique_ptr<CountingTask>> tasks;
  for (int i = 0; i < kTasks; ++i) tasks.push_back(std::make_unique<CountingTask>(&queue));
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<bool> go{false};
    std::thread producer([&] {
      while (!go.load()) {
      }
      for (auto& task : tasks) queue.Push(task.get());
    });
    go.store(true);
    int cancelled = 0;
    for (int i = kTasks - 1; i >= 0; i -= 2) cancelled += queue.Cancel(tasks[i].get()) ? 1 : 0;
    producer.join();
    int before = 0;
    for (auto& task : tasks) before += task->runs;
    queue.RunAll();
    int after = 0;
    for (auto& task : tasks) after += task->runs;
    ASSERT_EQ(after - before, kTasks - cancelled) << "round " << round;
    ASSERT_FALSE(queue.HasWork());
  }
}

}  // namespace
}  // namespace bh
