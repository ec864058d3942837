#include "files/jobs/FileJobQueue.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/jobs/FileJobRetry.h"

namespace bh {
namespace {

// Jobs that the test finishes by hand: each records its start, keeps its
// done, and counts the cancels of its current step.
class ManualJobs {
 public:
  struct Job {
    std::string name;
    FileJobDone done;
    int cancels = 0;
  };

  FileJob Make(const std::string& name) {
    return [this, name](FileJobDone done) {
      auto job = std::make_shared<Job>(Job{name, std::move(done), 0});
      started.push_back(job);
      CancelSlotPtr slot = MakeCancelSlot();
      slot->Set([job] { ++job->cancels; });
      return CancelHandle(slot);
    };
  }
  std::vector<std::string> StartedNames() const {
    std::vector<std::string> names;
    for (const auto& job : started) names.push_back(job->name);
    return names;
  }

  std::vector<std::shared_ptr<Job>> started;
};

using Names = std::vector<std::string>;

TEST(FileJobQueue, RunsOneJobAtATimeInArrivalOrder) {
  ManualJobs jobs;
  EnqueueFileJob(jobs.Make("a"));
  // An idle queue starts the job before EnqueueFileJob returns.
  EXPECT_EQ(jobs.StartedNames(), Names{"a"});
  EnqueueFileJob(jobs.Make("b"));
  EnqueueFileJob(jobs.Make("c"));
  EXPECT_EQ(jobs.StartedNames(), Names{"a"});
  EXPECT_EQ(FileJobQueueLength(), 3u);
  // done starts the next job at once, inside the call.
  jobs.started[0]->done();
  EXPECT_EQ(jobs.StartedNames(), (Names{"a", "b"}));
  jobs.started[0]->done();  // a second call changes nothing
  EXPECT_EQ(jobs.StartedNames(), (Names{"a", "b"}));
  jobs.started[1]->done();
  jobs.started[2]->done();
  EXPECT_EQ(jobs.StartedNames(), (Names{"a", "b", "c"}));
  EXPECT_EQ(FileJobQueueLength(), 0u);
}

TEST(FileJobQueue, CancellingWaitingRunningAndFinishedEntries) {
  ManualJobs jobs;
  CancelHandle a = EnqueueFileJob(jobs.Make("a"));
  CancelHandle b = EnqueueFileJob(jobs.Make("b"));
  CancelHandle c = EnqueueFileJob(jobs.Make("c"));
  CancelHandle d = EnqueueFileJob(jobs.Make("d"));
  // A waiting entry leaves; the running job goes on.
  b();
  EXPECT_EQ(FileJobQueueLength(), 3u);
  EXPECT_EQ(jobs.started[0]->cancels, 0);
  // The running job's step is cancelled and the next waiting job starts.
  a();
  EXPECT_EQ(jobs.started[0]->cancels, 1);
  EXPECT_EQ(jobs.StartedNames(), (Names{"a", "c"}));
  a();  // again: nothing
  EXPECT_EQ(jobs.started[0]->cancels, 1);
  // After done, the handle does nothing.
  jobs.started[1]->done();
  c();
  EXPECT_EQ(jobs.started[1]->cancels, 0);
  EXPECT_EQ(jobs.StartedNames(), (Names{"a", "c", "d"}));
  jobs.started[2]->done();
  EXPECT_EQ(FileJobQueueLength(), 0u);
  d();
}

// A retry timer that keeps its tasks for the test to run.
class ManualRetryTimer {
 public:
  ManualRetryTimer() {
    SetRetryTimer([this](uint32_t delayMs, std::function<void()> task) -> CancelCallable {
      delays.push_back(delayMs);
      auto held = std::make_shared<std::function<void()>>(std::move(task));
      pending = held;
      return [this, held] {
        ++cancels;
        *held = nullptr;
      };
    });
  }
  ~ManualRetryTimer() { SetRetryTimer(nullptr); }
  void Fire() {
    auto task = std::move(*pending);
    pending.reset();
    ASSERT_TRUE(task);
    task();
  }

