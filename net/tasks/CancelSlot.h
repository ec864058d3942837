#pragma once
// A shared holder of one callable: the cancel handle of an asynchronous
// operation calls whatever the slot holds at that moment, and each step of
// the operation puts its own cancel action there. Main thread only.
#include <functional>
#include <memory>
#include <utility>

namespace bh {

class CancelSlot {
 public:
  using Action = std::function<void()>;

  static std::shared_ptr<CancelSlot> Make() { return std::make_shared<CancelSlot>(); }

  void Put(Action action) { action_ = std::move(action); }
  void Clear() { action_ = nullptr; }
  bool IsSet() const noexcept { return static_cast<bool>(action_); }
  // Calls the held action, which is taken out first, so that an action
  // that puts a new one into the slot keeps it.
  void Invoke() {
    Action action = std::move(action_);
    action_ = nullptr;
    if (action) action();
  }

 private:
  Action action_;
};

using CancelSlotRef = std::shared_ptr<CancelSlot>;

// A handle that calls the slot's current action.
inline std::function<void()> CancelHandleFor(CancelSlotRef slot) {
  return [slot = std::move(slot)] { slot->Invoke(); };
}

}  // namespace bh
