#pragma once
// Background jobs of the site model, run one at a time per resource on the
// main loop. A job names the resources it works on as lock names; it starts
// only when no running job holds any of them, and a job without lock names
// runs alone. Jobs are served by priority (0 most urgent, only the low 8 bits
// count) and, within one priority, in the order they were scheduled.
//
// A running job ends with its finish handle, or gives its turn back with
// the Requeue handle it was started with and waits again in its old place.
// A waiting job that cannot start keeps later jobs off every lock name it
// needs, so a busy resource cannot starve it.
//
// Everything runs on the main thread; scheduling passes are posted to the
// main loop's idle queue, one job starting per pass, so a burst of jobs
// never holds up window messages.
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/app/PostedTask.h"

namespace bh {

class MainLoopQueue;

using LockNames = std::set<std::string>;
// Priority in bits 56 to 63, sequence number in bits 0 to 55; smaller first.
using JobKey = uint64_t;

class Requeue;
using Job = std::function<void(Requeue)>;

// What ScheduleJob hands back. Copies share their job; they stay callable as
// long as any copy lives and always reach the job in its current state.
struct JobHandles {
  // Cancels a waiting job (its stored continuation is dropped uncalled) or
  // finishes a running one, releasing its lock names.
  std::function<void()> finish;
  // Files a waiting job under new lock names, keeping its place in the
  // order; for a running job, the names it carries when it requeues (those
  // it holds stay held until it finishes or requeues).
  std::function<void(LockNames)> setLocks;
};

class JobScheduler {
 public:
  // Passes are posted to `passQueue`, which the main thread drains.
  explicit JobScheduler(MainLoopQueue& passQueue);
  // Drops every job, continuation and posted pass without calling any; the
  // handles still held elsewhere do nothing from then on.
  ~JobScheduler();
  JobScheduler(const JobScheduler&) = delete;
  JobScheduler& operator=(const JobScheduler&) = delete;

  // The job waits when this returns; it never starts inside ScheduleJob.
  JobHandles ScheduleJob(int32_t priority, const LockNames& locks, Job job);

  // Starts at most one job; when none can start, runs every stored
  // continuation, in key order.
  void RunSchedulerPass();

  size_t WaitingCount() const noexcept { return waiting_.size(); }
  size_t RunningCount() const noexcept { return running_.size(); }
  const LockNames& HeldNames() const noexcept { return held_; }
  bool IsPassPending() const noexcept { return passPending_; }
  bool IsExclusive() const noexcept { return exclusive_; }

 private:
  friend class Requeue;
  struct JobEntry;
  struct RunToken;

  template <typename Signature>
  struct HandleCell {
    std::function<Signature> fn;
  };

  // Waiting jobs by lock names, then key: jobs with identical names lie
  // together, earliest first.
  struct WaitingOrder {
    using is_transparent = void;
    bool operator()(const std::unique_ptr<JobEntry>& a, const std::unique_ptr<JobEntry>& b) const;
    bool operator()(const std::unique_ptr<JobEntry>& a, const JobEntry* b) const;
    bool operator()(const JobEntry* a, const std::unique_ptr<JobEntry>& b) const;
  };

  class PassTask final : public PostedTask {
   public:
    PassTask(JobScheduler& scheduler, MainLoopQueue& queue);
    void Run() override;

   private:
    JobScheduler& scheduler_;
  };

  void PostPass();
  void BindWaiting(JobEntry* entry);
  void CancelWaiting(JobEntry* entry);
  void RefileWaiting(JobEntry* entry, LockNames locks);
  void Start(JobEntry* entry);
  void Release(const RunToken& token);
  void Finish(const std::shared_ptr<RunToken>& token);
  void RequeueRunning(const std::shared_ptr<RunToken>& token, std::function<void()> continuation);
  std::unique_ptr<JobEntry> TakeWaiting(JobEntry* entry);
  void RunContinuations();
  static void Unbind(JobEntry& entry);

  uint64_t sequence_ = 1;
  std::set<std::unique_ptr<JobEntry>, WaitingOrder> waiting_;
  std::list<std::unique_ptr<JobEntry>> running_;
  LockNames held_;
  bool exclusive_ = false;
  std::map<JobKey, std::function<void()>> continuations_;
  bool passPending_ = false;
  PassTask passTask_;
};

// Handed to a job each time it starts. Called while the job runs, it makes
// the job wait again with its old key; the continuation (which may be
// empty) runs when a pass finds nothing it can start while the job still
// waits, and is dropped uncalled when the job starts again. Calls after the
// job has finished or requeued do nothing.
class Requeue {
 public:
  void operator()(std::function<void()> continuation = {}) const;

 private:
  friend class JobScheduler;
  explicit Requeue(std::shared_ptr<JobScheduler::RunToken> token) : token_(std::move(token)) {}

  std::shared_ptr<JobScheduler::RunToken> token_;
};

// The process's scheduler, on the application's idle queue (main thread).
JobScheduler& GetJobScheduler();
inline JobHandles ScheduleJob(int32_t priority, const LockNames& locks, Job job) {
  return GetJobScheduler().ScheduleJob(priority, locks, std::move(job));
}

}  // namespace bh
