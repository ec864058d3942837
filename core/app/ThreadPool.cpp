#include "core/app/ThreadPool.h"

#include <atomic>
#include <cassert>
#include <system_error>
#include <utility>

#include "core/app/Application.h"
#include "core/app/MainLoopQueue.h"
#include "core/time/Clock.h"
#include "core/usage/UsageTag.h"
#include "platform/CrashSignals.h"

namespace bh {

struct ThreadPool::Job : ThreadPool::Link {
  Work work;
  Result result;
  // Set while the result waits for delivery: destroying it withdraws the
  // delivery.
  CompletionTask* completion = nullptr;
  uint8_t state = 0;  // 0: waiting in a job list; 1: taken by a worker
  // Out of the pool: delivered, cancelled or dropped. Handles may outlive it.
  bool finished = false;
  // Cancelled off the delivery thread while its result waits in the done
  // list: the completion task drops it when it runs.
  bool withdrawn = false;
  // The pool holds one reference while the job is in the pool, every cancel
  // handle one, and the completion task one.
  std::atomic<uint32_t> refs{1};
};

struct ThreadPool::Worker {
  std::mutex running;  // held while the worker runs a work
  Job* current = nullptr;
  std::thread thread;
  // Cancellers waiting for this worker's work to end. The result of a work
  // cancelled that way is left here for them to destroy, on their own
  // thread: it may hold what only that thread may let go of.
  uint32_t waiters = 0;
  std::vector<Result> dropped;
  // Works whose end this worker has dealt with, under the pool's lock.
  uint64_t handled = 0;
};

// What a finished job leaves to destroy once the pool's lock is released:
// the callables may hold anything, including references to the pool.
struct ThreadPool::Leftovers {
  Work work;
  Result result;
  CompletionTask* completion = nullptr;
  Job* poolReference = nullptr;

  Leftovers() = default;
  Leftovers(Leftovers&& other) noexcept
      : work(std::move(other.work)),
        result(std::move(other.result)),
        completion(std::exchange(other.completion, nullptr)),
        poolReference(std::exchange(other.poolReference, nullptr)) {}
  ~Leftovers();
};

class ThreadPool::JobRef {
 public:
  explicit JobRef(Job* job) noexcept : job_(job) {}
  JobRef(const JobRef& other) noexcept : job_(other.job_) { job_->refs.fetch_add(1); }
  JobRef& operator=(const JobRef&) = delete;
  ~JobRef() { ReleaseJob(job_); }
  Job* get() const noexcept { return job_; }

 private:
  Job* job_;
};

class ThreadPool::CompletionTask final : public PostedTask {
 public:
  CompletionTask(ThreadPool& pool, Job* job, MainLoopQueue& queue)
      : PostedTask(&queue), pool_(pool), job_(job) {
    job_->refs.fetch_add(1);
  }
  ~CompletionTask() override { ReleaseJob(job_); }

  void Run() override {
    Leftovers leftovers;
    bool deliver = false;
    {
      std::lock_guard lock(pool_.mutex_);
      job_->completion = nullptr;
      if (!job_->finished) {
        Unlink(job_);
        job_->finished = true;
        deliver = !job_->withdrawn && !pool_.stopping_;
        leftovers.result = std::move(job_->result);
        leftovers.work = std::move(job_->work);
        leftovers.poolReference = job_;
      }
    }
    if (deliver) leftovers.result();
    delete this;
  }

