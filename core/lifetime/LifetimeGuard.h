#pragma once
// The one guard against a continuation that runs after its object is gone.
//
// An object that hands out continuations capturing `this` (completions of
// file operations and requests, timers, posted tasks) keeps one
// LifetimeGuard, declared as its last member so that it is destroyed first,
// before any member a continuation could reach, and makes every such
// continuation through it:
//
//   class Fetcher {
//     void Start() {
//       guard_.SetPending(ReadFileCached(path_, 0, kLimit, guard_.Resume([this](std::string text, uint32_t) {
//         Parse(text);  // the slot is already empty: Parse may start the next step
//       })));
//     }
//     ...
//     LifetimeGuard guard_;  // last: dies first
//   };
//
// Three kinds of continuation:
// - Bind(fn): runs fn while the guard lives. For callables that are not
//   part of the pending step: listeners, sinks, posted work an object keeps
//   its own cancel handles for.
// - BindToStep(fn): runs fn while the guard lives and the step it was made
//   for is still the current one, leaving the slot as it is. For the
//   progress callbacks of the operation in flight.
// - Resume(fn): the completion of the pending step. It runs fn only while
//   the guard lives and the step it was made for is still the current one,
//   and empties the slot before fn runs (the operation it ends is over), so
//   fn may set the next step. It runs fn at most once.
// Called after its guard has gone, each kind does nothing and returns a
// value-initialised result.
//
// The pending-step slot holds the cancel handle of the one operation in
// flight. SetPending fills it (the previous step must have ended: resumed,
// cleared or cancelled); CancelPending calls the handle and empties the slot;
// ClearPending empties it without calling the handle.
//
// What a cancel guarantees: once CancelPending or ClearPending returns, no
// continuation made by Resume or BindToStep before it runs its fn, even when the
// operation's own cancel handle cannot withdraw a completion already on its
// way. Once the guard is destroyed, no continuation made by Bind or Resume
// runs its fn. A continuation may cancel, clear, set the next step or
// destroy the owner (and with it the guard) from inside its fn: nothing of
// the guard is touched after fn returns.
//
// Destruction: the handles expire first, then the pending step's cancel
// handle is called (the operation's work is of no use any more). An owner
// whose operations must not be cancelled at its end calls ClearPending in
// its destructor.
//
// Threads: a guard belongs to its owner's thread (the main thread, or the
// network thread for objects of the network loop). Everything of the guard
// is used on that thread, and its continuations run there. A continuation
// (or a Handle) may be copied, carried and destroyed on any thread: a
// worker may hold one and post it back to the owner's loop, where it is
// called. Nothing is locked: whether the guard lives is decided on the
// owner's thread, where the guard also dies.
#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace bh {

class LifetimeGuard {
 public:
  using CancelHandle = std::function<void()>;

  // A weak reference to the guard: whether it still lives.
  class Handle {
   public:
    Handle() = default;
    // Owner's thread only.
    bool IsAlive() const noexcept { return !token_.expired(); }

   private:
    friend class LifetimeGuard;
    explicit Handle(std::weak_ptr<const void> token) : token_(std::move(token)) {}
    std::weak_ptr<const void> token_;
  };

  LifetimeGuard() : token_(std::make_shared<char>(0)) {}
  ~LifetimeGuard() {
    token_.reset();
    CancelPending();
  }
  LifetimeGuard(const LifetimeGuard&) = delete;
  LifetimeGuard& operator=(const LifetimeGuard&) = delete;

  Handle GetHandle() const { return Handle(token_); }

  template <class F>
  auto Bind(F fn) const {
    return [handle = GetHandle(), fn = std::move(fn)](auto&&... args) mutable {
      using Result = decltype(fn(std::forward<decltype(args)>(args)...));
      if (!handle.IsAlive()) return Result();
      return fn(std::forward<decltype(args)>(args)...);
    };
  }

  template <class F>
  auto BindToStep(F fn) const {
    return [handle = GetHandle(), guard = this, step = step_, fn = std::move(fn)](auto&&... args) mutable {
      using Result = decltype(fn(std::forward<decltype(args)>(args)...));
      if (!handle.IsAlive() || guard->step_ != step) return Result();
      return fn(std::forward<decltype(args)>(args)...);
    };
  }

  template <class F>
  auto Resume(F fn) {
    return [handle = GetHandle(), guard = this, step = step_, fn = std::move(fn)](auto&&... args) mutable {
      using Result = decltype(fn(std::forward<decltype(args)>(args)...));
      if (!handle.IsAlive() || guard->step_ != step) return Result();
      guard->ClearPending();
      return fn(std::forward<decltype(args)>(args)...);
    };
  }

  // The pending-step slot.
  void SetPending(CancelHandle cancel) {
    assert(!pending_ && "the previous step has not ended");
    pending_ = std::move(cancel);
  }
  void ClearPending() noexcept {
    pending_ = nullptr;
    ++step_;
  }
  void CancelPending() {
    CancelHandle cancel = std::exchange(pending_, nullptr);
    ++step_;
    if (cancel) cancel();
  }
  bool HasPending() const noexcept { return static_cast<bool>(pending_); }

 private:
  std::shared_ptr<const void> token_;
  CancelHandle pending_;
  // Counts the steps that ended; a Resume continuation belongs to the step
  // current when it was made.
  uint64_t step_ = 0;
};

}  // namespace bh
