#include "net/limit/RateCounter.h"

#include <algorithm>

#include "base/misc/Random.h"
#include "core/time/Clock.h"
#include "net/address/AddressGroupKey.h"

namespace bh {
namespace {

uint32_t Now() { return static_cast<uint32_t>(MonotonicMilliseconds()); }

}  // namespace

bool RateCounter::Check(const std::string& key) {
  uint32_t now = Now();
  if (auto block = blocked_.find(key); block != blocked_.end()) {
    uint32_t until = block->second;
    if (until == 0 || static_cast<int32_t>(now - until) <= 0) return false;
    blocked_.erase(block);
  }
  auto entry = history_.find(key);
  if (entry == history_.end()) {
    lastLookup_.reset();
    return true;
  }
  lastLookup_ = entry;
  if (RuleTrips(rule1_, key, entry->second, now)) return false;
  if (RuleTrips(rule2_, key, entry->second, now)) return false;
  return true;
}

void RateCounter::TimeRing::Straighten() {
  std::rotate(times_.begin(), times_.begin() + static_cast<ptrdiff_t>(start_), times_.end());
  start_ = 0;
}

void RateCounter::TimeRing::Push(uint32_t time, size_t keep) {
  if (keep != 0 && times_.size() == keep) {
    times_[start_] = time;
    start_ = start_ + 1 == times_.size() ? 0 : start_ + 1;
    return;
  }
  // Fewer kept than allowed (the vector grows), or the rules changed.
  Straighten();
  times_.push_back(time);
  if (times_.size() > keep) times_.erase(times_.begin(), times_.begin() + static_cast<ptrdiff_t>(times_.size() - keep));
}

bool RateCounter::RuleTrips(const Rule& rule, const std::string& key, const TimeRing& times, uint32_t now) {
  if (rule.count == 0 || times.Size() < rule.count) return false;
  if (now - times.At(times.Size() - rule.count) >= rule.window) return false;
  if (rule.block != 0) Block(key, rule.block);
  return true;
}

void RateCounter::Add(const std::string& key) {
  History::iterator entry;
  if (lastLookup_ && (*lastLookup_)->first == key) {
    entry = *lastLookup_;
  } else {
    entry = history_.try_emplace(key).first;
  }
  entry->second.Push(Now(), std::max(rule1_.count, rule2_.count));
}

void RateCounter::Block(const std::string& key, uint32_t durationMs) {
  blocked_[key] = durationMs != 0 ? ((Now() + durationMs) | 1u) : 0u;
}

void RateCounter::Prune() {
  uint32_t now = Now();
  if (now - lastHistoryPrune_ <= 19'999) return;
  lastHistoryPrune_ = now - (Random32() & 0xFFF);
  // Twice the longer window, in 64 bits so large windows cannot wrap to a
  // small age limit.
  uint64_t maxAge = 2ull * std::max(rule1_.window, rule2_.window);
  for (auto it = history_.begin(); it != history_.end();) {
    if (it->second.Empty() || static_cast<uint64_t>(now - it->second.Newest()) > maxAge) {
      if (lastLookup_ && *lastLookup_ == it) lastLookup_.reset();
      it = history_.erase(it);
    } else {
      ++it;
    }
  }
  now = Now();
  if (now - lastBlockPrune_ <= 19'999) return;
  lastBlockPrune_ = now - (Random32() & 0xFFF);
  for (auto it = blocked_.begin(); it != blocked_.end();) {
    if (it->second != 0 && static_cast<int32_t>(now - it->second) > 0) {
      it = blocked_.erase(it);
    } else {
      ++it;
    }
  }
}

size_t RateCounter::HistorySize(const std::string& key) const {
  auto it = history_.find(key);
  return it == history_.end() ? 0 : it->second.Size();
}

std::array<std::string, 4> AddressRateLimiter::Keys(const PackedAddress& address) const {
  return {WithPort(address, 0), AddressGroupKeyNarrow(address), AddressGroupKey(address), std::string()};
}

bool AddressRateLimiter::Check(const PackedAddress& address) {
  auto keys = Keys(address);
  for (size_t i = 0; i < counters_.size(); ++i) {
    if (!counters_[i].Check(keys[i])) return false;
  }
  return true;
}

void AddressRateLimiter::Add(const PackedAddress& address) {
  auto keys = Keys(address);
  for (size_t i = 0; i < counters_.size(); ++i) counters_[i].Add(keys[i]);
}

void AddressRateLimiter::Prune() {
  for (auto& counter : counters_) counter.Prune();
}

}  // namespace bh
