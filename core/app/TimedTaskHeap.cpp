#include "core/app/TimedTaskHeap.h"

#include <utility>

namespace bh {

TimedTaskHeap::Ticket TimedTaskHeap::Add(uint64_t due, Callable task) {
  uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    slot = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& s = slots_[slot];
  s.due = due;
  s.order = nextOrder_++;
  s.task = std::move(task);
  s.live = true;
  heap_.push_back(slot);
  s.position = static_cast<uint32_t>(heap_.size() - 1);
  SiftUp(heap_.size() - 1);
  return Ticket{slot, s.use};
}

bool TimedTaskHeap::Withdraw(Ticket ticket) {
  if (ticket.slot >= slots_.size()) return false;
  const Slot& s = slots_[ticket.slot];
  if (!s.live || s.use != ticket.use) return false;
  // The task goes after the heap is whole again: destroying it may drop
  // references whose owners add or withdraw timed tasks.
  Callable task = RemoveAt(s.position);
  return true;
}

TimedTaskHeap::Callable TimedTaskHeap::TakeFirst() { return RemoveAt(0); }

bool TimedTaskHeap::Before(uint32_t a, uint32_t b) const noexcept {
  const Slot& x = slots_[a];
  const Slot& y = slots_[b];
  return x.due != y.due ? x.due < y.due : x.order < y.order;
}

void TimedTaskHeap::Place(size_t position, uint32_t slot) noexcept {
  heap_[position] = slot;
  slots_[slot].position = static_cast<uint32_t>(position);
}

void TimedTaskHeap::SiftUp(size_t position) noexcept {
  const uint32_t slot = heap_[position];
  while (position > 0) {
    const size_t parent = (position - 1) / 2;
    if (!Before(slot, heap_[parent])) break;
    Place(position, heap_[parent]);
    position = parent;
  }
  Place(position, slot);
}

void TimedTaskHeap::SiftDown(size_t position) noexcept {
  const uint32_t slot = heap_[position];
  const size_t size = heap_.size();
  for (;;) {
    size_t child = 2 * position + 1;
    if (child >= size) break;
    if (child + 1 < size && Before(heap_[child + 1], heap_[child])) ++child;
    if (!Before(heap_[child], slot)) break;
    Place(position, heap_[child]);
    position = child;
  }
  Place(position, slot);
}

TimedTaskHeap::Callable TimedTaskHeap::RemoveAt(size_t position) {
  const uint32_t slot = heap_[position];
  const uint32_t last = heap_.back();
  heap_.pop_back();
  if (position < heap_.size()) {
    Place(position, last);
    // The moved entry may belong above or below its new place.
    if (position > 0 && Before(last, heap_[(position - 1) / 2])) {
      SiftUp(position);
    } else {
      SiftDown(position);
    }
  }
  Slot& s = slots_[slot];
  Callable task = std::move(s.task);
  s.task = nullptr;
  s.live = false;
  ++s.use;
  free_.push_back(slot);
  return task;
}

}  // namespace bh
