#pragma once
// The application: the one object that owns the main thread's work. It runs
// the keyed hook lists (start-up, quit, loop exit, shutdown, terminate), the
// main loop on a hidden message window with its five task queues, four tick
// lists and the timed tasks, and keeps the process state and exit code.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/app/HookKeys.h"
#include "core/app/MainLoopQueue.h"
#include "core/app/TickList.h"
#include "core/app/TimedTaskHeap.h"
#include "core/collections/ObjectImplRoot.h"
#include "core/object/DefaultFaces.h"
#include "core/object/HashName.h"
#include "core/object/IObj.h"
#include "core/object/ObjectImpl.h"
#include "platform/ClockCondition.h"
#include "platform/Message.h"
#include "platform/MessageQueue.h"
#include "platform/TimerThread.h"

namespace bh {

// The application is not part of any object tree: its set-up view is the
// object model's defaults (every property handed back, no owner kept).
class Application final : public ObjectImpl<ObjectImplRoot, SetupDefaults> {
 public:
  using Callable = std::function<void()>;
  using BusyCheck = std::function<bool()>;
  // Removes a timed task that has not run yet; harmless afterwards.
  using TimedTaskCancel = std::function<void()>;

  static constexpr InterfaceId kIMainLoop = 0x611695EDu;
  static constexpr uint32_t kStateQuitting = BH_ID("quitting");
  static constexpr uint32_t kStateTerminating = BH_ID("terminating");
  static constexpr uint32_t kStateRunning = BH_ID("running");
  static constexpr uint32_t kFatalLogFile = BH_ID("logfile");
  static constexpr uint32_t kFatalMessageBox = BH_ID("msgbox");

  // Main-loop constants.
  static constexpr uintptr_t kWakeTimerId = 10;
  static constexpr uint32_t kWindowTimerId = 30;
  static constexpr uint32_t kWindowTimerMs = 30;
  static constexpr uint32_t kSlowTickMs = 1000;
  static constexpr uint32_t kFastTickMs = 50;
  // The wake helper's first wake-up comes this long after the loop starts;
  // after each it waits at least kHelperWakeNs before the next.
  static constexpr uint64_t kHelperFirstWakeNs = 200'000'000;
  static constexpr uint64_t kHelperWakeNs = 5'000'000;
  static constexpr uint32_t kFinishEmptyPasses = 5;
  static constexpr uint32_t kFinishCycleMs = 200;
  // Sent to the message window when SIGTERM or SIGINT arrives.
  static constexpr uint32_t kMsgTerminationSignal = platform::kMsgUser + 1;

  // The application's thread is the constructing thread. The process's
  // application comes from GetApplication; tests build their own.
  explicit Application(platform::MessageQueue& messages,
                       platform::TimerThread& timers = platform::TimerThread::Default());
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // IObj: answers IMainLoop, IObj and ISetup; counting does nothing.
  void* Cast(InterfaceId id) override;
  void AddRef() override {}
  void Release() override {}

  // Life cycle, in the order the process entry calls them.
  void RunStartupHooks();
  void RunMainLoop();
  // Runs the work left after the loop; 1 when all is done, else the whole
  // seconds spent when the finish time limit ended it.
  uint32_t FinishPendingWork();
  void Shutdown();
  int32_t GetExitCode() const noexcept { return exitCode_; }

  // Main thread. Quit runs the quit hooks and ends the loop.
  void Quit(int32_t exitCode);
  [[noreturn]] void ExitNow(int32_t exitCode);
  // Runs the terminate hooks and ends the process at once.
  [[noreturn]] void Terminate(int32_t exitCode);

  void SetFatalMessage(std::string_view title, std::string_view text);
  void FatalMessage(uint32_t kind);