 private:
  ThreadPool& pool_;
  Job* job_;
};

ThreadPool::Leftovers::~Leftovers() {
  delete completion;  // takes it out of the delivery queue
  if (poolReference) ReleaseJob(poolReference);
}

ThreadPool::Generator ThreadPool::Generator::Seeded(uint64_t t) {
  return Generator{uint32_t(t >> 32) ^ 987654321u, 123456789u, uint32_t(t) + 123459876u, 987654321u};
}

uint32_t ThreadPool::Generator::Next() {
  z1 = ((z1 & 0xFFFFFFFEu) << 18) ^ (((z1 << 6) ^ z1) >> 13);
  z2 = ((z2 & 0xFFFFFFF8u) << 2) ^ (((z2 << 2) ^ z2) >> 27);
  z3 = ((z3 & 0xFFFFFFF0u) << 7) ^ (((z3 << 13) ^ z3) >> 21);
  z4 = ((z4 & 0xFFFFFF80u) << 13) ^ (((z4 << 3) ^ z4) >> 12);
  return z1 ^ z2 ^ z3 ^ z4;
}

int ThreadPool::ChooseList(uint32_t nonEmptyLists, Generator& generator) {
  int candidate = -1;
  bool skipped = false;
  for (int k = 0; k < int(kJobLists) - 1; ++k) {
    if (nonEmptyLists & (1u << k)) {
      candidate = k;
      if (generator.Next() & 7) return k;
      skipped = true;
    } else if (skipped) {
      if (generator.Next() & 7) return candidate;
    }
  }
  if (nonEmptyLists & (1u << (kJobLists - 1))) return int(kJobLists) - 1;
  return skipped ? candidate : -1;
}

ThreadPool::ThreadPool(uint32_t maxWorkers, MainLoopQueue* deliverTo)
    : maxWorkers_(maxWorkers == 0 ? 1 : maxWorkers),
      generator_(Generator::Seeded(MonotonicNanoseconds())),
      deliver_(deliverTo ? deliverTo : &GetApplication().GetNormalQueue()) {}

ThreadPool::~ThreadPool() { Stop(); }

void ThreadPool::Append(Link& list, Job* job) {
  job->prev = list.prev;
  job->next = &list;
  list.prev->next = job;
  list.prev = job;
}

void ThreadPool::Unlink(Job* job) {
  job->prev->next = job->next;
  job->next->prev = job->prev;
  job->next = job;
  job->prev = job;
}

void ThreadPool::ReleaseJob(Job* job) {
  if (job->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete job;
}

bool ThreadPool::OnDeliveryThread() const {
  return deliver_->GetConsumerThread() == std::this_thread::get_id();
}

bool ThreadPool::IsStopping() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

uint32_t ThreadPool::WorkerCount() const {
  std::lock_guard lock(mutex_);
  return uint32_t(workers_.size());
}

uint32_t ThreadPool::MaxWorkers() const {
  std::lock_guard lock(mutex_);
  return maxWorkers_;
}

int32_t ThreadPool::BusyCount() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

size_t ThreadPool::WaitingJobCount() const {
  std::lock_guard lock(mutex_);
  size_t count = 0;
  for (const Link& list : lists_) {
    for (const Link* l = list.next; l != &list; l = l->next) ++count;
  }
  return count;
}

void ThreadPool::StartWorker() {
  auto worker = std::make_unique<Worker>();
  Worker* raw = worker.get();
  workers_.push_back(std::move(worker));
  ++busy_;
  try {
    raw->thread = std::thread(&ThreadPool::WorkerMain, this, raw);
  } catch (...) {
    --busy_;
    workers_.pop_back();
    throw;
  }
}

void ThreadPool::SetMaxWorkers(uint32_t count) {
  if (count == 0) count = 1;
  std::lock_guard lock(mutex_);
  if (count == maxWorkers_) return;
  maxWorkers_ = count;
  while (workers_.size() < maxWorkers_) {
    const bool someoneWaits = busy_ < int32_t(workers_.size());
    if (workers_.size() >= kEagerWorkers && someoneWaits) break;
    try {
      StartWorker();
    } catch (...) {
      break;  // the workers there are go on; the next post tries again
    }
  }
}

ThreadPool::JobCancel ThreadPool::Post(Work work, uint32_t priority) {
  Job* job = new Job;
  job->work = std::move(work);
  job->refs.store(2);  // the pool's and the handle's
  {
    std::lock_guard lock(mutex_);
    const uint32_t workers = uint32_t(workers_.size());
    const bool someoneWaits = busy_ < int32_t(workers);
    try {
      // The first few posts start a worker each; after that a new worker
      // starts only when none waits.
      if (workers < maxWorkers_) {
        if (workers >= kEagerWorkers && someoneWaits) {
          wake_.notify_one();
        } else {
          StartWorker();
        }
      } else if (someoneWaits) {
        wake_.notify_one();
      }
    } catch (...) {
      if (workers_.empty()) {
        delete job;
        throw;
      }
      // Running workers take the job when they are free.
    }
    Append(lists_[priority < kJobLists ? priority : kJobLists - 1], job);
  }
  // The job is counted; the pool is not, and need not be: the file pools
  // are never destroyed, and the resolver calls its jobs' handles only from
  // itself, while it owns the pool.
  return [this, ref = JobRef(job)](uint32_t mode) { return CancelJob(ref.get(), mode); };
}

ThreadPool::Job* ThreadPool::ChooseJob() {
  uint32_t nonEmpty = 0;
  for (uint32_t k = 0; k < kJobLists; ++k) {
    if (lists_[k].next != &lists_[k]) nonEmpty |= 1u << k;
  }
  const int list = ChooseList(nonEmpty, generator_);
  return list < 0 ? nullptr : static_cast<Job*>(lists_[list].next);
}

void ThreadPool::WorkerMain(Worker* worker) {
  platform::PrepareCrashStack();
  std::unique_lock lock(mutex_);
  if (stopping_) {
    --busy_;
    return;
  }
  for (;;) {
    Job* job = ChooseJob();
    if (!job) {
      --busy_;
      if (stopping_) return;
      wake_.wait(lock);
      if (stopping_) return;
      ++busy_;
      continue;
    }
    Unlink(job);
    worker->current = job;
    job->state = 1;
    Result result;
    {
      Work work = std::move(job->work);
      worker->running.lock();
      lock.unlock();
      RunUnderWorkTag([&] { result = work(); });
      worker->running.unlock();
    }
    lock.lock();
    if (worker->current == job) {
      worker->current = nullptr;
      job->result = std::move(result);
      Append(done_, job);
      auto* completion = new CompletionTask(*this, job, *deliver_);
      job->completion = completion;
      deliver_->Push(completion);
    } else if (result && worker->waiters != 0) {
      worker->dropped.push_back(std::move(result));
    } else if (result) {
      // Cancelled while it ran, by nobody who waits: the result is dropped
      // here, outside the lock.
      lock.unlock();
      result = nullptr;
      lock.lock();
    }
    ++worker->handled;
    handled_.notify_all();
    if (stopping_) {
      --busy_;
      return;
    }
  }
}

ThreadPool::Leftovers ThreadPool::FinishJob(Job* job) {
  Leftovers leftovers;
  leftovers.work = std::move(job->work);
  leftovers.result = std::move(job->result);
  if (job->completion && !OnDeliveryThread()) {
    // The completion task sits in the delivery thread's queue, which only
    // that thread may change: leave the task there and let it drop the job.
    job->withdrawn = true;
    return leftovers;
  }
  leftovers.completion = std::exchange(job->completion, nullptr);
  Unlink(job);
  job->finished = true;
  leftovers.poolReference = job;
  return leftovers;
}

uint8_t ThreadPool::CancelJob(Job* job, uint32_t mode) {
  std::unique_lock lock(mutex_);
  if (job->finished || job->withdrawn) return job->state;
  const uint8_t state = job->state;
  Worker* runner = nullptr;
  for (auto& worker : workers_) {
    if (worker->current == job) runner = worker.get();
  }
  if (mode == kCancelLinger || state == 0) {
    if (runner) runner->current = nullptr;
    Leftovers leftovers = FinishJob(job);
    lock.unlock();
    return state;
  }
  if (mode == kCancelTest) return 1;
  if (runner) {
    runner->current = nullptr;
    // Wait for the work without the pool's lock, so that a work which posts
    // to this pool meanwhile cannot deadlock with us.
    std::vector<Result> dropped;
    if (runner->thread.get_id() != std::this_thread::get_id()) {
      const uint64_t ended = runner->handled + 1;
      ++runner->waiters;
      lock.unlock();
      runner->running.lock();
      runner->running.unlock();
      lock.lock();
      // The work has returned; wait until the worker has also let go of it
      // and left its result here.
      handled_.wait(lock, [&] { return runner->handled >= ended; });
      if (--runner->waiters == 0) dropped.swap(runner->dropped);
    }
    if (job->finished || job->withdrawn) {
      lock.unlock();
      return 1;
    }
    Leftovers leftovers = FinishJob(job);
    lock.unlock();
    return 1;
  }
  Leftovers leftovers = FinishJob(job);
  lock.unlock();
  return 1;
}

void ThreadPool::Stop() {
  std::vector<std::unique_ptr<Worker>> workers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    workers.swap(workers_);
  }
  wake_.notify_all();
  for (auto& worker : workers) {
    if (worker->thread.joinable()) worker->thread.join();
  }
  workers.clear();
  std::vector<Leftovers> dropped;
  {
    std::lock_guard lock(mutex_);
    assert(done_.next == &done_ || OnDeliveryThread());
    for (Link* list : {&lists_[0], &lists_[1], &lists_[2], &lists_[3], &lists_[4], &lists_[5], &lists_[6],
                       &lists_[7], &done_}) {
      while (list->next != list) {
        Job* job = static_cast<Job*>(list->next);
        Leftovers leftovers;
        leftovers.work = std::move(job->work);
        leftovers.result = std::move(job->result);
        leftovers.completion = std::exchange(job->completion, nullptr);
        Unlink(job);
        job->finished = true;
        leftovers.poolReference = job;
        dropped.push_back(std::move(leftovers));
      }
    }
  }
  dropped.clear();
  std::lock_guard lock(mutex_);
  stopping_ = false;
  busy_ = 0;
}

ThreadPool& GetThreadPool() {
  static ThreadPool pool;
  return pool;
}

namespace {
// Made at start-up, before other threads could race to make it.
[[maybe_unused]] const bool kPoolMade = (GetThreadPool(), true);
}  // namespace

}  // namespace bh
