#pragma once
// Dividing a throttle's byte budget over the requests of one tick.
//
// The division is weighted and hierarchical: the budget goes to the classes
// first, then within each class to its tiers, then within each tier to its
// requests. Each tier is boosted to weigh at least twice as much as all
// tiers below it together. Every level is a water-filling: the entries that
// need least for their weight are served first and what they leave flows to
// the others. A request never gets more than its demand nor more than the
// cap an earlier pass left in its grant field, so the same routine can run
// again over overlapping ranges (per group) to narrow the grants.
#include <cstdint>
#include <deque>

#include "core/object/Value.h"

namespace bh {

class GroupBucket;
struct IConsumer;

struct ThrottleRequest {
  static constexpr uint32_t kNoCap = 0xFFFFFFFFu;
  static constexpr uint32_t kTierMask = 0xFFu;
  static constexpr uint32_t kClassMask = 0xFF00u;

  IConsumer* consumer = nullptr;  // not owned
  uint32_t demand = 0;            // 1 to 1,000,000
  double weight = 2.0;            // always positive
  uint32_t key = 0;               // bits 0-7 the tier (0-12), bits 8-15 the class
  GroupBucket* groupA = nullptr;
  GroupBucket* groupB = nullptr;
  uint32_t grant = kNoCap;        // in: a cap; out: the bytes granted
};

using ThrottleRequestQueue = std::deque<ThrottleRequest>;
using ThrottleRequestIterator = ThrottleRequestQueue::iterator;

// Takes the class weights as a DoubleList indexed by class number and
// answers the new weights in the same form. An answer that is not such a
// list, or is shorter, leaves the weights as they were.
using ClassWeightHook = ValueFunction;

// One level of water-filling over [first, last): sets every entry's grant
// and answers the budget left.
template <class Iterator>
uint32_t WaterFillShares(Iterator first, Iterator last, uint32_t budget);

// The three-level division over [first, last): sorts the range by key and
// sets every request's grant. `hook` may be empty.
void AllocateThrottleShares(ThrottleRequestIterator first, ThrottleRequestIterator last, uint32_t budget,
                            const ClassWeightHook& hook);

extern template uint32_t WaterFillShares(ThrottleRequestIterator, ThrottleRequestIterator, uint32_t);
extern template uint32_t WaterFillShares(ThrottleRequest*, ThrottleRequest*, uint32_t);

}  // namespace bh
