#pragma once
// The main thread's message queue: posted messages for window handles, a quit
// flag with its exit code, window timers, idle hooks and an eventfd that wakes
// the owner thread. Posting works from any thread; getting, dispatching,
// timers and idle hooks belong to the owner thread.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ClockSource.h"
#include "platform/Message.h"

namespace bh::platform {

// Input from a display connection, once there is one. Its descriptor is
// polled beside the queue's own wake-up descriptor.
class DisplayInput {
 public:
  virtual int Descriptor() const = 0;
  virtual bool HasInput() = 0;
  virtual bool TakeInput(Message& out) = 0;
  virtual bool HasPaint() = 0;
  virtual bool TakePaint(Message& out) = 0;

 protected:
  ~DisplayInput() = default;
};

enum class PeekMode { Keep, Remove };

class MessageQueue final : private ClockObserver {
 public:
  using IdleHookId = uint64_t;

  MessageQueue();
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // The queue of the program's main thread; lives until the process ends.
  static MessageQueue& ForMainThread();

  // Any thread.
  void Post(const Message& message);
  // Asks the owner's message loop to end: the quit message is handed out
  // once nothing else is posted.
  void PostQuit(int32_t exitCode);

  // Owner thread. Takes, in order: posted messages (a termination signal
  // first), display input, the quit message, a due window timer, a pending
  // paint. Returns whether a message was found.
  bool Peek(Message* out, PeekMode mode);
  // Like Peek with removal, but waits for a message. With nothing to take it
  // runs the idle hooks once, then sleeps until a post, a display event or
  // the next window timer. Returns false for the quit message (its exit code
  // in out.wParam).
  bool Get(Message& out);
  // Hands the message to its window's handler; 0 when the window is gone.
  intptr_t Dispatch(const Message& message);

  WindowHandle CreateWindow(WindowProc proc, void* context);
  // Destroys the window and its timers; messages still posted to it are
  // dropped when dispatched.
  void DestroyWindow(WindowHandle window);

  // A timer sends kMsgTimer (wParam = id) to the window every period. Setting
  // an existing (window, id) pair restarts it with the new period.
  void SetTimer(WindowHandle window, uint32_t id, uint32_t periodMs);
  bool KillTimer(WindowHandle window, uint32_t id);

  IdleHookId AddIdleHook(std::function<void()> hook);
  void RemoveIdleHook(IdleHookId id);

  void SetDisplayInput(DisplayInput* input);
  // Termination signals caught for this queue arrive as `messageId` to
  // `window` with the signal number in wParam (see TerminationSignals.h).
  void SetSignalMessage(WindowHandle window, uint32_t messageId);

  int WakeDescriptor() const { return wakeFd_; }
  size_t PostedCount() const;

 private:
  struct Timer {
    WindowHandle window;
    uint32_t id;
    uint64_t period;
    uint64_t due;
  };
  struct IdleHook {
    IdleHookId id;
    std::shared_ptr<std::function<void()>> fn;
  };

  void OnClockChanged() override;
  bool TakeLocked(Message* out, PeekMode mode);
  int PollTimeoutLocked() const;
  void RunIdleHooks();
  void Wake() const;

  // The constructing thread: the one that takes the messages.
  const std::thread::id owner_ = std::this_thread::get_id();
  int wakeFd_ = -1;
  mutable std::mutex mutex_;
  std::deque<Message> posted_;
  bool quit_ = false;
  int32_t quitCode_ = 0;
  bool waiting_ = false;
  std::vector<Timer> timers_;
  DisplayInput* display_ = nullptr;
  WindowHandle signalWindow_ = 0;
  uint32_t signalMessage_ = 0;
  std::vector<IdleHook> idleHooks_;
  IdleHookId nextIdleHook_ = 1;
};

}  // namespace bh::platform
