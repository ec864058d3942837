#include "net/throttle/ThrottleShares.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bh {

namespace {

struct OrderRecord {
  double ratio;
  uint32_t index;
};

uint32_t SaturatingAdd(uint32_t a, uint32_t b) noexcept {
  const uint64_t sum = static_cast<uint64_t>(a) + b;
  return sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
}

// Adds `member` to the sum record `sum`. Caps add up, except that one
// uncapped member leaves the whole sum uncapped. Sums saturate: a wrapped
// sum would make a crowded tier or class look small.
void AddToSum(ThrottleRequest& sum, const ThrottleRequest& member) noexcept {
  sum.demand = SaturatingAdd(sum.demand, member.demand);
  sum.weight += member.weight;
  if (sum.grant != ThrottleRequest::kNoCap)
    sum.grant = member.grant == ThrottleRequest::kNoCap ? ThrottleRequest::kNoCap
                                                        : SaturatingAdd(sum.grant, member.grant);
}

ThrottleRequest StartSum(const ThrottleRequest& first, uint32_t key) noexcept {
  ThrottleRequest sum = first;
  sum.key = key;
  return sum;
}

// Runs of equal `KeyOf` in a range already sorted by it: calls fn(first,
// last) for each.
template <class Iterator, class KeyOf, class Fn>
void ForEachRun(Iterator first, Iterator last, KeyOf keyOf, Fn fn) {
  while (first != last) {
    Iterator end = first;
    const auto key = keyOf(*first);
    while (end != last && keyOf(*end) == key) ++end;
    fn(first, end);
    first = end;
  }
}

// Lets the hook replace the class weights; keeps them on a bad answer.
void ApplyClassWeightHook(std::vector<ThrottleRequest>& classSums, const ClassWeightHook& hook) {
  DoubleList weights;
  for (const ThrottleRequest& sum : classSums) {
    const size_t cls = (sum.key & ThrottleRequest::kClassMask) >> 8;
    if (weights.size() <= cls) weights.resize(cls + 1, 0.0);
    weights[cls] = sum.weight;
  }
  const size_t count = weights.size();
  const Value answer = hook(Value(std::move(weights)));
  if (answer.Type() != ValueType::DoubleList) return;
  const DoubleList& updated = answer.GetDoubleList();
  if (updated.size() < count) return;
  for (ThrottleRequest& sum : classSums) sum.weight = updated[(sum.key & ThrottleRequest::kClassMask) >> 8];
}

}  // namespace

template <class Iterator>
uint32_t WaterFillShares(Iterator first, Iterator last, uint32_t budget) {
  const size_t count = static_cast<size_t>(last - first);
  if (count == 0) return budget;
  std::vector<OrderRecord> order;
  order.reserve(count);
  double totalWeight = 0.0;
  for (size_t i = 0; i < count; ++i) {
    const ThrottleRequest& entry = first[i];
    const uint32_t cap = std::min(entry.demand, entry.grant);
    order.push_back({static_cast<double>(cap) * 1000.0 / entry.weight, static_cast<uint32_t>(i)});
    totalWeight += entry.weight;
  }
  // A complete order, so the result does not depend on the sort algorithm.
  std::sort(order.begin(), order.end(), [](const OrderRecord& a, const OrderRecord& b) {
    return a.ratio < b.ratio || (a.ratio == b.ratio && a.index < b.index);
  });
  uint32_t remaining = budget;
  for (const OrderRecord& record : order) {
    ThrottleRequest& entry = first[record.index];
    if (totalWeight < 1.0) totalWeight = 1.0;
    // Rounding can leave the total weight below an entry's own weight; the
    // share is still never more than what is left, or the budget would wrap.
    const double share = std::min(entry.weight * static_cast<double>(remaining) / totalWeight,
                                  static_cast<double>(remaining));
    const uint32_t cap = std::min(entry.demand, entry.grant);
    const uint32_t grant = std::min(cap, static_cast<uint32_t>(share));
    entry.grant = grant;
    remaining -= grant;
    totalWeight = entry.weight > totalWeight ? 0.0 : totalWeight - entry.weight;
  }
  return remaining;
}

template uint32_t WaterFillShares(ThrottleRequestIterator, ThrottleRequestIterator, uint32_t);
template uint32_t WaterFillShares(ThrottleRequest*, ThrottleRequest*, uint32_t);

void AllocateThrottleShares(ThrottleRequestIterator first, ThrottleRequestIterator last, uint32_t budget,
                            const ClassWeightHook& hook) {
  if (first == last) return;
  std::sort(first, last, [](const ThrottleRequest& a, const ThrottleRequest& b) { return a.key < b.key; });

  // Tier sums, one per run of equal key, and the tier totals over all classes.
  std::vector<ThrottleRequest> tierSums;
  std::vector<double> tierTotals;
  ForEachRun(first, last, [](const ThrottleRequest& r) { return r.key; },
             [&](ThrottleRequestIterator runFirst, ThrottleRequestIterator runLast) {
               ThrottleRequest sum = StartSum(*runFirst, runFirst->key);
               for (auto it = std::next(runFirst); it != runLast; ++it) AddToSum(sum, *it);
               const size_t tier = sum.key & ThrottleRequest::kTierMask;
               if (tierTotals.size() <= tier) tierTotals.resize(tier + 1, 0.0);
               tierTotals[tier] += sum.weight;
               tierSums.push_back(sum);
             });

  // Each tier weighs at least twice the tiers below it together; an empty
  // tier still counts as a step.
  std::vector<double> factors(tierTotals.size(), 1.0);
  double below = tierTotals[0];
  for (size_t t = 1; t < tierTotals.size(); ++t) {
    if (below == 0.0) {
      below += tierTotals[t];
    } else if (tierTotals[t] == 0.0) {
      below *= 3;
    } else if (2 * below <= tierTotals[t]) {
      below += tierTotals[t];
    } else {
      factors[t] = 2 * below / tierTotals[t];
      below *= 3;
    }
  }
  for (ThrottleRequest& sum : tierSums) sum.weight *= factors[sum.key & ThrottleRequest::kTierMask];

  // Class sums over the boosted tier sums, which are already in class order.
  auto classOf = [](const ThrottleRequest& r) { return r.key & ThrottleRequest::kClassMask; };
  std::vector<ThrottleRequest> classSums;
  ForEachRun(tierSums.begin(), tierSums.end(), classOf, [&](auto runFirst, auto runLast) {
    ThrottleRequest sum = StartSum(*runFirst, runFirst->key & ThrottleRequest::kClassMask);
    for (auto it = std::next(runFirst); it != runLast; ++it) AddToSum(sum, *it);
    classSums.push_back(sum);
  });
  if (hook) ApplyClassWeightHook(classSums, hook);

  WaterFillShares(classSums.data(), classSums.data() + classSums.size(), budget);
  auto tierRun = tierSums.begin();
  for (const ThrottleRequest& classSum : classSums) {
    auto runEnd = tierRun;
    while (runEnd != tierSums.end() && classOf(*runEnd) == classOf(classSum)) ++runEnd;
    WaterFillShares(&*tierRun, &*tierRun + (runEnd - tierRun), classSum.grant);
    tierRun = runEnd;
  }
  auto requestRun = first;
  for (const ThrottleRequest& tierSum : tierSums) {
    auto runEnd = requestRun;
    while (runEnd != last && runEnd->key == tierSum.key) ++runEnd;
    WaterFillShares(requestRun, runEnd, tierSum.grant);
    requestRun = runEnd;
  }
}

}  // namespace bh
