#include "files/system/FileWorkerPools.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "core/app/PostTask.h"
#include "core/app/ThreadPool.h"
#include "tests/core/LoopFixture.h"
#include "tests/files/system/AppLoop.h"

namespace bh {
namespace {

using test::AppLoop;
using test::Eventually;

using test::Gate;

TEST(FileWorkerPools, TwoSeparatePoolsOfSixteenWorkersDeliverOnTheMainThread) {
  ASSERT_NE(&GetAsyncFilePool(), &GetFileSystemPool());
  for (ThreadPool* pool : {&GetAsyncFilePool(), &GetFileSystemPool()}) {
    Gate gate;
    std::atomic<int> running{0};
    AppLoop loop;
    constexpr int kJobs = kFileWorkerPoolSize + 1;
    for (int i = 0; i < kJobs; ++i) {
      pool->Post([&]() -> ThreadPool::Result {
        running.fetch_add(1);
        gate.Wait();
        return [&] {
          EXPECT_TRUE(GetApplication().IsMainThread());
          loop.Arrive();
        };
      });
    }
    // Sixteen run at once; the seventeenth waits for a free worker.
    ASSERT_TRUE(Eventually([&] { return running == int(kFileWorkerPoolSize); }));
    EXPECT_EQ(pool->WorkerCount(), kFileWorkerPoolSize);
    EXPECT_EQ(pool->WaitingJobCount(), 1u);
    EXPECT_TRUE(FileWorkerPoolsBusy());
    gate.Open();
    loop.RunUntil(kJobs);
    EXPECT_EQ(running.load(), kJobs);
    ASSERT_TRUE(Eventually([&] { return !FileWorkerPoolsBusy(); }));
  }
}

TEST(FileWorkerPools, StoppingDropsUndeliveredResultsAndThePoolsWorkAfterwards) {
  std::atomic<bool> worked{false};
  bool delivered = false;
  GetAsyncFilePool().Post([&]() -> ThreadPool::Result {
    worked = true;
    return [&] { delivered = true; };
  });
  ASSERT_TRUE(Eventually([&] { return worked.load() && !FileWorkerPoolsBusy(); }));
  StopFileWorkerPools();
  AppLoop loop;
  loop.Run([] { PostToMainThread([] { AppLoop::Stop(); }); });
  EXPECT_FALSE(delivered);

  loop.Run([&] {
    GetFileSystemPool().Post([&]() -> ThreadPool::Result {
      return [&] {
        delivered = true;
        AppLoop::Stop();
      };
    });
  });
  EXPECT_TRUE(delivered);
}

}  // namespace
}  // namespace bh
