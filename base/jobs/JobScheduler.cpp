#include "base/jobs/JobScheduler.h"

#include <algorithm>
#include <vector>

#include "core/app/Application.h"
#include "core/app/MainLoopQueue.h"

namespace bh {

namespace {

constexpr uint64_t kSequenceMask = (uint64_t{1} << 56) - 1;

bool Intersects(const LockNames& names, const LockNames& other) {
  for (const std::string& name : names) {
    if (other.count(name) != 0) return true;
  }
  return false;
}

}  // namespace

struct JobScheduler::JobEntry {
  LockNames locks;
  JobKey key = 0;
  std::shared_ptr<HandleCell<void(LockNames)>> setLocksCell;
  std::shared_ptr<HandleCell<void()>> finishCell;
  // Shared so that a job that finishes itself while it runs is not
  // destroyed under its own feet.
  std::shared_ptr<Job> job;
  // While running: its place in the running list and its run.
  std::list<std::unique_ptr<JobEntry>>::iterator runningPos;
  std::shared_ptr<RunToken> run;
};

// One start of a job. Finish and requeue release the names copied here at
// the start; either ends the run, after which its handles do nothing.
struct JobScheduler::RunToken {
  JobScheduler* scheduler = nullptr;
  JobEntry* entry = nullptr;
  LockNames held;
};

bool JobScheduler::WaitingOrder::operator()(const std::unique_ptr<JobEntry>& a,
                                            const std::unique_ptr<JobEntry>& b) const {
  return (*this)(a, b.get());
}
bool JobScheduler::WaitingOrder::operator()(const std::unique_ptr<JobEntry>& a, const JobEntry* b) const {
  if (a->locks != b->locks) return a->locks < b->locks;
  return a->key < b->key;
}
bool JobScheduler::WaitingOrder::operator()(const JobEntry* a, const std::unique_ptr<JobEntry>& b) const {
  if (a->locks != b->locks) return a->locks < b->locks;
  return a->key < b->key;
}

JobScheduler::PassTask::PassTask(JobScheduler& scheduler, MainLoopQueue& queue)
    : PostedTask(&queue), scheduler_(scheduler) {}

void JobScheduler::PassTask::Run() {
  scheduler_.passPending_ = false;
  scheduler_.RunSchedulerPass();
}

JobScheduler::JobScheduler(MainLoopQueue& passQueue) : passTask_(*this, passQueue) {}

JobScheduler::~JobScheduler() {
  for (const auto& entry : waiting_) Unbind(*entry);
  for (const auto& entry : running_) Unbind(*entry);
}

void JobScheduler::Unbind(JobEntry& entry) {
  // Handles may outlive their job; from now on they reach nothing.
  entry.finishCell->fn = [] {};
  entry.setLocksCell->fn = [](LockNames) {};
  if (entry.run) {
    entry.run->scheduler = nullptr;
    entry.run->entry = nullptr;
  }
}

void JobScheduler::PostPass() {
  if (passPending_) return;
  passPending_ = true;
  passTask_.Post();
}

JobHandles JobScheduler::ScheduleJob(int32_t priority, const LockNames& locks, Job job) {
  auto entry = std::make_unique<JobEntry>();
  entry->key = (uint64_t{static_cast<uint8_t>(priority)} << 56) | (sequence_ & kSequenceMask);
  ++sequence_;
  entry->locks = locks;
  entry->job = std::make_shared<Job>(std::move(job));
  entry->finishCell = std::make_shared<HandleCell<void()>>();
  entry->setLocksCell = std::make_shared<HandleCell<void(LockNames)>>();
  JobHandles handles{[cell = entry->finishCell] { cell->fn(); },
                     [cell = entry->setLocksCell](LockNames names) { cell->fn(std::move(names)); }};
  JobEntry* raw = entry.get();
  waiting_.insert(std::move(entry));
  BindWaiting(raw);
  PostPass();
  return handles;
}

void JobScheduler::BindWaiting(JobEntry* entry) {
  // Unbind, at the latest from the destructor, empties the cells: the raw
  // scheduler pointer is never reached once the scheduler is gone.
  entry->finishCell->fn = [this, entry] { CancelWaiting(entry); };
  entry->setLocksCell->fn = [this, entry](LockNames names) { RefileWaiting(entry, std::move(names)); };
}

std::unique_ptr<JobScheduler::JobEntry> JobScheduler::TakeWaiting(JobEntry* entry) {
  auto it = waiting_.find(entry);
  if (it == waiting_.end() || it->get() != entry) return nullptr;
  return std::move(waiting_.extract(it).value());
}

void JobScheduler::CancelWaiting(JobEntry* entry) {
  std::unique_ptr<JobEntry> owned = TakeWaiting(entry);
  if (!owned) return;
  continuations_.erase(owned->key);
  Unbind(*owned);
}

void JobScheduler::RefileWaiting(JobEntry* entry, LockNames locks) {
  if (locks == entry->locks) return;
  std::unique_ptr<JobEntry> owned = TakeWaiting(entry);
  if (!owned) return;
  owned->locks = std::move(locks);
  waiting_.insert(std::move(owned));
}

void JobScheduler::RunSchedulerPass() {
  if (!exclusive_) {
    // The head of each group of identical lock names, in key order.
    std::vector<JobEntry*> heads;
    const LockNames* group = nullptr;
    for (const auto& entry : waiting_) {
      if (group == nullptr || entry->locks != *group) {
        heads.push_back(entry.get());
        group = &entry->locks;
      }
    }
    std::sort(heads.begin(), heads.end(), [](const JobEntry* a, const JobEntry* b) { return a->key < b->key; });

    // A head keeps later heads off every name it needs, even when it cannot
    // start itself; a head without names is a candidate only before any
    // name is claimed, and ends the walk.
    std::vector<JobEntry*> candidates;
    LockNames claimed;
    for (JobEntry* head : heads) {
      if (head->locks.empty()) {
        if (claimed.empty()) {
          candidates.push_back(head);
          break;
        }
        continue;
      }
      if (Intersects(head->locks, claimed)) continue;
      candidates.push_back(head);
      claimed.insert(head->locks.begin(), head->locks.end());
    }

    for (JobEntry* candidate : candidates) {
      if (candidate->locks.empty() ? held_.empty() : !Intersects(candidate->locks, held_)) {
        Start(candidate);
        return;
      }
    }
  }
  RunContinuations();
}

void JobScheduler::RunContinuations() {
  while (!continuations_.empty()) {
    auto first = continuations_.begin();
    std::function<void()> continuation = std::move(first->second);
    continuations_.erase(first);
    if (continuation) continuation();
  }
}

void JobScheduler::Start(JobEntry* entry) {
  std::unique_ptr<JobEntry> owned = TakeWaiting(entry);
  running_.push_back(std::move(owned));
  entry->runningPos = std::prev(running_.end());
  if (entry->locks.empty()) {
    exclusive_ = true;
  } else {
    held_.insert(entry->locks.begin(), entry->locks.end());
  }
  continuations_.erase(entry->key);

  auto token = std::make_shared<RunToken>();
  token->scheduler = this;
  token->entry = entry;
  token->held = entry->locks;
  entry->run = token;
  entry->finishCell->fn = [this, token] { Finish(token); };
  entry->setLocksCell->fn = [entry](LockNames names) { entry->locks = std::move(names); };
  PostPass();

  // The job may finish or requeue itself before it returns; after the call
  // neither the entry nor the job is touched here.
  const std::shared_ptr<Job> job = entry->job;
  (*job)(Requeue(token));
}

void JobScheduler::Release(const RunToken& token) {
  if (token.held.empty()) {
    exclusive_ = false;
  } else {
    for (const std::string& name : token.held) held_.erase(name);
  }
}

void JobScheduler::Finish(const std::shared_ptr<RunToken>& token) {
  if (token->scheduler != this || token->entry == nullptr) return;
  JobEntry* entry = token->entry;
  Release(*token);
  std::unique_ptr<JobEntry> owned = std::move(*entry->runningPos);
  running_.erase(entry->runningPos);
  Unbind(*owned);
  owned.reset();
  PostPass();
}

void JobScheduler::RequeueRunning(const std::shared_ptr<RunToken>& token, std::function<void()> continuation) {
  JobEntry* entry = token->entry;
  Release(*token);
  token->scheduler = nullptr;
  token->entry = nullptr;
  entry->run.reset();
  std::unique_ptr<JobEntry> owned = std::move(*entry->runningPos);
  running_.erase(entry->runningPos);
  waiting_.insert(std::move(owned));
  BindWaiting(entry);
  if (continuation) continuations_[entry->key] = std::move(continuation);
  PostPass();
}

void Requeue::operator()(std::function<void()> continuation) const {
  if (!token_ || token_->scheduler == nullptr || token_->entry == nullptr) return;
  token_->scheduler->RequeueRunning(token_, std::move(continuation));
}

JobScheduler& GetJobScheduler() {
  static JobScheduler scheduler(GetApplication().GetIdleQueue());
  return scheduler;
}

}  // namespace bh
