#pragma once
// Timers that call back on one timer thread: a min-heap of due times on the
// installed monotonic clock and a condition variable. Callbacks must be short;
// they usually hand work to another thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/ClockCondition.h"

namespace bh::platform {

class TimerThread {
 public:
  using TimerId = uint64_t;
  using Callback = std::function<void()>;

  TimerThread();
  // Stops the thread; timers still set are dropped without being called.
  ~TimerThread();
  TimerThread(const TimerThread&) = delete;
  TimerThread& operator=(const TimerThread&) = delete;

  // The process's shared timer thread.
  static TimerThread& Default();

  // Calls `callback` after `dueNs`, then every `periodNs` (0: once). The
  // thread starts with the first timer. Returns 0 if no thread could start.
  TimerId Create(Callback callback, uint64_t dueNs, uint64_t periodNs);
  // Removes a timer. Unless called from the timer thread itself it waits
  // until a running call of the timer's callback has returned. Returns
  // whether the timer existed.
  bool Delete(TimerId id);

  size_t TimerCount() const;

 private:
  struct Timer {
    Callback callback;
    uint64_t period;
    uint64_t due;
  };
  struct HeapEntry {
    uint64_t due;
    TimerId id;
    bool operator>(const HeapEntry& other) const {
      return due != other.due ? due > other.due : id > other.id;
    }
  };

  void Main();

  mutable std::mutex mutex_;
  ClockCondition wake_{mutex_};
  std::condition_variable callbackDone_;
  std::unordered_map<TimerId, std::shared_ptr<Timer>> timers_;
  std::priority_queue<HeapEntry, std::vector<HeapEntry>, std::greater<HeapEntry>> heap_;
  TimerId nextId_ = 1;
  TimerId running_ = 0;
  bool stopping_ = false;
  std::thread thread_;
  std::thread::id threadId_;
};

}  // namespace bh::platform
