#include "core/collections/ListenerList.h"

#include <algorithm>

namespace bh {
namespace {

uintptr_t Key(const void* p) { return reinterpret_cast<uintptr_t>(p); }

void EraseSorted(std::vector<uintptr_t>& v, uintptr_t key) {
  auto it = std::lower_bound(v.begin(), v.end(), key);
  if (it != v.end() && *it == key) v.erase(it);
}

}  // namespace

// Keeps the snapshot registered exactly as long as its walk, also when a
// listener throws.
struct ListenerSet::ActiveGuard {
  ListenerSet& set;
  Snapshot& snapshot;
  ActiveGuard(ListenerSet& s, Snapshot& snap) : set(s), snapshot(snap) {
    snapshot.older = set.newest_;
    set.newest_ = &snapshot;
  }
  ~ActiveGuard() { set.newest_ = snapshot.older; }
};

void ListenerSet::Add(const void* listener) {
  const uintptr_t key = Key(listener);
  auto it = std::lower_bound(listeners_.begin(), listeners_.end(), key);
  if (it == listeners_.end() || *it != key) listeners_.insert(it, key);
}

void ListenerSet::Remove(const void* listener) {
  const uintptr_t key = Key(listener);
  EraseSorted(listeners_, key);
  for (Snapshot* s = newest_; s; s = s->older) EraseSorted(s->listeners, key);
}

bool ListenerSet::Contains(const void* listener) const {
  return std::binary_search(listeners_.begin(), listeners_.end(), Key(listener));
}

size_t ListenerSet::ActiveWalks() const noexcept {
  size_t n = 0;
  for (const Snapshot* s = newest_; s; s = s->older) ++n;
  return n;
}

void ListenerSet::Walk(CallFn call, void* context) {
  if (listeners_.empty()) return;
  Snapshot snapshot;
  snapshot.listeners = listeners_;  // copied before registering: a failed copy changes nothing
  ActiveGuard guard(*this, snapshot);
  // Seek afresh after every call, bounded by the last listener called: entries
  // erased meanwhile (the current one included) never disturb the walk, and a
  // listener may free itself inside its call. The walk starts above null, so a
  // registered null pointer is never called.
  uintptr_t previous = 0;
  while (!snapshot.listeners.empty()) {
    auto it = std::upper_bound(snapshot.listeners.begin(), snapshot.listeners.end(), previous);
    if (it == snapshot.listeners.end()) break;
    previous = *it;
    call(context, reinterpret_cast<void*>(previous));
  }
}

}  // namespace bh
