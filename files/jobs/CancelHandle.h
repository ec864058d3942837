#pragma once
// Cancelling an operation that runs in steps. The operation makes one slot
// when it starts and hands its caller a CancelHandle on it; each step puts
// the cancel of the lower-level call it has just started into the slot,
// replacing the previous one, so the caller's handle follows the operation
// from step to step and across retries. An operation empties the slot before
// it delivers its result, which makes a late cancel harmless.
//
// Main thread only.
#include <functional>
#include <memory>

namespace bh {

// The cancel of a single call: no arguments, no result.
using CancelCallable = std::function<void()>;

class CancelSlot {
 public:
  // Replaces what the slot holds.
  void Set(CancelCallable cancel) { cancel_ = std::move(cancel); }
  void Clear() { cancel_ = nullptr; }
  bool IsSet() const { return bool(cancel_); }
  // Calls what the slot holds, once: the slot is empty afterwards, also
  // while the call runs.
  void Cancel() {
    CancelCallable cancel = std::move(cancel_);
    cancel_ = nullptr;
    if (cancel) cancel();
  }

 private:
  CancelCallable cancel_;
};

using CancelSlotPtr = std::shared_ptr<CancelSlot>;

inline CancelSlotPtr MakeCancelSlot() { return std::make_shared<CancelSlot>(); }

// What an asynchronous whole-file operation returns: calling it abandons the
// operation, whose completion then never runs. Copyable; a default handle
// does nothing.
class CancelHandle {
 public:
  CancelHandle() = default;
  explicit CancelHandle(CancelSlotPtr slot) : slot_(std::move(slot)) {}

  void operator()() const {
    if (slot_) slot_->Cancel();
  }
  const CancelSlotPtr& Slot() const { return slot_; }

 private:
  CancelSlotPtr slot_;
};

}  // namespace bh