  // Hook lists run from the highest key down; a hook added to a list while
  // it runs runs next. A list is empty after its run.
  void AddStartupHook(uint32_t key, Callable hook);
  void AddQuitHook(uint32_t key, Callable hook);
  void AddLoopExitHook(uint32_t key, Callable hook);
  void AddShutdownHook(uint32_t key, Callable hook);
  void AddTerminateHook(uint32_t key, Callable hook);
  void AddBusyCheck(BusyCheck check);
  // The keys waiting in `list`, in the order they were added.
  std::vector<uint32_t> GetHookKeys(HookList list) const;

  uint32_t GetState() const noexcept;

  // The five queues, least urgent first as the getters go.
  MainLoopQueue& GetIdleQueue() noexcept { return idle_; }
  MainLoopQueue& GetNormalQueue() noexcept { return normal_; }
  MainLoopQueue& GetAboveNormalQueue() noexcept { return aboveNormal_; }
  MainLoopQueue& GetHighQueue() noexcept { return high_; }
  MainLoopQueue& GetUrgentQueue() noexcept { return urgent_; }
  TickList& GetSlowTickList() noexcept { return slowTicks_; }
  TickList& GetFastTickList() noexcept { return fastTicks_; }
  TickList& GetAboveNormalSlowTickList() noexcept { return aboveNormalSlowTicks_; }
  TickList& GetAboveNormalFastTickList() noexcept { return aboveNormalFastTicks_; }

  // Main thread. Runs `task` once on the main thread when MonotonicNanoseconds
  // has reached `dueNanoseconds`; equal due times run in the order added.
  TimedTaskCancel AddTimedTask(uint64_t dueNanoseconds, Callable task);
  TimedTaskCancel ScheduleAt(uint64_t dueNanoseconds, Callable task) {
    return AddTimedTask(dueNanoseconds, std::move(task));
  }
  // Runs the earliest timed task if it is due.
  bool RunDueTimedTask();
  bool HasDueTimedTask() const;
  // The same against `now`, a reading of MonotonicNanoseconds that the
  // caller already has: one loop pass reads the clock once for them all.
  bool RunDueTimedTask(uint64_t now);
  bool HasDueTimedTask(uint64_t now) const noexcept { return !timed_.Empty() && timed_.FirstDue() <= now; }
  size_t TimedTaskCount() const noexcept { return timed_.Size(); }
  // Whether waking the loop for a due timed task would change anything:
  // it posts a wake only to a waiting loop and starts the normal queue's
  // aging only when that has run out. A busy loop skips the look.
  bool TimedWakeMatters() const noexcept;
  // The due time of the earliest timed task, or 0 when none waits.
  uint64_t NextTimedTaskDue() const noexcept { return timed_.Empty() ? 0 : timed_.FirstDue(); }

  void SetFinishTimeLimit(uint32_t seconds) noexcept { finishTimeLimit_ = seconds; }

  // The wake rule: called after work arrives in `queue` (any thread).
  void WakeMainLoop(MainLoopQueue& queue);

  bool IsMainThread() const noexcept { return std::this_thread::get_id() == mainThread_; }
  std::thread::id GetMainThreadId() const noexcept { return mainThread_; }
  platform::MessageQueue& GetMessageQueue() noexcept { return messages_; }
  platform::WindowHandle GetMessageWindow() const noexcept { return window_.load(); }
  // While the loop runs, SIGTERM and SIGINT quit as Quit(0) would.
  void SetQuitOnTerminationSignals(bool on) noexcept { quitOnSignals_ = on; }

  // Observation for tests and diagnostics.
  int32_t GetWakeState() const noexcept { return wakeState_.load(); }
  uint64_t GetWakeMessagesPosted() const noexcept { return wakeMessagesPosted_.load(); }
  bool IsDispatching() const noexcept { return dispatching_; }

 private:
  friend class MainLoopQueue;

  struct Hook {
    uint32_t key;
    Callable fn;
  };
  enum WakeState : int32_t { kRunningTasks = 0, kWaiting = 1, kModalPumping = 2 };

