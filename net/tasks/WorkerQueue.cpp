#include "net/tasks/WorkerQueue.h"

#include "platform/CrashSignals.h"

namespace bh {

WorkerQueue::~WorkerQueue() { Stop(); }

PostedTask* WorkerQueue::Push(PostedTask* task) {
  std::lock_guard lock(mutex_);
  if (stop_) return nullptr;
  PostedTask* previous = TaskQueue::Push(task);
  pending_ = true;
  if (!started_) {
    started_ = true;
    thread_ = std::thread(&WorkerQueue::ThreadMain, this);
  }
  wake_.notify_one();
  return previous;
}

void WorkerQueue::ThreadMain() {
  platform::PrepareCrashStack();
  for (;;) {
    if (RunOne() && GetOwner()) GetOwner()->Push(this);
    std::unique_lock lock(mutex_);
    if (stop_) {
      pending_ = false;
      return;
    }
    // The run list belongs to this thread; the producer stack is atomic.
    if (TaskQueue::HasWork()) continue;
    pending_ = false;
    if (finish_ || stop_) return;
    wake_.wait(lock);
    if (stop_) return;
    pending_ = true;
  }
}

bool WorkerQueue::HasWork() {
  std::lock_guard lock(mutex_);
  // Pending is set with every post and cleared only by the worker once the
  // queue is empty, so it answers for the run list too, which the worker
  // changes without the lock.
  return pending_;
}

void WorkerQueue::Stop() {
  std::unique_lock lock(mutex_);
  if (started_) {
    finish_ = true;
    stop_ = true;
    wake_.notify_all();
    lock.unlock();
    thread_.join();
    lock.lock();
    finish_ = false;
    stop_ = false;
    started_ = false;
  }
  DetachAll();
}

void WorkerQueue::Finish() {
  std::unique_lock lock(mutex_);
  if (!started_) return;
  finish_ = true;
  wake_.notify_all();
  lock.unlock();
  thread_.join();
  lock.lock();
  finish_ = false;
  started_ = false;
}

bool WorkerQueue::IsStarted() {
  std::lock_guard lock(mutex_);
  return started_;
}

}  // namespace bh
