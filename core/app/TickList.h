#pragma once
// A list of tasks released by a periodic tick: a task pushed into the list
// waits for the next tick, and a task that pushes itself again from its Run
// runs once per tick.
#include <cstdint>

#include "core/app/TaskQueue.h"
#include "platform/TimerThread.h"

namespace bh {

class Application;
class MainLoopQueue;

class TickList final : public TaskQueue {
 public:
  // `owner` runs the list's tasks; `tickQueue` receives the tick task.
  TickList(Application& app, MainLoopQueue& owner, MainLoopQueue& tickQueue, uint32_t periodMs);
  // Deletes the timer (waiting for a running tick) and withdraws the tick.
  ~TickList() override;

  // As a task of its owner: runs one released task and, if one ran, queues
  // itself again.
  void Run() override;

  uint32_t GetPeriodMilliseconds() const noexcept { return periodMs_; }
  // The task that one tick pushes into the tick queue.
  PostedTask& GetTickTask() noexcept { return tickTask_; }

  // Starts and stops the periodic timer that ticks the list.
  void StartTimer(platform::TimerThread& timers);
  void StopTimer();
  bool HasTimer() const noexcept { return timerId_ != 0; }

 private:
  class TickTask final : public PostedTask {
   public:
    TickTask(TickList& list, TaskQueue& owner) : PostedTask(&owner), list_(list) {}
    void Run() override;

   private:
    TickList& list_;
  };

  TickTask tickTask_;
  const uint32_t periodMs_;
  platform::TimerThread* timers_ = nullptr;
  platform::TimerThread::TimerId timerId_ = 0;
};

}  // namespace bh
