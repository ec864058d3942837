#include "core/app/ThreadPool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "LoopFixture.h"
#include "core/time/Sleep.h"
#include "core/usage/UsageTag.h"
#include "tests/platform/PlatformTestSupport.h"

namespace bh {
namespace {

using test::Gate;
using test::LoopTest;
using platform::test::Eventually;

TEST(ThreadPoolChoice, EveryNonEmptyListIsFound) {
  auto generator = ThreadPool::Generator::Seeded(0x123456789abcdefull);
  struct Case {
    uint32_t mask;
    int list;
  };
  const Case cases[] = {{0x00, -1}, {0x01, 0}, {0x08, 3}, {0x80, 7}, {0x40, 6}};
  for (const Case& c : cases) {
    for (int i = 0; i < 200; ++i) ASSERT_EQ(ThreadPool::ChooseList(c.mask, generator), c.list) << c.mask;
  }
}

TEST(ThreadPoolChoice, ANonEmptyListIsPassedOverOnceInEight) {
  auto generator = ThreadPool::Generator::Seeded(0xfeedfacecafebeefull);
  struct Case {
    uint32_t mask;
    int urgent, lower;
    double lowerShare;
  };
  // Each step past a list is another draw: an empty list between the two
  // is passed with 1/8 again.
  const Case cases[] = {{0x03, 0, 1, 1.0 / 8}, {0x0C, 2, 3, 1.0 / 8}, {0xC0, 6, 7, 1.0 / 8},
                        {0x05, 0, 2, 1.0 / 64}};
  constexpr int kDraws = 80'000;
  for (const Case& c : cases) {
    int lower = 0;
    for (int i = 0; i < kDraws; ++i) {
      const int list = ThreadPool::ChooseList(c.mask, generator);
      ASSERT_TRUE(list == c.urgent || list == c.lower);
      lower += list == c.lower;
    }
    EXPECT_NEAR(double(lower) / kDraws, c.lowerShare, c.lowerShare / 8) << c.mask;
  }
}

TEST_F(LoopTest, ResultsRunOnTheMainThreadThroughTheNormalQueue) {
  ThreadPool pool(ThreadPool::kDefaultMaxWorkers, &app.GetNormalQueue());
  SetUsageTagsOn(true);
  constexpr int kJobs = 20;
  int delivered = 0;
  std::atomic<int> taggedWorks{0};
  for (int i = 0; i < kJobs; ++i) {
    pool.Post([&]() -> ThreadPool::Result {
      if (GetUsageTag() == 0xFF00) taggedWorks.fetch_add(1);
      return [&] {
        EXPECT_TRUE(app.IsMainThread());
        if (++delivered == kJobs) app.Quit(0);
      };
    });
  }
  RunLoop();
  SetUsageTagsOn(false);
  EXPECT_EQ(delivered, kJobs);
  EXPECT_EQ(taggedWorks.load(), kJobs);
}

TEST_F(LoopTest, TheFirstFourPostsStartAWorkerEachThenIdleWorkersAreWoken) {
  ThreadPool pool(ThreadPool::kDefaultMaxWorkers, &app.GetNormalQueue());
  std::atomic<int> done{0};
  auto work = [&]() -> ThreadPool::Result {
    done.fetch_add(1);
    return [] {};
  };
  pool.Post(work);
  ASSERT_TRUE(Eventually([&] { return done == 1 && pool.BusyCount() == 0; }));
  for (int i = 0; i < 3; ++i) pool.Post(work);
  EXPECT_EQ(pool.WorkerCount(), 4u);
  ASSERT_TRUE(Eventually([&] { return done == 4 && pool.BusyCount() == 0; }));
  pool.Post(work);
  EXPECT_EQ(pool.WorkerCount(), 4u);
  ASSERT_TRUE(Eventually([&] { return done == 5; }));
  app.GetNormalQueue().RunAll();
}

TEST_F(LoopTest, NoMoreThanThirtyTwoWorkersStart) {
  ThreadPool pool(ThreadPool::kDefaultMaxWorkers, &app.GetNormalQueue());
  Gate gate;
  std::atomic<int> running{0};
  auto blocking = [&]() -> ThreadPool::Result {
    running.fetch_add(1);
    gate.Wait();
    return [] {};
  };
  for (int i = 0; i < 32; ++i) pool.Post(blocking);
  ASSERT_TRUE(Eventually([&] { return running == 32; }));
  std::atomic<bool> lastRan{false};
  pool.Post([&]() -> ThreadPool::Result {
    lastRan = true;
    return [] {};
  });
  EXPECT_EQ(pool.WorkerCount(), 32u);
  EXPECT_EQ(pool.WaitingJobCount(), 1u);
  gate.Open();
  EXPECT_TRUE(Eventually([&] { return lastRan.load(); }));
  EXPECT_EQ(pool.WorkerCount(), 32u);
  app.GetNormalQueue().RunAll();
}

TEST_F(LoopTest, RaisingTheMaximumStartsWorkersLoweringItStopsNone) {
  ThreadPool pool(2, &app.GetNormalQueue());
  Gate gate;
  std::atomic<int> running{0};
  auto blocking = [&]() -> ThreadPool::Result {
    running.fetch_add(1);
    gate.Wait();
    return [] {};
  };
  for (int i = 0; i < 3; ++i) pool.Post(blocking);
  ASSERT_TRUE(Eventually([&] { return running == 2; }));
  EXPECT_EQ(pool.WaitingJobCount(), 1u) << "held back by the maximum of two";

  // Every worker is busy, so each one counts as active until the new count
  // is reached; one of them takes the waiting job.
  pool.SetMaxWorkers(6);
  EXPECT_EQ(pool.MaxWorkers(), 6u);
  EXPECT_EQ(pool.WorkerCount(), 6u);
  ASSERT_TRUE(Eventually([&] { return running == 3; }));

  pool.SetMaxWorkers(1);
  EXPECT_EQ(pool.WorkerCount(), 6u);
  pool.Post(blocking);  // at the maximum, an idle worker is woken
  ASSERT_TRUE(Eventually([&] { return running == 4; }));
  EXPECT_EQ(pool.WorkerCount(), 6u);

  pool.SetMaxWorkers(0);
  EXPECT_EQ(pool.MaxWorkers(), 1u);
  gate.Open();
  ASSERT_TRUE(Eventually([&] { return pool.BusyCount() == 0; }));
  app.GetNormalQueue().RunAll();
}

TEST_F(LoopTest, RaisingTheMaximumStopsAddingAtFourWorkersWhenOneIdles) {
  struct Case {
    int idleWorkers;
    uint32_t expected;
  };
  // A worker started here counts as active, so from an empty pool the
  // maximum is reached; with one idle worker the adding stops at four; four
  // with some idle start none.
  const Case cases[] = {{0, 10}, {1, 4}, {4, 4}};
  for (const Case& c : cases) {
    ThreadPool pool(uint32_t(c.idleWorkers == 0 ? 1 : c.idleWorkers), &app.GetNormalQueue());
    std::atomic<int> done{0};
    for (int i = 0; i < c.idleWorkers; ++i) {
      pool.Post([&]() -> ThreadPool::Result {
        done.fetch_add(1);
        return [] {};
      });
    }
    ASSERT_TRUE(Eventually([&] { return done == c.idleWorkers && pool.BusyCount() == 0; }));
    pool.SetMaxWorkers(10);
    EXPECT_EQ(pool.WorkerCount(), c.expected) << c.idleWorkers << " idle";
    pool.Stop();
    app.GetNormalQueue().RunAll();
  }
}

enum class JobState { Waiting, Running, Finished };

struct CancelCase {
  JobState state;
  uint32_t mode;
  uint8_t returned;
  bool workRuns;
  bool resultRuns;
};

TEST_F(LoopTest, CancelModes) {
  const uint32_t kWait = ThreadPool::kCancelWait;
  const uint32_t kTest = ThreadPool::kCancelTest;
  const uint32_t kLinger = ThreadPool::kCancelLinger;
  const CancelCase cases[] = {
      {JobState::Waiting, kTest, 0, false, false},   {JobState::Waiting, kLinger, 0, false, false},
      {JobState::Waiting, kWait, 0, false, false},   {JobState::Running, kTest, 1, true, true},
      {JobState::Running, kLinger, 1, true, false},  {JobState::Running, kWait, 1, true, false},
      {JobState::Finished, kTest, 1, true, true},    {JobState::Finished, kLinger, 1, true, false},
      {JobState::Finished, kWait, 1, true, false},
  };
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "state " << int(c.state) << " mode " << std::hex << c.mode);
    // One worker: a blocker in front keeps the job waiting.
    ThreadPool pool(1, &app.GetNormalQueue());
    Gate blockerGate, jobGate;
    std::atomic<bool> blockerStarted{false};
    if (c.state == JobState::Waiting) {
      pool.Post([&]() -> ThreadPool::Result {
        blockerStarted = true;
        blockerGate.Wait();
        return [] {};
      });
      ASSERT_TRUE(Eventually([&] { return blockerStarted.load(); }));
    }
    std::atomic<bool> workStarted{false}, workReturned{false};
    bool resultRan = false;
    auto cancel = pool.Post([&]() -> ThreadPool::Result {
      workStarted = true;
      jobGate.Wait();
      workReturned = true;
      return [&] { resultRan = true; };
    });
    uint8_t returned = 0xFF;
    bool returnedBeforeWorkEnded = false;
    if (c.state == JobState::Waiting) {
      returned = cancel(c.mode);
      jobGate.Open();
      blockerGate.Open();
    } else if (c.state == JobState::Running) {
      ASSERT_TRUE(Eventually([&] { return workStarted.load(); }));
      if (c.mode == kWait) {
        std::thread opener([&] { jobGate.Open(); });
        returned = cancel(c.mode);
        returnedBeforeWorkEnded = !workReturned;
        opener.join();
      } else {
        returned = cancel(c.mode);
        returnedBeforeWorkEnded = !workReturned;
        jobGate.Open();
        EXPECT_TRUE(returnedBeforeWorkEnded) << "did not return at once";
        returnedBeforeWorkEnded = false;
      }
    } else {
      jobGate.Open();
      ASSERT_TRUE(Eventually([&] { return app.GetNormalQueue().HasWork(); }));
      returned = cancel(c.mode);
    }
    EXPECT_EQ(returned, c.returned);
    EXPECT_FALSE(returnedBeforeWorkEnded) << "returned while the work ran";
    // Whatever the pool still delivers is in the normal queue once no worker
    // is busy.
    if (c.workRuns) {
      ASSERT_TRUE(Eventually([&] { return workReturned.load(); }));
    }
    ASSERT_TRUE(Eventually([&] { return pool.BusyCount() == 0 && pool.WaitingJobCount() == 0; }));
    app.GetNormalQueue().RunAll();
    pool.Stop();
    EXPECT_EQ(workStarted.load(), c.workRuns);
    EXPECT_EQ(resultRan, c.resultRuns);
    // Calling it again afterwards is harmless.
    cancel(kWait);
  }
}

