#pragma once
// Worker threads for blocking jobs. A job is a callable that runs on a
// worker and returns its result, a callable that then runs on the main
// thread as a posted task. Jobs wait in eight priority lists; a worker takes
// the most urgent non-empty list but passes it over with probability 1/8 so
// that lower priorities are never starved.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/object/HashName.h"

namespace bh {

class MainLoopQueue;

class ThreadPool {
 public:
  using Result = std::function<void()>;
  using Work = std::function<Result()>;
  // Withdraws the job according to `mode` and returns the job's state before
  // the call: 0 while it waited, 1 once a worker had taken it. Any thread;
  // calling it again, or after the result has run, changes nothing. It
  // refers to the pool without a count: it must not be called once the
  // pool is destroyed.
  using JobCancel = std::function<uint8_t(uint32_t mode)>;

  // Removes the job even while it runs, without waiting: the work finishes
  // on its worker and its result is dropped.
  static constexpr uint32_t kCancelLinger = BH_ID("linger");
  // Removes a waiting job; a taken job is left alone.
  static constexpr uint32_t kCancelTest = BH_ID("test");
  // Any other mode removes the job and, if its work runs, waits for it.
  static constexpr uint32_t kCancelWait = BH_ID("wait");

  static constexpr uint32_t kJobLists = 8;
  static constexpr uint32_t kDefaultMaxWorkers = 32;
  static constexpr uint32_t kEagerWorkers = 4;

  // Results are delivered through `deliverTo`, by default the normal queue
  // of the process's application.
  explicit ThreadPool(uint32_t maxWorkers = kDefaultMaxWorkers, MainLoopQueue* deliverTo = nullptr);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Any thread. Priority 0 is the most urgent; larger values go to list 7.
  JobCancel Post(Work work, uint32_t priority = 0);
  // Stops and joins the workers and drops every job not yet delivered
  // without running it. Call it on the thread of the delivery queue.
  void Stop();
  // Any thread. Sets the most workers the pool may have. Raising it starts
  // workers at once while fewer than four run or none of them idles; lowering
  // it stops none, the pool just starts no more. 0 counts as 1.
  void SetMaxWorkers(uint32_t count);

  bool IsStopping() const;
  uint32_t MaxWorkers() const;
  uint32_t WorkerCount() const;
  int32_t BusyCount() const;
  size_t WaitingJobCount() const;

  // L'Ecuyer's combined Tausworthe generator LFSR113.
  struct Generator {
    uint32_t z1, z2, z3, z4;
    static Generator Seeded(uint64_t t);
    uint32_t Next();
  };
  // The list a worker takes from, given the non-empty lists as a bit mask
  // (bit k for list k), or -1 when all are empty.
  static int ChooseList(uint32_t nonEmptyLists, Generator& generator);

 private:
  struct Link {
    Link* next = this;
    Link* prev = this;
  };
  struct Job;
  struct Worker;
  class CompletionTask;
  class JobRef;
  struct Leftovers;

  uint8_t CancelJob(Job* job, uint32_t mode);
  void WorkerMain(Worker* worker);
  Job* ChooseJob();
  void StartWorker();
  Leftovers FinishJob(Job* job);
  bool OnDeliveryThread() const;
  static void Append(Link& list, Job* job);
  static void Unlink(Job* job);
  static void ReleaseJob(Job* job);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  // Signalled when a worker has dealt with the end of a work.
  std::condition_variable handled_;
  Link lists_[kJobLists];
  Link done_;
  bool stopping_ = false;
  int32_t busy_ = 0;
  uint32_t maxWorkers_;
  Generator generator_;
  std::vector<std::unique_ptr<Worker>> workers_;
  MainLoopQueue* deliver_;
};

// The process's pool of up to 32 workers, made at start-up and stopped when
// the process exits.
ThreadPool& GetThreadPool();

}  // namespace bh
