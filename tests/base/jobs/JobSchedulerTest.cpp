#include "base/jobs/JobScheduler.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/app/Application.h"
#include "core/app/MainLoopQueue.h"
#include "platform/MessageQueue.h"
#include "platform/TimerThread.h"

namespace bh {
namespace {

// An application of the test's own whose idle queue carries the passes; the
// test runs them one at a time, as turns of the main loop would.
class JobSchedulerTest : public ::testing::Test {
 protected:
  // Runs one posted pass; false when none was pending.
  bool Pass() { return app.GetIdleQueue().Drain(); }
  int RunAllPasses() {
    int passes = 0;
    while (passes < 1000 && Pass()) ++passes;
    return passes;
  }

  // A job that records its starts and keeps its Requeue handle.
  JobHandles Schedule(int32_t priority, LockNames locks, const std::string& name) {
    return scheduler.ScheduleJob(priority, locks, [this, name](Requeue requeue) {
      started.push_back(name);
      requeues.insert_or_assign(name, requeue);
    });
  }

  platform::MessageQueue messages;
  platform::TimerThread timers;
  Application app{messages, timers};
  JobScheduler scheduler{app.GetIdleQueue()};
  std::vector<std::string> started;
  std::map<std::string, Requeue> requeues;
};

TEST_F(JobSchedulerTest, JobsStartOnePerPassByPriorityThenSequence) {
  Schedule(5, {"c"}, "late");
  Schedule(258, {"b"}, "prio2-first");  // only the low 8 bits count: priority 2
  Schedule(2, {"a"}, "prio2-second");
  EXPECT_TRUE(started.empty());  // nothing starts inside ScheduleJob
  EXPECT_TRUE(scheduler.IsPassPending());
  ASSERT_TRUE(Pass());
  EXPECT_EQ(started, (std::vector<std::string>{"prio2-first"}));
  ASSERT_TRUE(Pass());
  ASSERT_TRUE(Pass());
  EXPECT_EQ(started, (std::vector<std::string>{"prio2-first", "prio2-second", "late"}));
  EXPECT_EQ(scheduler.HeldNames(), (LockNames{"a", "b", "c"}));
}

TEST_F(JobSchedulerTest, SameLockNamesNeverRunTogether) {
  JobHandles first = Schedule(1, {"scan:/a"}, "first");
  Schedule(1, {"scan:/a"}, "second");
  RunAllPasses();
  EXPECT_EQ(started, (std::vector<std::string>{"first"}));
  EXPECT_EQ(scheduler.RunningCount(), 1u);
  first.finish();
  RunAllPasses();
  EXPECT_EQ(started, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(scheduler.WaitingCount(), 0u);
}

TEST_F(JobSchedulerTest, ARequeuedJobKeepsItsPlace) {
  JobHandles first = Schedule(1, {"x"}, "first");
  Schedule(1, {"x"}, "second");
  Pass();
  ASSERT_EQ(started.size(), 1u);
  requeues.at("first")();  // gives its turn back
  RunAllPasses();
  EXPECT_EQ(started, (std::vector<std::string>{"first", "first"}));
  first.finish();
  RunAllPasses();
  EXPECT_EQ(started, (std::vector<std::string>{"first", "first", "second"}));
}

TEST_F(JobSchedulerTest, AWaitingJobKeepsLaterJobsOffItsNames) {
  JobHandles holder = Schedule(0, {"y"}, "holder");
  Pass();
  Schedule(1, {"x", "y"}, "A");
  Schedule(2, {"x"}, "B");
  Schedule(3, {"z"}, "C");
  RunAllPasses();
  // A cannot start (y is held) but still claims x, so B waits although x
  // is free; C needs nothing A claims.
  EXPECT_EQ(started, (std::vector<std::string>{"holder", "C"}));
  holder.finish();
  RunAllPasses();
  EXPECT_EQ(started, (std::vector<std::string>{"holder", "C", "A"}));
}

TEST_F(JobSchedulerTest, AJobWithoutNamesRunsAlone) {
  JobHandles named = Schedule(1, {"a"}, "named");
  Pass();
  JobHandles alone = Schedule(2, {}, "alone");
  Schedule(3, {"b"}, "after");
  RunAllPasses();
  // "alone" waits for "a" to be released, and is a candidate before "after"
  // had its turn, so "after" is held back too.
  EXPECT_EQ(started, (std::vector<std::string>{"named"}));
  named.finish();
  RunAllPasses();
  EXPECT_EQ(started, (std::vector<std::string>{"named", "alone"}));
  EXPECT_TRUE(scheduler.IsExclusive());
  // While it runs nothing else starts.
  Schedule(0, {"c"}, "urgent");
  RunAllPasses();
  EXPECT_EQ(started, (std::vector<std::string>{"named", "alone"}));
  alone.finish();
  EXPECT_FALSE(scheduler.IsExclusive());
  RunAllPasses();
  EXPECT_EQ(started, (std::vector<std::string>{"named", "alone", "urgent", "after"}));
}

TEST_F(JobSchedulerTest, ANamelessJobAfterANamedCandidateIsSkipped) {
  JobHandles holder = Schedule(0, {"a"}, "holder");
  Pass();
  Schedule(1, {"a"}, "named");  // a candidate that cannot start
  Schedule(2, {}, "alone");     // skipped: a name is claimed before it
  Schedule(3, {"b"}, "free");   // still a candidate, and free to start
  ASSERT_TRUE(Pass());
  EXPECT_EQ(started, (std::vector<std::string>{"holder", "free"}));
  holder.finish();
}

TEST_F(JobSchedulerTest, StoredContinuationsRunOnceInKeyOrderAndAStartDropsThem) {
  std::vector<std::string> calls;
  JobHandles blocker = Schedule(0, {"held"}, "blocker");
  Pass();
  // Each start requeues at once with a continuation named after the start.
  std::map<std::string, int> starts;
  auto requeuing = [&](const std::string& name) {
    return [&, name](Requeue requeue) {
      const std::string label = name + std::to_string(++starts[name]);
      requeue([&, label] { calls.push_back(label); });
    };
  };
  JobHandles a = scheduler.ScheduleJob(3, {"a"}, requeuing("a"));
  JobHandles b = scheduler.ScheduleJob(2, {"b"}, requeuing("b"));
  Pass();  // starts b, which stores b1
  Pass();  // starts b again: b1 is dropped uncalled, b2 stored
  EXPECT_TRUE(calls.empty());
  b.setLocks({"held", "b"});
  Pass();  // b cannot start, a can: a1 stored
  a.setLocks({"held", "a"});
  EXPECT_EQ(starts, (std::map<std::string, int>{{"a", 1}, {"b", 2}}));
  Pass();  // nothing can start
  EXPECT_EQ(calls, (std::vector<std::string>{"b2", "a1"}));  // key order: priority 2 first
  Schedule(9, {"z"}, "unrelated");
  RunAllPasses();
  EXPECT_EQ(calls, (std::vector<std::string>{"b2", "a1"}));  // each once, then gone
  a.finish();
  b.finish();
  blocker.finish();
}

TEST_F(JobSchedulerTest, CancelAndSetLocksPostNoPass) {
  JobHandles h = Schedule(1, {"a"}, "job");
  Pass();
  ASSERT_EQ(started.size(), 1u);
  h.finish();  // finishing posts a pass
  EXPECT_TRUE(scheduler.IsPassPending());
  RunAllPasses();
  JobHandles w = Schedule(1, {"b"}, "waiting");
  RunAllPasses();
  JobHandles blocked = Schedule(1, {"b"}, "blocked");
  RunAllPasses();
  EXPECT_FALSE(scheduler.IsPassPending());
  blocked.setLocks({"b"});  // the same names: nothing changes
  EXPECT_FALSE(scheduler.IsPassPending());
  blocked.setLocks({"c"});  // re-filed, but no pass is posted for it
  EXPECT_FALSE(scheduler.IsPassPending());
  Schedule(1, {"d"}, "other");  // the next event's pass starts it
  RunAllPasses();
  EXPECT_EQ(std::vector<std::string>(started.end() - 2, started.end()),
            (std::vector<std::string>{"blocked", "other"}));
  JobHandles cancelled = Schedule(9, {"b"}, "cancelled");
  RunAllPasses();
  cancelled.finish();
  EXPECT_FALSE(scheduler.IsPassPending());
  EXPECT_EQ(scheduler.WaitingCount(), 0u);
}

TEST_F(JobSchedulerTest, ThreeFreeJobsStartInThreeSuccessivePasses) {
  Schedule(1, {"a"}, "1");
  Schedule(1, {"b"}, "2");
  Schedule(1, {"c"}, "3");
  for (size_t i = 1; i <= 3; ++i) {
    ASSERT_TRUE(Pass());
    EXPECT_EQ(started.size(), i);
  }
  EXPECT_EQ(started, (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(JobSchedulerTest, RunningJobsCarryNewNamesWhenTheyRequeue) {
  JobHandles h = Schedule(1, {"a"}, "job");
  Pass();
  h.setLocks({"b"});
  EXPECT_EQ(scheduler.HeldNames(), LockNames{"a"});  // held until it requeues
  Schedule(2, {"b"}, "other");
  requeues.at("job")();
  EXPECT_TRUE(scheduler.HeldNames().empty());
  RunAllPasses();
  // Re-filed under "b" with its old key, so it comes before "other".
  EXPECT_EQ(started, (std::vector<std::string>{"job", "job"}));
}

TEST_F(JobSchedulerTest, StaleHandlesAndEmptyJobs) {
  JobHandles h = Schedule(1, {"a"}, "job");
  Pass();
  Requeue stale = requeues.at("job");
  h.finish();
  h.finish();                    // already finished: nothing happens
  h.setLocks({"z"});
  stale([] { FAIL() << "a stale continuation ran"; });
  RunAllPasses();
  EXPECT_EQ(scheduler.RunningCount(), 0u);
  EXPECT_EQ(scheduler.WaitingCount(), 0u);

  scheduler.ScheduleJob(1, {"e"}, Job());
  EXPECT_THROW(Pass(), std::bad_function_call);
}

TEST_F(JobSchedulerTest, AJobMayFinishItselfWhileItRuns) {
  auto owned = std::make_shared<JobHandles>();
  int runs = 0;
  auto keepAlive = std::make_shared<std::string>("captured");
  *owned = scheduler.ScheduleJob(1, {"a"}, [owned, keepAlive, &runs](Requeue) {
    ++runs;
    owned->finish();
    EXPECT_EQ(*keepAlive, "captured");  // the job's captures outlive its finish
  });
  RunAllPasses();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(scheduler.RunningCount(), 0u);
  *owned = JobHandles();
}

TEST_F(JobSchedulerTest, DestroyingTheSchedulerCallsNothing) {
  JobHandles kept;
  std::function<void()> keptRequeue;
  {
    JobScheduler local(app.GetIdleQueue());
    kept = local.ScheduleJob(1, {"a"}, [&](Requeue r) { keptRequeue = [r] { r([] { FAIL(); }); }; });
    ASSERT_TRUE(Pass());
    local.ScheduleJob(1, {"a"}, [](Requeue) { FAIL() << "a dropped job ran"; });
  }
  EXPECT_FALSE(Pass());  // its posted pass went with it
  kept.finish();
  kept.setLocks({"b"});
  keptRequeue();
}

// Random jobs over a few names, finishing and requeueing at random: no two
// running jobs ever share a name, a nameless job always runs alone, and
// among jobs with the same names the earliest key starts first.
TEST_F(JobSchedulerTest, RandomWorkloadKeepsTheRules) {
  std::mt19937 random(12345);  // a fixed, reproducible workload
  const std::vector<std::string> names = {"n0", "n1", "n2", "n3"};
  struct Live {
    LockNames locks;
    JobHandles handles;
    std::function<void()> requeue;
    bool running = false;
  };
  std::map<int, Live> live;
  std::map<int, uint64_t> keys;  // priority and scheduling order, as the key orders them
  int nextId = 0;
  uint64_t sequence = 0;
  int finished = 0;

  auto checkRunning = [&] {
    LockNames used;
    int running = 0;
    bool nameless = false;
    for (const auto& [id, job] : live) {
      if (!job.running) continue;
      ++running;
      if (job.locks.empty()) nameless = true;
      for (const std::string& n : job.locks) EXPECT_TRUE(used.insert(n).second) << "two running jobs share " << n;
    }
    if (nameless) {
      EXPECT_EQ(running, 1);
    }
  };

  for (int round = 0; round < 400; ++round) {
    const int action = static_cast<int>(random() % 10);
    if (action < 4 || live.empty()) {
      const int id = nextId++;
      LockNames locks;
      for (const std::string& n : names) {
        if (random() % 3 == 0) locks.insert(n);
      }
      const int priority = static_cast<int>(random() % 3);
      keys[id] = (uint64_t(priority) << 56) | ++sequence;
      Live& job = live[id];
      job.locks = locks;
      job.handles = scheduler.ScheduleJob(priority, locks, [&, id](Requeue r) {
        Live& self = live.at(id);
        EXPECT_FALSE(self.running);
        // No waiting job with the same names has a smaller key.
        for (const auto& [other, o] : live) {
          if (other != id && !o.running && o.locks == self.locks) {
            EXPECT_GT(keys[other], keys[id]);
          }
        }
        self.running = true;
        self.requeue = [&, id, r] {
          live.at(id).running = false;
          r({});
        };
        checkRunning();
      });
    } else {
      auto it = live.begin();
      std::advance(it, static_cast<long>(random() % live.size()));
      Live& job = it->second;
      if (job.running && action < 6) {
        job.requeue();
      } else if (action < 9) {
        job.handles.finish();
        live.erase(it);
        ++finished;
      }
    }
    if (random() % 2 == 0) Pass();
    checkRunning();
  }
  for (auto& [id, job] : live) job.handles.finish();
  live.clear();
  RunAllPasses();
  EXPECT_GT(finished, 50);
  EXPECT_EQ(scheduler.RunningCount(), 0u);
  EXPECT_EQ(scheduler.WaitingCount(), 0u);
  EXPECT_TRUE(scheduler.HeldNames().empty());
}

}  // namespace
}  // namespace bh
