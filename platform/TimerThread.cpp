#include "platform/TimerThread.h"

#include <system_error>

#include "platform/CrashSignals.h"

namespace bh::platform {

TimerThread::TimerThread() = default;

TimerThread::~TimerThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.NotifyAll();
  if (thread_.joinable()) thread_.join();
}

TimerThread& TimerThread::Default() {
  static TimerThread timers;
  return timers;
}

TimerThread::TimerId TimerThread::Create(Callback callback, uint64_t dueNs, uint64_t periodNs) {
  std::unique_lock lock(mutex_);
  if (stopping_) return 0;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread(&TimerThread::Main, this);
    } catch (const std::system_error&) {
      return 0;
    }
    threadId_ = thread_.get_id();
  }
  const TimerId id = nextId_++;
  const uint64_t due = MonotonicNowNanoseconds() + dueNs;
  timers_[id] = std::make_shared<Timer>(Timer{std::move(callback), periodNs, due});
  heap_.push(HeapEntry{due, id});
  wake_.NotifyAll();
  return id;
}

bool TimerThread::Delete(TimerId id) {
  std::unique_lock lock(mutex_);
  const bool existed = timers_.erase(id) != 0;
  if (std::this_thread::get_id() != threadId_) {
    callbackDone_.wait(lock, [&] { return running_ != id; });
  }
  return existed;
}

size_t TimerThread::TimerCount() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

void TimerThread::Main() {
  PrepareCrashStack();
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (heap_.empty()) {
      wake_.Wait(lock);
      continue;
    }
    const HeapEntry top = heap_.top();
    auto it = timers_.find(top.id);
    if (it == timers_.end() || it->second->due != top.due) {
      heap_.pop();  // Deleted or re-armed since this entry was made.
      continue;
    }
    const uint64_t now = MonotonicNowNanoseconds();
    if (top.due > now) {
      wake_.WaitUntil(lock, top.due);
      continue;
    }
    heap_.pop();
    std::shared_ptr<Timer> timer = it->second;
    running_ = top.id;
    lock.unlock();
    timer->callback();
    lock.lock();
    running_ = 0;
    callbackDone_.notify_all();
    auto again = timers_.find(top.id);
    if (again == timers_.end()) continue;
    if (timer->period == 0) {
      timers_.erase(again);
      continue;
    }
    // Periods that had passed when this call was made were covered by it:
    // a late timer is not made up in a burst. Time that passes during the
    // call counts for the next one.
    uint64_t next = timer->due + timer->period;
    if (next <= now) next += ((now - next) / timer->period + 1) * timer->period;
    timer->due = next;
    heap_.push(HeapEntry{next, top.id});
  }
}

}  // namespace bh::platform
