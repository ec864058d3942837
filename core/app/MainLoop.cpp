// The main loop of the Application: the message loop on the hidden message
// window, the devices that keep the queues running inside modal loops, the
// loop-wake helper thread and the finishing of pending work.
#include "core/app/Application.h"

#include <algorithm>
#include <cassert>
#include <chrono>

#include "core/time/Clock.h"
#include "core/time/Sleep.h"
#include "platform/CrashSignals.h"
#include "platform/TerminationSignals.h"

namespace bh {

void Application::RunMainLoop() {
  assert(IsMainThread());
  if (!quitting_) {
    const platform::WindowHandle window = messages_.CreateWindow(&Application::MessageWindowProc, this);
    window_.store(window);
    for (TickList* list : {&slowTicks_, &fastTicks_, &aboveNormalSlowTicks_, &aboveNormalFastTicks_}) {
      list->StartTimer(timers_);
    }
    messages_.SetTimer(window, kWindowTimerId, kWindowTimerMs);
    if (!idleHookInstalled_) {
      // Stays installed: it does nothing unless a dispatch is in progress.
      // The destructor removes it, so it never runs on a dead application.
      idleHook_ = messages_.AddIdleHook([this] { OnForegroundIdle(); });
      idleHookInstalled_ = true;
    }
    if (quitOnSignals_) {
      platform::WatchTerminationSignals(messages_, window, kMsgTerminationSignal);
    }
    {
      std::lock_guard lock(helperMutex_);
      helperStop_ = false;
    }
    helper_ = std::thread(&Application::LoopWakeHelper, this);
    running_ = true;

    for (;;) {
      wakeState_.store(kRunningTasks);
      // The two most urgent queues run even while messages wait.
      if (urgent_.Drain() || high_.Drain()) continue;
      if (!messages_.Peek(nullptr, platform::PeekMode::Keep)) {
        if (aboveNormal_.Drain() || normal_.Drain() || idle_.Drain()) continue;
        if (spinBeforeWait_ && SpinForWork()) continue;
        PublishTimedTaskDue();
        wakeState_.store(kWaiting);
        // A producer may have pushed after its queue was drained but before
        // the state said that the loop waits.
        if (AnyQueueHasWork()) continue;
      }
      platform::Message message;
      const auto waitStart = std::chrono::steady_clock::now();
      if (!messages_.Get(message)) break;
      // Work that came back within the spin's time is likely to do so
      // again: the next time the loop runs dry it looks before it sleeps.
      spinBeforeWait_ = std::chrono::steady_clock::now() - waitStart < std::chrono::microseconds(kSpinMicroseconds);
      wakeState_.store(kRunningTasks);
      currentMessage_ = message;
      dispatching_ = true;
      ownWakeSeen_ = false;
      messages_.Dispatch(message);
      dispatching_ = false;
    }

    running_ = false;
    {
      std::lock_guard lock(helperMutex_);
      helperStop_ = true;
    }
    helperWake_.NotifyAll();
    helper_.join();
    if (quitOnSignals_) platform::StopWatchingTerminationSignals(messages_);
    messages_.KillTimer(window, kWindowTimerId);
    for (TickList* list : {&aboveNormalFastTicks_, &aboveNormalSlowTicks_, &fastTicks_, &slowTicks_}) {
      list->StopTimer();
    }
    window_.store(0);
    messages_.DestroyWindow(window);
  }
  RunHooks(loopExitHooks_);
}

bool Application::SpinForWork() {
  // Each wait costs the producer a wake-up message and this thread a sleep
  // and a switch back, which for a busy connection is most of the time
  // between two of its events. The queues are pushed to without locks, so
  // looking at them is cheap; producers see the loop running meanwhile and
  // post no wake-up. Messages are looked at now and then, so that none
  // waits for the spin to end.
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinMicroseconds);
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (AnyQueueHasWork()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (messages_.Peek(nullptr, platform::PeekMode::Keep)) return true;
    if (std::chrono::steady_clock::now() >= until) {
      spinBeforeWait_ = false;
      return false;
    }
  }
}

intptr_t Application::MessageWindowProc(void* context, const platform::Message& message) {
  return static_cast<Application*>(context)->OnWindowMessage(message);
}

bool Application::DrainUrgentOrHigh() { return urgent_.Drain() || high_.Drain(); }

intptr_t Application::OnWindowMessage(const platform::Message& message) {
  if (message.id == kMsgTerminationSignal) {
    // As the exit command would.
    Quit(0);
    return 0;
  }
  if (message.id != platform::kMsgTimer) return 0;
  // From a modal loop that a task opened outside any dispatch: tasks do not
  // run from there.
  if (!dispatching_) return 0;
  // The loop dispatched its own wake message and drains right after.
  if (!ownWakeSeen_ && currentMessage_.window == window_.load()) {
    ownWakeSeen_ = true;
    return 0;
  }
  // A modal loop inside a dispatched message: keep the urgent queues going.
  wakeState_.store(kRunningTasks);
  while (dispatching_ && DrainUrgentOrHigh()) {
  }
  wakeState_.store(kModalPumping);
  if ((urgent_.HasWork() || high_.HasWork()) && wakeState_.exchange(kRunningTasks) != kRunningTasks) {
    PostWakeMessage();
  }
  return 0;
}

