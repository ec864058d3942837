#include "core/app/TickList.h"

#include "core/app/Application.h"
#include "core/app/MainLoopQueue.h"

namespace bh {

TickList::TickList(Application& app, MainLoopQueue& owner, MainLoopQueue& tickQueue, uint32_t periodMs)
    : TaskQueue(&owner), tickTask_(*this, tickQueue), periodMs_(periodMs) {
  SetConsumerThread(app.GetMainThreadId());
}

TickList::~TickList() { StopTimer(); }

void TickList::Run() {
  if (RunOneUnlessBoundary() && GetOwner()) GetOwner()->Push(this);
}

void TickList::TickTask::Run() {
  list_.Tick();
  if (list_.GetOwner()) list_.GetOwner()->Push(&list_);
}

void TickList::StartTimer(platform::TimerThread& timers) {
  StopTimer();
  const uint64_t period = uint64_t(periodMs_) * 1'000'000ull;
  // Runs on the timer thread: a tick that comes while the previous one is
  // still queued is lost, as the tick task is already queued. The
  // destructor deletes the timer, which waits for a running call, so the
  // callback never runs on a dead list.
  timerId_ = timers.Create(
      [this] {
        if (tickTask_.GetOwner()) tickTask_.GetOwner()->Push(&tickTask_);
      },
      period, period);
  timers_ = timerId_ ? &timers : nullptr;
}

void TickList::StopTimer() {
  if (timerId_ != 0 && timers_) timers_->Delete(timerId_);
  timerId_ = 0;
  timers_ = nullptr;
}

}  // namespace bh
