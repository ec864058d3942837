#pragma once
// The listener set of an observable object: plain listener pointers, ordered by
// address, and the snapshots of the notifications walking it right now.
//
// A notification walks a snapshot of the set taken when it starts, calling each
// listener once in ascending address order and seeking the next listener above
// the one called last. So listeners may add and remove themselves or each
// other from inside a call: a listener removed during a walk is taken out of
// every snapshot in progress and not called again; one added during a walk
// waits for the next notification. Walks nest, last in first out.
//
// The set holds no references. A listener removes itself before it goes. The
// set belongs to one thread.
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace bh {

// The untyped core of ListenerList, shared by all listener interfaces.
class ListenerSet {
 public:
  ListenerSet() = default;
  ListenerSet(const ListenerSet&) = delete;
  ListenerSet& operator=(const ListenerSet&) = delete;
  ~ListenerSet() = default;

  void Add(const void* listener);
  void Remove(const void* listener);
  bool Contains(const void* listener) const;
  bool Empty() const noexcept { return listeners_.empty(); }
  size_t Size() const noexcept { return listeners_.size(); }
  // Number of notifications walking the set at the moment.
  size_t ActiveWalks() const noexcept;

  using CallFn = void (*)(void* context, void* listener);
  void Walk(CallFn call, void* context);

 private:
  struct Snapshot {
    std::vector<uintptr_t> listeners;
    Snapshot* older = nullptr;
  };
  struct ActiveGuard;

  std::vector<uintptr_t> listeners_;  // ascending, no duplicates
  Snapshot* newest_ = nullptr;        // the innermost walk in progress
};

template <class L>
class ListenerList {
 public:
  // Inserts the listener unless it is already there. Takes no reference.
  void AddListener(L* const& listener) { set_.Add(listener); }
  // Takes the listener out of the set and out of every walk in progress.
  void RemoveListener(L* const& listener) { set_.Remove(listener); }
  bool Contains(L* const& listener) const { return set_.Contains(listener); }
  bool Empty() const noexcept { return set_.Empty(); }
  size_t Size() const noexcept { return set_.Size(); }
  size_t ActiveWalks() const noexcept { return set_.ActiveWalks(); }

  // Calls call(L*) once for each listener, as described above. An exception
  // from a listener ends the walk and passes on; the set stays usable.
  template <class F>
  void NotifyAll(F&& call) {
    if (set_.Empty()) return;
    using Fn = std::remove_reference_t<F>;
    set_.Walk([](void* context, void* listener) { (*static_cast<Fn*>(context))(static_cast<L*>(listener)); },
              const_cast<void*>(static_cast<const void*>(&call)));
  }

 private:
  ListenerSet set_;
};

}  // namespace bh
