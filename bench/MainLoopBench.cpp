// Costs of the main thread's task machinery: posting and running a task from
// the main thread and from another thread, the wake-up of a sleeping loop,
// timed-task insertion, and a pool job's round trip.
#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/app/Application.h"
#include "core/app/PostTask.h"
#include "core/app/ThreadPool.h"
#include "core/time/Clock.h"
#include "platform/MessageQueue.h"
#include "platform/TimerThread.h"

namespace bh {
namespace {

class EmptyTask final : public PostedTask {
 public:
  using PostedTask::PostedTask;
  void Run() override {}
};

// An application whose main thread is the benchmark's thread.
struct LocalApp {
  platform::MessageQueue messages;
  platform::TimerThread timers;
  Application app{messages, timers};
};

void BM_PostAndRunOnMainThread(benchmark::State& state) {
  LocalApp local;
  MainLoopQueue& queue = local.app.GetNormalQueue();
  EmptyTask task(&queue);
  for (auto _ : state) {
    task.Post();
    queue.Drain();
  }
}
BENCHMARK(BM_PostAndRunOnMainThread);

void BM_PostCallableAndRunOnMainThread(benchmark::State& state) {
  LocalApp local;
  MainLoopQueue& queue = local.app.GetNormalQueue();
  int runs = 0;
  for (auto _ : state) {
    PostTask(queue, [&runs] { ++runs; });
    queue.Drain();
  }
  benchmark::DoNotOptimize(runs);
}
BENCHMARK(BM_PostCallableAndRunOnMainThread);

// Another thread keeps the queue fed; each iteration runs one of its tasks.
void BM_PostFromAnotherThreadAndRun(benchmark::State& state) {
  LocalApp local;
  MainLoopQueue& queue = local.app.GetNormalQueue();
  std::vector<std::unique_ptr<EmptyTask>> tasks;
  for (int i = 0; i < 4096; ++i) tasks.push_back(std::make_unique<EmptyTask>(&queue));
  std::atomic<bool> stop{false};
  std::thread producer([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      for (auto& task : tasks) {
        if (!task->IsQueued()) task->Post();
      }
    }
  });
  for (auto _ : state) {
    while (!queue.Drain()) {
    }
  }
  stop = true;
  producer.join();
  queue.DetachAll();
}
BENCHMARK(BM_PostFromAnotherThreadAndRun);

// A push from another thread into a loop that sleeps in the message wait,
// until the task has run: the wake-up's round trip.
void BM_WakeSleepingLoopFromAnotherThread(benchmark::State& state) {
  std::atomic<Application*> app{nullptr};
  std::atomic<int> ran{0};
  std::thread loop([&] {
    LocalApp local;
    app = &local.app;
    local.app.RunMainLoop();
  });
  while (!app.load()) std::this_thread::yield();
  Application& a = *app.load();
  int expected = 0;
  for (auto _ : state) {
    PostTask(a.GetNormalQueue(), [&ran] { ran.fetch_add(1, std::memory_order_release); });
    ++expected;
    while (ran.load(std::memory_order_acquire) != expected) {
    }
  }
  PostTask(a.GetNormalQueue(), [&a] { a.Quit(0); });
  loop.join();
}
BENCHMARK(BM_WakeSleepingLoopFromAnotherThread)->UseRealTime();

// Inserting a timed task among `n` waiting ones. The inserted ones are taken
// out again in untimed batches.
void BM_TimedTaskInsert(benchmark::State& state) {
  LocalApp local;
  std::mt19937_64 random(42);
  const uint64_t now = MonotonicNanoseconds();
  auto due = [&] { return now + 1'000'000'000'000ull + random() % 1'000'000'000'000ull; };
  for (int64_t i = 0; i < state.range(0); ++i) local.app.AddTimedTask(due(), [] {});
  std::vector<Application::TimedTaskCancel> inserted;
  inserted.reserve(4096);
  for (auto _ : state) {
    inserted.push_back(local.app.AddTimedTask(due(), [] {}));
    if (inserted.size() == 4096) {
      state.PauseTiming();
      for (auto& cancel : inserted) cancel();
      inserted.clear();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_TimedTaskInsert)->Arg(0)->Arg(1024)->Arg(65536);

void BM_TimedTaskInsertAndCancel(benchmark::State& state) {
  LocalApp local;
  std::mt19937_64 random(42);
  const uint64_t now = MonotonicNanoseconds();
  auto due = [&] { return now + 1'000'000'000'000ull + random() % 1'000'000'000'000ull; };
  for (int64_t i = 0; i < state.range(0); ++i) local.app.AddTimedTask(due(), [] {});
  for (auto _ : state) local.app.AddTimedTask(due(), [] {})();
}
BENCHMARK(BM_TimedTaskInsertAndCancel)->Arg(0)->Arg(1024)->Arg(65536);

// A pool job whose result comes back to the main thread.
void BM_ThreadPoolRoundTrip(benchmark::State& state) {
  LocalApp local;
  MainLoopQueue& queue = local.app.GetNormalQueue();
  ThreadPool pool(ThreadPool::kDefaultMaxWorkers, &queue);
  int delivered = 0;
  for (auto _ : state) {
    const int target = delivered + 1;
    pool.Post([&delivered]() -> ThreadPool::Result { return [&delivered] { ++delivered; }; });
    while (delivered != target) queue.Drain();
  }
}
BENCHMARK(BM_ThreadPoolRoundTrip)->UseRealTime();

}  // namespace
}  // namespace bh
