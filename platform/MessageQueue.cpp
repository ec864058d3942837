#include "platform/MessageQueue.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/TerminationSignals.h"
#include "platform/WindowTable.h"

namespace bh::platform {

MessageQueue::MessageQueue() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  AddClockObserver(this);
}

MessageQueue::~MessageQueue() {
  RemoveClockObserver(this);
  if (wakeFd_ >= 0) close(wakeFd_);
}

MessageQueue& MessageQueue::ForMainThread() {
  // Never destroyed: other threads may still post while the process exits.
  static MessageQueue* queue = new MessageQueue;
  return *queue;
}

void MessageQueue::Wake() const {
  const uint64_t one = 1;
  ssize_t written = write(wakeFd_, &one, sizeof one);
  (void)written;  // A full counter already means "wake up".
}

void MessageQueue::OnClockChanged() { Wake(); }

void MessageQueue::Post(const Message& message) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    posted_.push_back(message);
    wake = waiting_;
  }
  if (wake) Wake();
}

void MessageQueue::PostQuit(int32_t exitCode) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    quitCode_ = exitCode;
    wake = waiting_;
  }
  if (wake) Wake();
}

size_t MessageQueue::PostedCount() const {
  std::lock_guard lock(mutex_);
  return posted_.size();
}

bool MessageQueue::TakeLocked(Message* out, PeekMode mode) {
  const bool remove = mode == PeekMode::Remove;
  Message m;
  auto found = [&] {
    if (out) *out = m;
    return true;
  };
  if (signalWindow_ != 0 && HasPendingTerminationSignal()) {
    m = Message{signalWindow_, signalMessage_, 0, 0};
    if (remove) m.wParam = uintptr_t(TakePendingTerminationSignal());
    return found();
  }
  if (!posted_.empty()) {
    m = posted_.front();
    if (remove) posted_.pop_front();
    return found();
  }
  // Display input can only be looked at by taking it; a peek that keeps it
  // reports it without its content.
  if (display_ && display_->HasInput()) {
    if (remove && !display_->TakeInput(m)) return false;
    return found();
  }
  if (quit_) {
    m = Message{0, kMsgQuit, uintptr_t(intptr_t(quitCode_)), 0};
    if (remove) quit_ = false;
    return found();
  }
  if (!timers_.empty()) {
    auto earliest = std::min_element(timers_.begin(), timers_.end(),
                                     [](const Timer& a, const Timer& b) { return a.due < b.due; });
    // A look that leaves the message, as the main loop makes between two
    // tasks, may see a timer up to a tick late: the coarse clock spares it
    // a read of the hardware counter. Taking a timer uses the exact time.
    const uint64_t now = remove ? MonotonicNowNanoseconds() : GetClockSource().ReadCoarseMonotonicNanoseconds();
    if (earliest->due <= now) {
      m = Message{earliest->window, kMsgTimer, earliest->id, 0};
      // Missed periods are not made up: one message per expiry, the next
      // one a whole period after it was handed out.
      if (remove) earliest->due = now + earliest->period;
      return found();
    }
  }
  if (display_ && display_->HasPaint()) {
    if (remove && !display_->TakePaint(m)) return false;
    return found();
  }
  return false;
}

bool MessageQueue::Peek(Message* out, PeekMode mode) {
  assert(std::this_thread::get_id() == owner_);
  std::lock_guard lock(mutex_);
  return TakeLocked(out, mode);
}

