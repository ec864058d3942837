#include "core/app/TaskQueue.h"

#include <cassert>

#include "core/usage/UsageTag.h"

namespace bh {

PostedTask::~PostedTask() {
  if (owner_ && queued_.load(std::memory_order_acquire)) owner_->Cancel(this);
}

void PostedTask::Post() {
  if (owner_) owner_->Push(this);
}

TaskQueue::TaskQueue(TaskQueue* owner, OnDestroy onDestroy) noexcept
    : PostedTask(owner), onDestroy_(onDestroy) {}

TaskQueue::~TaskQueue() {
  if (onDestroy_ == OnDestroy::RunRemaining) {
    while (TaskQueue::RunOne()) {
    }
  }
  DetachAll();
}

void TaskQueue::AssertConsumerThread() const {
  assert(consumer_.IsCurrent());
}

void TaskQueue::Run() {
  if (RunOne() && GetOwner()) GetOwner()->Push(this);
}

PostedTask* TaskQueue::Push(PostedTask* task) {
  if (!task->owner_) task->owner_ = this;
  assert(task->owner_ == this);
  bool expected = false;
  if (!task->queued_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return nullptr;
  PostedTask* top = stack_.load(std::memory_order_relaxed);
  do {
    task->older_ = top;
  } while (!stack_.compare_exchange_weak(top, task, std::memory_order_seq_cst, std::memory_order_relaxed));
  return top;
}

void TaskQueue::Transfer() {
  AssertConsumerThread();
  PostedTask* top = stack_.exchange(nullptr, std::memory_order_acq_rel);
  if (!top) return;
  if (!boundary_) boundary_ = top;
  // The stack runs from the newest push to the oldest; link it in push order
  // behind the current newest end.
  top->newer_ = nullptr;
  top->inRunList_ = true;
  PostedTask* oldestTaken = top;
  while (PostedTask* older = oldestTaken->older_) {
    older->newer_ = oldestTaken;
    older->inRunList_ = true;
    oldestTaken = older;
  }
  oldestTaken->older_ = newest_;
  if (newest_) {
    newest_->newer_ = oldestTaken;
  } else {
    oldest_ = oldestTaken;
  }
  newest_ = top;
}

void TaskQueue::Unlink(PostedTask* task) {
  if (task == boundary_) boundary_ = task->newer_;
  if (task->newer_) {
    task->newer_->older_ = task->older_;
  } else {
    newest_ = task->older_;
  }
  if (task->older_) {
    task->older_->newer_ = task->newer_;
  } else {
    oldest_ = task->newer_;
  }
  task->newer_ = nullptr;
  task->older_ = nullptr;
  task->inRunList_ = false;
}

bool TaskQueue::RunOldest() {
  PostedTask* task = oldest_;
  if (!task) return false;
  Unlink(task);
  task->queued_.exchange(false, std::memory_order_acq_rel);
  RunUnderWorkTag([task] { task->Run(); });
  return true;
}

bool TaskQueue::Cancel(PostedTask* task) {
  assert(task->owner_ == this);
  Transfer();
  if (!task->queued_.load(std::memory_order_acquire)) return false;
  // The flag is set before the task reaches the producer stack. A push on
  // another thread between the two is a few instructions; wait for it to
  // land rather than unlink a task that is not in the run list.
  while (!task->inRunList_) {
    std::this_thread::yield();
    Transfer();
  }
  Unlink(task);
  task->queued_.store(false, std::memory_order_release);
  return true;
}

bool TaskQueue::HasWork() const noexcept {
  return newest_ || oldest_ || stack_.load(std::memory_order_seq_cst);
}

void TaskQueue::DetachAll() {
  Transfer();
  for (PostedTask* task = oldest_; task;) {
    PostedTask* next = task->newer_;
    task->newer_ = nullptr;
    task->older_ = nullptr;
    task->inRunList_ = false;
    task->queued_.store(false, std::memory_order_release);
    task = next;
  }
  newest_ = nullptr;
  oldest_ = nullptr;
  boundary_ = nullptr;
}

void TaskQueue::RunAll() {
  while (RunOne()) {
  }
}

bool TaskQueue::RunOneUnlessBoundary() {
  AssertConsumerThread();
  if (!oldest_ || oldest_ == boundary_) return false;
  return RunOldest();
}

void TaskQueue::Tick() {
  Transfer();
  boundary_ = nullptr;
}

bool TaskQueue::RunOne() {
  Transfer();
  return RunOldest();
}

}  // namespace bh