void Application::OnForegroundIdle() {
  if (!dispatching_) return;
  // A modal loop inside a dispatched message is about to wait: run the
  // urgent queues, then at most one task of the lower ones.
  wakeState_.store(kRunningTasks);
  while (dispatching_) {
    if (DrainUrgentOrHigh()) continue;
    if (!aboveNormal_.Drain() && !normal_.Drain()) idle_.Drain();
    break;
  }
  if (!dispatching_) return;
  PublishTimedTaskDue();
  wakeState_.store(kWaiting);
  if (AnyQueueHasWork() && wakeState_.exchange(kRunningTasks) != kRunningTasks) PostWakeMessage();
}

void Application::LoopWakeHelper() {
  // Wakes a waiting loop when the earliest timed task is due, as timed
  // tasks arm no timer of their own. While a task is due and has not run
  // it wakes the loop every kHelperWakeNs; with no timed task it sleeps
  // until one is added.
  platform::PrepareCrashStack();
  std::unique_lock lock(helperMutex_);
  uint64_t notBefore = platform::MonotonicNowNanoseconds() + kHelperFirstWakeNs;
  while (!helperStop_) {
    const uint64_t due = helperDue_.load(std::memory_order_acquire);
    if (due == 0) {
      helperWake_.Wait(lock);
      continue;
    }
    // The timed tasks' clock and the wait's clock may count from different
    // origins: the wait is measured from now on both.
    const uint64_t now = platform::MonotonicNowNanoseconds();
    const uint64_t taskNow = MonotonicNanoseconds();
    const uint64_t deadline = std::max(now + (due > taskNow ? due - taskNow : 0), notBefore);
    if (now < deadline) {
      helperWake_.WaitUntil(lock, deadline);
      continue;
    }
    lock.unlock();
    WakeMainLoop(normal_);
    lock.lock();
    notBefore = platform::MonotonicNowNanoseconds() + kHelperWakeNs;
  }
}

void Application::PublishTimedTaskDue() {
  assert(IsMainThread());
  // Later than what the helper waits for: it finds out when it wakes.
  helperDue_.store(NextTimedTaskDue(), std::memory_order_release);
}

void Application::NoteTimedTaskAdded(uint64_t due) {
  const uint64_t published = helperDue_.load(std::memory_order_relaxed);
  if (published != 0 && published <= due) return;
  {
    // Under the helper's lock, so that a helper about to wait sees it.
    std::lock_guard lock(helperMutex_);
    helperDue_.store(due, std::memory_order_release);
  }
  helperWake_.NotifyAll();
}

MainLoopQueue::Source Application::RunOneFinishStep() {
  using Source = MainLoopQueue::Source;
  Source ran;
  if ((ran = urgent_.DrainFrom()) != Source::None) return ran;
  if ((ran = high_.DrainFrom()) != Source::None) return ran;
  if ((ran = aboveNormal_.DrainFrom()) != Source::None) return ran;
  if (aboveNormalFastTicks_.RunOneUnlessBoundary()) return Source::Tick;
  if (aboveNormalSlowTicks_.RunOneUnlessBoundary()) return Source::Tick;
  if (RunDueTimedTask()) return Source::Timed;
  if ((ran = normal_.DrainFrom()) != Source::None) return ran;
  if (fastTicks_.RunOneUnlessBoundary()) return Source::Tick;
  if (slowTicks_.RunOneUnlessBoundary()) return Source::Tick;
  return idle_.DrainFrom();
}

uint32_t Application::FinishPendingWork() {
  assert(IsMainThread());
  const uint64_t start = MonotonicSeconds();
  for (;;) {
    for (TickList* list : {&slowTicks_, &fastTicks_, &aboveNormalSlowTicks_, &aboveNormalFastTicks_}) {
      list->Tick();
    }
    // A tick task runs once per cycle, but does not by itself keep the
    // finishing going: one that pushes itself again every tick would
    // otherwise hold it up until the time limit.
    bool idleCycle = true;
    uint32_t emptyPasses = 0;
    while (emptyPasses < kFinishEmptyPasses) {
      const MainLoopQueue::Source ran = RunOneFinishStep();
      if (ran == MainLoopQueue::Source::None) {
        ++emptyPasses;
        continue;
      }
      if (ran != MainLoopQueue::Source::Tick) idleCycle = false;
      emptyPasses = 0;
    }
    bool busy = false;
    for (const BusyCheck& check : busyChecks_) {
      if (check()) {
        busy = true;
        break;
      }
    }
    if (!busy && timed_.Empty() && idleCycle) return 1;
    SleepMilliseconds(kFinishCycleMs);
    const uint64_t elapsed = MonotonicSeconds() - start;
    if (elapsed >= finishTimeLimit_) return uint32_t(elapsed);
  }
}

}  // namespace bh