int MessageQueue::PollTimeoutLocked() const {
  if (timers_.empty()) return -1;
  uint64_t due = UINT64_MAX;
  for (const Timer& t : timers_) due = std::min(due, t.due);
  ClockSource& source = GetClockSource();
  const uint64_t now = source.ReadMonotonicNanoseconds();
  if (due <= now) return 0;
  const int64_t real = source.RealWaitFor(due - now);
  if (real < 0) return -1;
  const int64_t ms = (real + 999'999) / 1'000'000;
  return int(std::min<int64_t>(ms, INT_MAX));
}

void MessageQueue::RunIdleHooks() {
  if (idleHooks_.empty()) return;
  // A hook may add or remove hooks; a removed one is not called any more.
  const std::vector<IdleHook> snapshot = idleHooks_;
  for (const IdleHook& hook : snapshot) {
    const bool present = std::any_of(idleHooks_.begin(), idleHooks_.end(),
                                     [&](const IdleHook& h) { return h.id == hook.id; });
    if (present) (*hook.fn)();
  }
}

bool MessageQueue::Get(Message& out) {
  assert(std::this_thread::get_id() == owner_);
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (TakeLocked(&out, PeekMode::Remove)) return out.id != kMsgQuit;
    }
    RunIdleHooks();
    int timeout;
    {
      std::lock_guard lock(mutex_);
      if (TakeLocked(&out, PeekMode::Remove)) return out.id != kMsgQuit;
      waiting_ = true;
      timeout = PollTimeoutLocked();
    }
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, POLLIN, 0}};
    nfds_t count = 1;
    if (display_ && display_->Descriptor() >= 0) {
      fds[1].fd = display_->Descriptor();
      count = 2;
    }
    if (poll(fds, count, timeout) > 0 && (fds[0].revents & POLLIN)) {
      uint64_t value;
      ssize_t got = read(wakeFd_, &value, sizeof value);
      (void)got;
    }
    std::lock_guard lock(mutex_);
    waiting_ = false;
  }
}

intptr_t MessageQueue::Dispatch(const Message& message) {
  WindowTable::Entry entry;
  if (message.window == 0 || !WindowTable::Get().Find(message.window, entry) || !entry.proc) return 0;
  return entry.proc(entry.context, message);
}

WindowHandle MessageQueue::CreateWindow(WindowProc proc, void* context) {
  return WindowTable::Get().Create(*this, proc, context);
}

void MessageQueue::DestroyWindow(WindowHandle window) {
  WindowTable::Get().Destroy(window);
  std::lock_guard lock(mutex_);
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                               [&](const Timer& t) { return t.window == window; }),
                timers_.end());
  if (signalWindow_ == window) signalWindow_ = 0;
}

void MessageQueue::SetTimer(WindowHandle window, uint32_t id, uint32_t periodMs) {
  const uint64_t period = uint64_t(std::max<uint32_t>(periodMs, 1)) * 1'000'000ull;
  const uint64_t due = MonotonicNowNanoseconds() + period;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&](const Timer& t) { return t.window == window && t.id == id; });
    if (it != timers_.end()) {
      it->period = period;
      it->due = due;
    } else {
      timers_.push_back(Timer{window, id, period, due});
    }
  }
  Wake();  // A waiting owner measures its sleep again.
}

bool MessageQueue::KillTimer(WindowHandle window, uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(timers_.begin(), timers_.end(),
                         [&](const Timer& t) { return t.window == window && t.id == id; });
  if (it == timers_.end()) return false;
  timers_.erase(it);
  return true;
}

MessageQueue::IdleHookId MessageQueue::AddIdleHook(std::function<void()> hook) {
  const IdleHookId id = nextIdleHook_++;
  idleHooks_.push_back(IdleHook{id, std::make_shared<std::function<void()>>(std::move(hook))});
  return id;
}

void MessageQueue::RemoveIdleHook(IdleHookId id) {
  idleHooks_.erase(std::remove_if(idleHooks_.begin(), idleHooks_.end(),
                                  [&](const IdleHook& h) { return h.id == id; }),
                   idleHooks_.end());
}

void MessageQueue::SetDisplayInput(DisplayInput* input) {
  std::lock_guard lock(mutex_);
  display_ = input;
}

void MessageQueue::SetSignalMessage(WindowHandle window, uint32_t messageId) {
  std::lock_guard lock(mutex_);
  signalWindow_ = window;
  signalMessage_ = messageId;
}

}  // namespace bh::platform
