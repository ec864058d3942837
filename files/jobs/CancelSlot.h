#pragma once
// The cancel of an asynchronous operation that runs in steps. The operation
// makes one slot when it starts and hands its caller a handle on the slot;
// each step puts into the slot what cancelling means at that moment (the
// cancel of a queued job, of a timed pause, of a lower-level call), so the
// caller's one handle follows the operation from step to step. Main thread
// only.
#include <functional>
#include <memory>
#include <utility>

namespace bh {

// Abandons an operation: the step in progress is cancelled and the
// operation's completion is never called. Harmless once it has completed.
using CancelHandle = std::function<void()>;

class CancelSlot {
 public:
  void Set(std::function<void()> cancel) { cancel_ = std::move(cancel); }
  void Clear() { cancel_ = nullptr; }
  bool IsEmpty() const { return !cancel_; }
  // The callable, leaving the slot empty.
  std::function<void()> Take() { return std::exchange(cancel_, nullptr); }
  // Calls what the slot holds now. The call runs on a copy, so the callable
  // may refill or empty the slot while it runs.
  void Call() {
    if (!cancel_) return;
    std::function<void()> cancel = cancel_;
    cancel();
  }

 private:
  std::function<void()> cancel_;
};

using CancelSlotRef = std::shared_ptr<CancelSlot>;

inline CancelSlotRef MakeCancelSlot() { return std::make_shared<CancelSlot>(); }

// A handle that calls whatever the slot holds when it is called.
inline CancelHandle CancelHandleOn(CancelSlotRef slot) {
  return [slot = std::move(slot)] { slot->Call(); };
}

}  // namespace bh
