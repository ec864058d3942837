#pragma once
// The main loop's timed tasks: a binary min-heap on (due time, order of
// adding) over slots that are used again, so adding and withdrawing a task
// allocate nothing once the heap has grown to its working size. A ticket
// names a slot and the use of it, so a withdrawal after the task has run or
// gone finds nothing.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace bh {

class TimedTaskHeap {
 public:
  using Callable = std::function<void()>;
  struct Ticket {
    uint32_t slot = 0;
    uint32_t use = 0;
  };

  // Equal due times keep the order in which they were added.
  Ticket Add(uint64_t due, Callable task);
  // Takes the task out; false when it has run or was withdrawn already.
  bool Withdraw(Ticket ticket);
  // Takes the earliest task out and hands it over (heap not empty).
  Callable TakeFirst();

  bool Empty() const noexcept { return heap_.empty(); }
  size_t Size() const noexcept { return heap_.size(); }
  // The earliest due time (heap not empty).
  uint64_t FirstDue() const noexcept { return slots_[heap_.front()].due; }

 private:
  struct Slot {
    uint64_t due = 0;
    uint64_t order = 0;
    Callable task;
    uint32_t use = 0;
    uint32_t position = 0;  // in heap_, while the slot holds a task
    bool live = false;
  };

  bool Before(uint32_t a, uint32_t b) const noexcept;
  void Place(size_t position, uint32_t slot) noexcept;
  void SiftUp(size_t position) noexcept;
  void SiftDown(size_t position) noexcept;
  // Removes the slot at `position` from the heap and frees the slot.
  Callable RemoveAt(size_t position);

  std::vector<Slot> slots_;
  std::vector<uint32_t> heap_;
  std::vector<uint32_t> free_;
  uint64_t nextOrder_ = 0;
};

}  // namespace bh
