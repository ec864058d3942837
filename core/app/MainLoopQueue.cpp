#include "core/app/MainLoopQueue.h"

#include "core/app/Application.h"
#include "core/time/Clock.h"

namespace bh {
namespace {

// Runs the sources in the given order until one of them runs a task.
template <class... Sources>
MainLoopQueue::Source FirstThatRuns(Sources&&... sources) {
  MainLoopQueue::Source ran = MainLoopQueue::Source::None;
  (void)(((ran = sources()) != MainLoopQueue::Source::None) || ...);
  return ran;
}

}  // namespace

MainLoopQueue::MainLoopQueue(Application& app, Kind kind) : app_(app), kind_(kind) {
  SetConsumerThread(app.GetMainThreadId());
}

MainLoopQueue::~MainLoopQueue() {
  if (drainTask_.IsQueued() && drainTask_.GetOwner()) drainTask_.GetOwner()->Cancel(&drainTask_);
}

PostedTask* MainLoopQueue::Push(PostedTask* task) {
  PostedTask* previous = TaskQueue::Push(task);
  app_.WakeMainLoop(*this);
  return previous;
}

MainLoopQueue::Source MainLoopQueue::DrainFrom() {
  if (kind_ == Kind::Normal) app_.AgeChain(app_.idle_);
  if (kind_ == Kind::AboveNormal) app_.AgeChain(app_.normal_);
  // The producers' wake only starts the count from 0, so a count found
  // at 0 needs no locked write; the count is a hint of how long a queue
  // has waited and needs no ordering with anything else.
  if (aging_.load(std::memory_order_relaxed) != 0) aging_.store(0, std::memory_order_relaxed);
  // Only the normal queue runs timed tasks; the others look at them just
  // to wake the loop, which a reading of the clock is worth only when the
  // wake would change something. One reading serves the pass's looks; a
  // task that ran, and may have taken a while, makes the look after it
  // read the clock again.
  const bool runsTimed = kind_ == Kind::Normal;
  const uint64_t now = app_.timed_.Empty() || !(runsTimed || app_.TimedWakeMatters()) ? 0 : MonotonicNanoseconds();
  if (runsTimed && app_.HasDueTimedTask(now)) app_.WakeMainLoop(app_.normal_);
  Source ran;
  switch (kind_) {
    case Kind::Normal:
      ran = RunNormalSources(now);
      break;
    case Kind::AboveNormal:
      ran = RunAboveNormalSources();
      break;
    default:
      ran = TaskQueue::RunOne() ? Source::Own : Source::None;
      break;
  }
  // After a task of the normal queue ran, its aging is set below whatever
  // the wake does, so only a waiting loop makes the look worth it.
  const bool wakeMatters = ran != Source::None && kind_ == Kind::Normal
                               ? app_.GetWakeState() == Application::kWaiting
                               : app_.TimedWakeMatters();
  if (ran == Source::None ? now != 0 && app_.HasDueTimedTask(now) : wakeMatters && app_.HasDueTimedTask()) {
    app_.WakeMainLoop(app_.normal_);
  }
  if (ran != Source::None) aging_.store(kAgingPasses, std::memory_order_relaxed);
  return ran;
}

MainLoopQueue::Source MainLoopQueue::RunNormalSources(uint64_t now) {
  auto own = [this] { return TaskQueue::RunOne() ? Source::Own : Source::None; };
  auto timed = [this, now] { return now != 0 && app_.RunDueTimedTask(now) ? Source::Timed : Source::None; };
  auto fast = [this] { return app_.fastTicks_.RunOneUnlessBoundary() ? Source::Tick : Source::None; };
  auto slow = [this] { return app_.slowTicks_.RunOneUnlessBoundary() ? Source::Tick : Source::None; };
  Source ran;
  // The rotation keeps any one source from starving the others.
  switch (phase_) {
    case 0:
    case 1:
      ran = FirstThatRuns(own, timed, fast, slow);
      break;
    case 2:
    case 3:
      ran = FirstThatRuns(slow, fast, timed, own);
      break;
    case 4:
    case 5:
      ran = FirstThatRuns(fast, slow, own, timed);
      break;
    default:
      ran = FirstThatRuns(timed, own, slow, fast);
      break;
  }
  phase_ = (phase_ + 1) % 8;
  return ran;
}

MainLoopQueue::Source MainLoopQueue::RunAboveNormalSources() {
  auto own = [this] { return TaskQueue::RunOne() ? Source::Own : Source::None; };
  auto fast = [this] {
    return app_.aboveNormalFastTicks_.RunOneUnlessBoundary() ? Source::Tick : Source::None;
  };
  auto slow = [this] {
    return app_.aboveNormalSlowTicks_.RunOneUnlessBoundary() ? Source::Tick : Source::None;
  };
  Source ran;
  switch (phase_) {
    case 0:
      ran = FirstThatRuns(own, fast, slow);
      break;
    case 1:
    case 2:
      ran = FirstThatRuns(slow, fast, own);
      break;
    default:
      ran = FirstThatRuns(fast, slow, own);
      break;
  }
  phase_ = phase_ >= 5 ? 0 : phase_ + 1;
  return ran;
}

}  // namespace bh
