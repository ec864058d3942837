#include "net/tasks/WorkerQueue.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/tasks/MemberTask.h"

namespace bh {
namespace {

// A task that runs a callable each time it is taken out.
class CallTask final : public PostedTask {
 public:
  explicit CallTask(std::function<void()> fn) : fn_(std::move(fn)) {}
  void Run() override { fn_(); }

 private:
  std::function<void()> fn_;
};

// A gate the worker waits at until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  bool reached = false;
  void Wait() {
    std::unique_lock lock(mutex);
    reached = true;
    cv.notify_all();
    cv.wait(lock, [this] { return open; });
  }
  void WaitReached() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [this] { return reached; });
  }
  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
};

TEST(WorkerQueue, StartsOnFirstPostAndRunsInPostingOrder) {
  WorkerQueue queue;
  EXPECT_FALSE(queue.IsStarted());
  EXPECT_FALSE(queue.HasWork());
  std::mutex mutex;
  std::string order;
  Gate gate;
  CallTask first([&] {
    gate.Wait();
    std::lock_guard lock(mutex);
    order += 'A';
  });
  CallTask second([&] {
    std::lock_guard lock(mutex);
    order += 'B';
  });
  CallTask third([&] {
    std::lock_guard lock(mutex);
    order += 'C';
  });
  queue.Push(&first);
  EXPECT_TRUE(queue.IsStarted());
  gate.WaitReached();
  // A is running: B and C join the run list after it.
  queue.Push(&second);
  queue.Push(&second);  // already queued: no second run
  queue.Push(&third);
  EXPECT_TRUE(queue.HasWork());
  gate.Open();
  queue.Finish();
  EXPECT_EQ(order, "ABC");
  EXPECT_FALSE(queue.IsStarted());
  EXPECT_FALSE(queue.HasWork());
  // Posting again after it ran queues it again, on a new thread.
  queue.Push(&second);
  queue.Finish();
  EXPECT_EQ(order, "ABCB");
}

TEST(WorkerQueue, StopDropsQueuedTasksAndIgnoresPostsWhileStopping) {
  WorkerQueue queue;
  std::atomic<int> laterRuns{0};
  bool sawIgnoredPost = false;
  CallTask later([&] { ++laterRuns; });
  CallTask probe([&] { ++laterRuns; });
  // Runs on the worker while the main thread stops the queue: it posts a
  // probe (taking it out again as the queue's consumer) until a post is
  // ignored, which shows the stop has begun.
  CallTask blocker([&] {
    for (int i = 0; i < 10'000'000; ++i) {
      queue.Push(&probe);
      if (!probe.IsQueued()) {
        sawIgnoredPost = true;
        return;
      }
      queue.Cancel(&probe);
      std::this_thread::yield();
    }
  });
  queue.Push(&blocker);
  queue.Push(&later);
  queue.Stop();
  EXPECT_TRUE(sawIgnoredPost);
  EXPECT_EQ(laterRuns.load(), 0);
  EXPECT_FALSE(later.IsQueued());
  EXPECT_FALSE(queue.IsStarted());
  EXPECT_FALSE(queue.HasWork());
  // After Stop a post starts a new thread.
  queue.Push(&later);
  EXPECT_TRUE(queue.IsStarted());
  queue.Finish();
  EXPECT_EQ(laterRuns.load(), 1);
}

class Counter {
 public:
  void Count() { ++count; }
  int count = 0;
};

TEST(MemberTask, CallsItsMemberAndWithdrawsWhenDestroyedQueued) {
  TaskQueue queue;
  Counter counter;
  {
    MemberTask<Counter, &Counter::Count> task(counter, &queue);
    task.Post();
    queue.RunAll();
    EXPECT_EQ(counter.count, 1);
    task.Post();
    EXPECT_TRUE(queue.HasWork());
  }
  EXPECT_FALSE(queue.HasWork());
  queue.RunAll();
  EXPECT_EQ(counter.count, 1);
}

TEST(WorkerQueue, APostedQueueRunsInsideItsParent) {
  // A queue posted into the worker's queue runs one of its tasks per turn
  // and posts itself again until it is empty.
  WorkerQueue worker;
  TaskQueue nested(&worker);
  std::atomic<int> runs{0};
  CallTask a([&] { ++runs; });
  CallTask b([&] { ++runs; });
  nested.Push(&a);
  nested.Push(&b);
  worker.Push(&nested);
  worker.Finish();
  EXPECT_EQ(runs.load(), 2);
}

}  // namespace
}  // namespace bh