  static void RunHooks(std::vector<Hook>& hooks);
  static intptr_t MessageWindowProc(void* context, const platform::Message& message);
  intptr_t OnWindowMessage(const platform::Message& message);
  void OnForegroundIdle();
  void LoopWakeHelper();
  // Main thread: tells the wake helper the earliest due time, before the
  // loop waits (it may have moved later), and when a timed task is added
  // (it may have moved earlier).
  void PublishTimedTaskDue();
  void NoteTimedTaskAdded(uint64_t due);
  void PostWakeMessage();
  void AgeChain(MainLoopQueue& queue);
  bool AnyQueueHasWork() const noexcept;
  // Main thread, before the loop waits: looks for work for up to
  // kSpinMicroseconds; true when some came.
  bool SpinForWork();
  bool DrainUrgentOrHigh();
  MainLoopQueue::Source RunOneFinishStep();

  // First: the queues record it as their consumer thread.
  const std::thread::id mainThread_;

  // Declared in this order so that the tick lists go before the queues they
  // feed, and each queue before the queue that holds its drain task.
  MainLoopQueue urgent_;
  MainLoopQueue high_;
  MainLoopQueue aboveNormal_;
  MainLoopQueue normal_;
  MainLoopQueue idle_;
  TickList slowTicks_;
  TickList fastTicks_;
  TickList aboveNormalSlowTicks_;
  TickList aboveNormalFastTicks_;

  TimedTaskHeap timed_;

  bool terminating_ = false;
  bool quitting_ = false;
  bool running_ = false;
  int32_t exitCode_ = 0;
  std::string fatalTitle_;
  std::string fatalText_;
  std::vector<Hook> startupHooks_;
  std::vector<Hook> quitHooks_;
  std::vector<Hook> loopExitHooks_;
  std::vector<Hook> shutdownHooks_;
  std::vector<Hook> terminateHooks_;
  std::vector<BusyCheck> busyChecks_;

  platform::MessageQueue& messages_;
  platform::TimerThread& timers_;
  std::atomic<platform::WindowHandle> window_{0};
  std::atomic<int32_t> wakeState_{kRunningTasks};
  // The last wait ended within kSpinMicroseconds: work comes back quickly,
  // so the loop spins before it waits again (until a spin finds nothing).
  bool spinBeforeWait_ = false;
  static constexpr int64_t kSpinMicroseconds = 100;
  std::atomic<uint64_t> wakeMessagesPosted_{0};
  bool dispatching_ = false;
  platform::Message currentMessage_{};
  bool ownWakeSeen_ = false;
  bool idleHookInstalled_ = false;
  platform::MessageQueue::IdleHookId idleHook_ = 0;
  bool quitOnSignals_ = false;
  uint32_t finishTimeLimit_ = 0xFFFFFFFFu;

  std::mutex helperMutex_;
  platform::ClockCondition helperWake_{helperMutex_};
  bool helperStop_ = false;
  // The due time the helper wakes the loop for (the timed tasks' clock), or
  // 0 when no timed task waits. Never later than the earliest timed task:
  // written on the main thread, lowered under helperMutex_.
  std::atomic<uint64_t> helperDue_{0};
  std::thread helper_;
};

// The process's application, created on first use on the main thread; it
// lives until the process ends.
Application& GetApplication();

// For static initialisers: register with the process's application.
void AddStartupHook(uint32_t key, Application::Callable hook);
void AddQuitHook(uint32_t key, Application::Callable hook);
void AddLoopExitHook(uint32_t key, Application::Callable hook);
void AddShutdownHook(uint32_t key, Application::Callable hook);
void AddBusyCheck(Application::BusyCheck check);

// A timed task of the process's application, `delayMs` from now.
Application::TimedTaskCancel PostAfterMilliseconds(int64_t delayMs, Application::Callable task);

}  // namespace bh