TEST_F(LoopTest, CancellingFromAnotherThreadLeavesTheMainThreadsQueueAlone) {
  ThreadPool pool(4, &app.GetNormalQueue());
  bool resultRan = false;
  auto cancel = pool.Post([&]() -> ThreadPool::Result { return [&] { resultRan = true; }; });
  // Finished: the result waits in the normal queue.
  ASSERT_TRUE(Eventually([&] { return app.GetNormalQueue().HasWork(); }));
  uint8_t returned = 0xFF;
  std::thread([&] { returned = cancel(ThreadPool::kCancelLinger); }).join();
  EXPECT_EQ(returned, 1);
  app.GetNormalQueue().RunAll();
  EXPECT_FALSE(resultRan);
  // A waiting job cancelled from another thread never runs either.
  ThreadPool single(1, &app.GetNormalQueue());
  Gate gate;
  std::atomic<bool> blocking{false}, secondRan{false};
  single.Post([&]() -> ThreadPool::Result {
    blocking = true;
    gate.Wait();
    return [] {};
  });
  auto cancelSecond = single.Post([&]() -> ThreadPool::Result {
    secondRan = true;
    return [] {};
  });
  ASSERT_TRUE(Eventually([&] { return blocking.load(); }));
  std::thread([&] { returned = cancelSecond(ThreadPool::kCancelTest); }).join();
  EXPECT_EQ(returned, 0);
  gate.Open();
  single.Stop();
  EXPECT_FALSE(secondRan.load());
  app.GetNormalQueue().RunAll();
}

