#include "core/app/TimedTaskHeap.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace bh {
namespace {

// Adds, withdrawals and takes in a fixed mixed order, against a multimap
// that keeps equal due times in the order of adding: both give the same
// tasks in the same order, and stale tickets withdraw nothing.
TEST(TimedTaskHeap, RunsInDueThenAddingOrderLikeAnOrderedMultimap) {
  TimedTaskHeap heap;
  std::multimap<uint64_t, int> reference;
  std::vector<std::pair<TimedTaskHeap::Ticket, int>> tickets;
  std::vector<int> ran;
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 8) & 0xFFFF;
  };
  int id = 0;
  for (int step = 0; step < 5000; ++step) {
    const uint32_t choice = next() % 10;
    if (choice < 5) {
      // Few distinct due times, so many are equal.
      const uint64_t due = next() % 16;
      const int mine = id++;
      tickets.emplace_back(heap.Add(due, [mine, &ran] { ran.push_back(mine); }), mine);
      reference.emplace(due, mine);
    } else if (choice < 8 && !tickets.empty()) {
      const auto [ticket, which] = tickets[next() % tickets.size()];
      bool found = false;
      for (auto it = reference.begin(); it != reference.end(); ++it) {
        if (it->second == which) {
          reference.erase(it);
          found = true;
          break;
        }
      }
      EXPECT_EQ(heap.Withdraw(ticket), found) << "task " << which;
    } else if (!reference.empty()) {
      ASSERT_FALSE(heap.Empty());
      EXPECT_EQ(heap.FirstDue(), reference.begin()->first);
      const int expected = reference.begin()->second;
      reference.erase(reference.begin());
      heap.TakeFirst()();
      ASSERT_FALSE(ran.empty());
      EXPECT_EQ(ran.back(), expected);
    }
    ASSERT_EQ(heap.Size(), reference.size());
  }
  while (!reference.empty()) {
    EXPECT_EQ(heap.FirstDue(), reference.begin()->first);
    heap.TakeFirst()();
    EXPECT_EQ(ran.back(), reference.begin()->second);
    reference.erase(reference.begin());
  }
  EXPECT_TRUE(heap.Empty());
  // Every ticket is spent now, including those of slots used again.
  for (const auto& [ticket, which] : tickets) EXPECT_FALSE(heap.Withdraw(ticket)) << "task " << which;
}

// A withdrawn task is destroyed after the heap is whole again, so what its
// destruction does may use the heap.
TEST(TimedTaskHeap, AWithdrawnTaskMayUseTheHeapWhileItGoes) {
  TimedTaskHeap heap;
  struct OnDestroy {
    std::function<void()> action;
    ~OnDestroy() {
      if (action) action();
    }
  };
  TimedTaskHeap::Ticket other = heap.Add(5, [] {});
  auto guard = std::make_shared<OnDestroy>();
  guard->action = [&heap, &other] { EXPECT_TRUE(heap.Withdraw(other)); };
  const TimedTaskHeap::Ticket ticket = heap.Add(3, [guard] {});
  guard.reset();
  EXPECT_TRUE(heap.Withdraw(ticket));
  EXPECT_TRUE(heap.Empty());
}

}  // namespace
}  // namespace bh