  std::vector<uint32_t> delays;
  std::shared_ptr<std::function<void()>> pending;
  int cancels = 0;
};

// Tries that the test ends by hand with a code of its choice.
struct ManualTries {
  FileTry Make() {
    return [this](std::function<void(uint32_t)> finished) {
      ++tries;
      current = std::move(finished);
      return CancelHandle(MakeCancelSlot());
    };
  }
  void End(uint32_t error) {
    auto finished = std::move(current);
    finished(error);
  }
  int tries = 0;
  std::function<void(uint32_t)> current;
};

TEST(FileJobRetry, RetriedCodesAreTriedNineTimesWithPausesFromTheRange) {
  for (const uint32_t code : {5u, 21u, 32u, 33u}) {
    ManualRetryTimer timer;
    ManualTries tries;
    std::vector<uint32_t> delivered;
    RunQueuedWithRetries(tries.Make(), [&](uint32_t error) { delivered.push_back(error); }, 0);
    for (int attempt = 0; attempt < 9; ++attempt) {
      ASSERT_EQ(tries.tries, attempt + 1) << code;
      EXPECT_EQ(FileJobQueueLength(), 1u);
      tries.End(code);
      // The queue is free during the pause.
      EXPECT_EQ(FileJobQueueLength(), 0u);
      if (attempt < 8) timer.Fire();
    }
    EXPECT_EQ(delivered, std::vector<uint32_t>{code});
    ASSERT_EQ(timer.delays.size(), 8u);
    uint32_t total = 0;
    for (const uint32_t delay : timer.delays) {
      EXPECT_GE(delay, 1200u);
      EXPECT_LE(delay, 1699u);
      total += delay;
    }
    EXPECT_GE(total, 9600u);
  }
}

TEST(FileJobRetry, OtherCodesAreDeliveredAtOnce) {
  for (const uint32_t code : {0u, 2u, 3u, 80u, 112u, 4673u}) {
    ManualRetryTimer timer;
    ManualTries tries;
    std::vector<uint32_t> delivered;
    RunQueuedWithRetries(tries.Make(), [&](uint32_t error) { delivered.push_back(error); }, 0);
    tries.End(code);
    EXPECT_EQ(delivered, std::vector<uint32_t>{code});
    EXPECT_TRUE(timer.delays.empty()) << code;
    EXPECT_EQ(tries.tries, 1);
  }
  // A retried code on the last try is delivered too.
  ManualRetryTimer timer;
  ManualTries tries;
  std::vector<uint32_t> delivered;
  RunQueuedWithRetries(tries.Make(), [&](uint32_t error) { delivered.push_back(error); }, 8);
  tries.End(32);
  EXPECT_EQ(delivered, std::vector<uint32_t>{32});
  EXPECT_TRUE(timer.delays.empty());
}

TEST(FileJobRetry, TheHandleFollowsTheOperationIntoThePauseAndTheNextTry) {
  {
    ManualRetryTimer timer;
    ManualTries tries;
    bool delivered = false;
    CancelHandle handle = RunQueuedWithRetries(tries.Make(), [&](uint32_t) { delivered = true; }, 0);
    tries.End(32);
    ASSERT_EQ(timer.delays.size(), 1u);
    handle();  // during the pause: the timed task is withdrawn
    EXPECT_EQ(timer.cancels, 1);
    EXPECT_EQ(tries.tries, 1);
    EXPECT_FALSE(delivered);
    EXPECT_EQ(FileJobQueueLength(), 0u);
  }
  {
    ManualRetryTimer timer;
    ManualTries tries;
    ManualJobs blockers;
    bool delivered = false;
    CancelHandle handle = RunQueuedWithRetries(tries.Make(), [&](uint32_t) { delivered = true; }, 0);
    tries.End(32);
    // The retry queues again behind a job that came meanwhile.
    EnqueueFileJob(blockers.Make("other"));
    timer.Fire();
    EXPECT_EQ(tries.tries, 1);
    EXPECT_EQ(FileJobQueueLength(), 2u);
    handle();  // the second try leaves the queue before it started
    EXPECT_EQ(FileJobQueueLength(), 1u);
    blockers.started[0]->done();
    EXPECT_EQ(tries.tries, 1);
    EXPECT_FALSE(delivered);
    EXPECT_EQ(FileJobQueueLength(), 0u);
  }
}

}  // namespace
}  // namespace bh