TEST_F(LoopTest, StoppingDropsWhatWasNotDelivered) {
  ThreadPool pool(1, &app.GetNormalQueue());
  Gate gate;
  std::atomic<bool> started{false}, queuedRan{false};
  bool resultRan = false;
  pool.Post([&]() -> ThreadPool::Result {
    started = true;
    gate.Wait();
    return [&] { resultRan = true; };
  });
  pool.Post([&]() -> ThreadPool::Result {
    queuedRan = true;
    return [] {};
  });
  ASSERT_TRUE(Eventually([&] { return started.load(); }));
  std::thread opener([&] {
    ASSERT_TRUE(Eventually([&] { return pool.IsStopping(); }));
    gate.Open();
  });
  pool.Stop();  // the running work finishes; its result and the queued job are dropped
  opener.join();
  app.GetNormalQueue().RunAll();
  EXPECT_FALSE(resultRan);
  EXPECT_FALSE(queuedRan.load());
  EXPECT_EQ(pool.WorkerCount(), 0u);
}

// Records the thread on which it is destroyed.
class DestructionWitness {
 public:
  explicit DestructionWitness(std::atomic<std::thread::id>& where) : where_(&where) {}
  DestructionWitness(const DestructionWitness& other) : where_(other.where_) {}
  DestructionWitness(DestructionWitness&& other) noexcept : where_(std::exchange(other.where_, nullptr)) {}
  ~DestructionWitness() {
    if (where_) where_->store(std::this_thread::get_id());
  }

