#pragma once
// Counting events per key with two sliding-window rules and temporary
// blocks, and the four counters applied together to one client address.
// Main thread only; times are the low 32 bits of MonotonicMilliseconds and
// all differences wrap.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "net/address/PackedAddress.h"

namespace bh {

class RateCounter {
 public:
  // Each rule refuses the (count+1)-th event within `window` ms of the first
  // of the last `count`; count 0 turns the rule off; block 0 refuses without
  // blocking.
  struct Rule {
    uint32_t window = 0;
    uint32_t count = 0;
    uint32_t block = 0;
  };

  void SetRules(const Rule& first, const Rule& second) {
    rule1_ = first;
    rule2_ = second;
  }
  const Rule& FirstRule() const { return rule1_; }
  const Rule& SecondRule() const { return rule2_; }

  // True when an event for the key is allowed now. May lift an expired
  // block or impose a new one.
  bool Check(const std::string& key);
  // Records one event for the key now.
  void Add(const std::string& key);
  // Refuses the key for `durationMs` (0: without end).
  void Block(const std::string& key, uint32_t durationMs);
  // Drops stale histories and expired blocks, at most about every 20 s.
  void Prune();

  bool IsBlocked(const std::string& key) const { return blocked_.count(key) != 0; }
  size_t HistorySize(const std::string& key) const;
  size_t KeyCount() const { return history_.size(); }
  size_t BlockCount() const { return blocked_.size(); }

  // The times of one key's latest events, oldest first. It grows up to the
  // number kept, then each new time overwrites the oldest: an admission
  // costs the same with 20,000 times kept as with 10.
  class TimeRing {
   public:
    // Appends `time`, keeping the newest `keep` times.
    void Push(uint32_t time, size_t keep);
    size_t Size() const noexcept { return times_.size(); }
    bool Empty() const noexcept { return times_.empty(); }
    // The i-th oldest time kept.
    uint32_t At(size_t i) const noexcept {
      const size_t at = start_ + i;
      return times_[at < times_.size() ? at : at - times_.size()];
    }
    uint32_t Newest() const noexcept { return At(times_.size() - 1); }

   private:
    void Straighten();
    std::vector<uint32_t> times_;
    size_t start_ = 0;  // index of the oldest time once the ring is full
  };

 private:
  using History = std::map<std::string, TimeRing>;
  bool RuleTrips(const Rule& rule, const std::string& key, const TimeRing& times, uint32_t now);

  std::map<std::string, uint32_t> blocked_;
  uint32_t lastBlockPrune_ = 0;
  History history_;
  uint32_t lastHistoryPrune_ = 0;
  std::optional<History::iterator> lastLookup_;
  Rule rule1_;
  Rule rule2_;
};

class AddressRateLimiter {
 public:
  enum CounterIndex : size_t { kAddress = 0, kNarrowGroup = 1, kWideGroup = 2, kEverybody = 3 };

  RateCounter& Counter(size_t index) { return counters_.at(index); }
  // True when all four counters allow the event; stops at the first refusal.
  bool Check(const PackedAddress& address);
  // Records the event in all four counters.
  void Add(const PackedAddress& address);
  void Prune();

 private:
  std::array<std::string, 4> Keys(const PackedAddress& address) const;
  std::array<RateCounter, 4> counters_;
};

}  // namespace bh
