#include "core/app/Application.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <unistd.h>

#include "core/app/FatalLog.h"
#include "core/time/Clock.h"

namespace bh {

Application::Application(platform::MessageQueue& messages, platform::TimerThread& timers)
    : mainThread_(std::this_thread::get_id()),
      urgent_(*this, MainLoopQueue::Kind::Urgent),
      high_(*this, MainLoopQueue::Kind::High),
      aboveNormal_(*this, MainLoopQueue::Kind::AboveNormal),
      normal_(*this, MainLoopQueue::Kind::Normal),
      idle_(*this, MainLoopQueue::Kind::Idle),
      slowTicks_(*this, normal_, normal_, kSlowTickMs),
      fastTicks_(*this, normal_, normal_, kFastTickMs),
      aboveNormalSlowTicks_(*this, aboveNormal_, normal_, kSlowTickMs),
      aboveNormalFastTicks_(*this, aboveNormal_, normal_, kFastTickMs),
      messages_(messages),
      timers_(timers) {
  // Aging hands a passed-over queue's turn to the next more urgent queue.
  normal_.drainTask_.SetOwner(&aboveNormal_);
  idle_.drainTask_.SetOwner(&normal_);
  // A fatal text of up to 100 bytes can then be stored without allocating.
  fatalText_.reserve(100);
}

Application::~Application() {
  if (idleHookInstalled_) messages_.RemoveIdleHook(idleHook_);
}

void* Application::Cast(InterfaceId id) {
  if (id == kIMainLoop) return static_cast<void*>(this);
  return ObjectImpl::Cast(id);
}

void Application::RunHooks(std::vector<Hook>& hooks) {
  std::stable_sort(hooks.begin(), hooks.end(), [](const Hook& a, const Hook& b) { return a.key < b.key; });
  // Taken from the end: the highest key first, and a hook appended while the
  // list runs comes next.
  while (!hooks.empty()) {
    Callable fn = std::move(hooks.back().fn);
    hooks.pop_back();
    fn();
  }
}

void Application::RunStartupHooks() {
  quitting_ = false;
  terminating_ = false;
  RunHooks(startupHooks_);
}

void Application::Shutdown() {
  RunHooks(shutdownHooks_);
  FatalMessage(0);
}

void Application::Quit(int32_t exitCode) {
  assert(IsMainThread());
  quitting_ = true;
  exitCode_ = exitCode;
  RunHooks(quitHooks_);
  if (running_) messages_.PostQuit(0);
}

void Application::ExitNow(int32_t exitCode) { _exit(exitCode); }

void Application::Terminate(int32_t exitCode) {
  terminating_ = true;
  exitCode_ = exitCode;
  RunHooks(terminateHooks_);
  _exit(exitCode);
}

void Application::SetFatalMessage(std::string_view title, std::string_view text) {
  if (title.data() != fatalTitle_.data()) fatalTitle_.assign(title);
  if (text.data() != fatalText_.data()) fatalText_.assign(text);
}

void Application::FatalMessage(uint32_t kind) {
  if (fatalText_.empty()) return;
  std::fprintf(stderr, "%s\n", fatalText_.c_str());
  std::fflush(stderr);
  if (kind == kFatalLogFile) {
    AppendFatalLog(fatalTitle_, fatalText_);
  } else if (kind == kFatalMessageBox) {
    // The box's own message loop must run no posted tasks.
    dispatching_ = false;
    ShowFatalMessageBox(fatalTitle_, fatalText_);
  }
}

void Application::AddStartupHook(uint32_t key, Callable hook) { startupHooks_.push_back({key, std::move(hook)}); }
void Application::AddQuitHook(uint32_t key, Callable hook) { quitHooks_.push_back({key, std::move(hook)}); }
void Application::AddLoopExitHook(uint32_t key, Callable hook) { loopExitHooks_.push_back({key, std::move(hook)}); }
void Application::AddShutdownHook(uint32_t key, Callable hook) { shutdownHooks_.push_back({key, std::move(hook)}); }
void Application::AddTerminateHook(uint32_t key, Callable hook) { terminateHooks_.push_back({key, std::move(hook)}); }
void Application::AddBusyCheck(BusyCheck check) { busyChecks_.push_back(std::move(check)); }

std::vector<uint32_t> Application::GetHookKeys(HookList list) const {
  const std::vector<Hook>* hooks = nullptr;
  switch (list) {
    case HookList::Startup:
      hooks = &startupHooks_;
      break;
    case HookList::Quit:
      hooks = &quitHooks_;
      break;
    case HookList::LoopExit:
      hooks = &loopExitHooks_;
      break;
    case HookList::Shutdown:
      hooks = &shutdownHooks_;
      break;
    case HookList::Terminate:
      hooks = &terminateHooks_;
      break;
  }
  std::vector<uint32_t> keys;
  for (const Hook& hook : *hooks) keys.push_back(hook.key);
  return keys;
}

uint32_t Application::GetState() const noexcept {
  if (quitting_) return kStateQuitting;
  if (terminating_) return kStateTerminating;
  if (running_) return kStateRunning;
  return 0;
}

Application::TimedTaskCancel Application::AddTimedTask(uint64_t dueNanoseconds, Callable task) {
  assert(IsMainThread());
  const TimedTaskHeap::Ticket ticket = timed_.Add(dueNanoseconds, std::move(task));
  NoteTimedTaskAdded(dueNanoseconds);
  // A cancel after the task has run or been cancelled finds nothing to
  // withdraw. The capture stays small enough for the callable to hold it
  // without an allocation. The raw application pointer cannot dangle: the
  // process's application is never destroyed, and a test's outlives the
  // sockets and tasks made on its loop.
  return [this, ticket] { timed_.Withdraw(ticket); };
}

bool Application::HasDueTimedTask() const {
  return !timed_.Empty() && timed_.FirstDue() <= MonotonicNanoseconds();
}

bool Application::TimedWakeMatters() const noexcept {
  return wakeState_.load() == kWaiting || normal_.aging_.load() == 0;
}

bool Application::RunDueTimedTask() { return !timed_.Empty() && RunDueTimedTask(MonotonicNanoseconds()); }

bool Application::RunDueTimedTask(uint64_t now) {
  if (!HasDueTimedTask(now)) return false;
  Callable fn = timed_.TakeFirst();
  fn();
  return true;
}

void Application::PostWakeMessage() {
  const platform::WindowHandle window = window_.load();
  if (window == 0) return;
  wakeMessagesPosted_.fetch_add(1, std::memory_order_relaxed);
  messages_.Post(platform::Message{window, platform::kMsgTimer, kWakeTimerId, 0});
}

void Application::WakeMainLoop(MainLoopQueue& queue) {
  const MainLoopQueue::Kind kind = queue.GetKind();
  if (kind == MainLoopQueue::Kind::Urgent || kind == MainLoopQueue::Kind::High) {
    // Urgent work also wakes a modal loop that pumps messages.
    if (wakeState_.load() != kRunningTasks && wakeState_.exchange(kRunningTasks) != kRunningTasks) {
      PostWakeMessage();
    }
    return;
  }
  if (kind == MainLoopQueue::Kind::Idle || kind == MainLoopQueue::Kind::Normal) {
    int32_t expected = 0;
    if (queue.aging_.load(std::memory_order_relaxed) == 0) {
      queue.aging_.compare_exchange_strong(expected, MainLoopQueue::kAgingPasses);
    }
  }
  int32_t waiting = kWaiting;
  if (wakeState_.load() == kWaiting && wakeState_.compare_exchange_strong(waiting, kRunningTasks)) {
    PostWakeMessage();
  }
}

void Application::AgeChain(MainLoopQueue& first) {
  MainLoopQueue* queue = &first;
  for (;;) {
    if (queue->aging_.load() != 0) {
      if (queue->aging_.fetch_sub(1) - 1 != 0) return;
      if (queue->HasWork() && queue->drainTask_.GetOwner()) {
        queue->drainTask_.GetOwner()->Push(&queue->drainTask_);
      }
    }
    if (queue != &normal_) return;
    // Every fifth step of the normal queue's aging also ages the idle queue.
    if (normal_.cascadeDivider_ != 0) {
      --normal_.cascadeDivider_;
      return;
    }
    normal_.cascadeDivider_ = 4;
    queue = &idle_;
  }
}

bool Application::AnyQueueHasWork() const noexcept {
  return urgent_.HasWork() || high_.HasWork() || aboveNormal_.HasWork() || normal_.HasWork() ||
         idle_.HasWork();
}

Application& GetApplication() {
  // Never destroyed: other threads and exit-time destructors may still post.
  static Application* app = new Application(platform::MessageQueue::ForMainThread());
  return *app;
}

void AddStartupHook(uint32_t key, Application::Callable hook) {
  GetApplication().AddStartupHook(key, std::move(hook));
}
void AddQuitHook(uint32_t key, Application::Callable hook) { GetApplication().AddQuitHook(key, std::move(hook)); }
void AddLoopExitHook(uint32_t key, Application::Callable hook) {
  GetApplication().AddLoopExitHook(key, std::move(hook));
}
void AddShutdownHook(uint32_t key, Application::Callable hook) {
  GetApplication().AddShutdownHook(key, std::move(hook));
}
void AddBusyCheck(Application::BusyCheck check) { GetApplication().AddBusyCheck(std::move(check)); }

Application::TimedTaskCancel PostAfterMilliseconds(int64_t delayMs, Application::Callable task) {
  return GetApplication().AddTimedTask(MonotonicNanoseconds() + uint64_t(delayMs) * 1'000'000ull,
                                       std::move(task));
}

}  // namespace bh