 private:
  std::atomic<std::thread::id>* where_;
};

TEST_F(LoopTest, AWaitingCancelDestroysTheResultOnItsOwnThreadBeforeItReturns) {
  ThreadPool pool(1, &app.GetNormalQueue());
  Gate gate;
  std::atomic<bool> started{false};
  std::atomic<std::thread::id> workGone{}, resultGone{};
  auto cancel = pool.Post([&, witness = DestructionWitness(workGone)]() -> ThreadPool::Result {
    started = true;
    gate.Wait();
    return [witness = DestructionWitness(resultGone)] {};
  });
  ASSERT_TRUE(Eventually([&] { return started.load(); }));
  std::thread opener([&] { gate.Open(); });
  EXPECT_EQ(cancel(ThreadPool::kCancelWait), 1);
  // What the job held is gone by now: the work's captures on the worker,
  // the result, which may hold what only this thread may release, here.
  EXPECT_NE(workGone.load(), std::thread::id());
  EXPECT_EQ(resultGone.load(), std::this_thread::get_id());
  opener.join();
  pool.Stop();
}

TEST(SleepMilliseconds, SplitsIntoSecondsAndNanoseconds) {
  constexpr timespec ts = MillisecondsToTimespec(1500);
  static_assert(ts.tv_sec == 1 && ts.tv_nsec == 500'000'000);
  test::ScopedManualClock clock;
  SleepMilliseconds(0);
  EXPECT_EQ(clock->SleepCount(), 0u);
  SleepMilliseconds(1500);
  EXPECT_EQ(clock->SleepCount(), 1u);
  EXPECT_EQ(clock->LastSleep().tv_sec, 1);
  EXPECT_EQ(clock->LastSleep().tv_nsec, 500'000'000);
}

}  // namespace
}  // namespace bh
