#pragma once
// A meter of amounts over time (bytes, requests, allocations): the amounts of
// each second are collected and handed, second by second, to series of
// several resolutions (1, 4, 16, 128, 1024, 8192... seconds per point).
// Times are the low 32 bits of MonotonicMilliseconds; differences wrap.
//
// A plain class, embedded by value in its owner; one thread at a time.
// This holds counting, advancing and growing; the readers (rates, windows,
// chart series) and saving come with the bandwidth accounting.
#include <cstdint>
#include <vector>

#include "core/meter/TrafficSeries.h"

namespace bh {

class TrafficMeter {
 public:
  // Series up to `range` seconds per point, `capacity` points each, every
  // amount multiplied by `multiplier`; advanced to the current second.
  explicit TrafficMeter(uint32_t capacity = 8, uint32_t range = 1, uint32_t multiplier = 1);

  // Adds `count` times the multiplier at the current time and returns the
  // part of it that goes to the next second. Until the first non-zero
  // amount the meter does not run: a zero amount changes nothing.
  uint64_t AddBytes(uint64_t count);
  // Moves the meter to the whole second that contains `now`, closing one
  // second in every series for each second passed.
  void Advance(uint32_t now);

  // Grow only.
  void SetRange(uint32_t seconds);
  void SetCapacity(uint32_t points);
  void Reserve(uint32_t points) { SetCapacity(points); }

  // Back to the state after construction at time `now`: no points, nothing
  // counted, not started.
  void Reset(uint32_t now);

  uint32_t Multiplier() const noexcept { return multiplier_; }
  void SetMultiplier(uint32_t multiplier) noexcept { multiplier_ = multiplier; }
  bool IsActive() const noexcept { return active_; }
  uint32_t WarmupEnd() const noexcept { return warmupEnd_; }
  uint32_t Capacity() const noexcept { return capacity_; }
  const std::vector<TrafficSeries>& Series() const noexcept { return series_; }
  uint64_t CurrentSecondBytes() const noexcept { return currentSecond_; }
  uint64_t NextSecondBytes() const noexcept { return nextSecond_; }

 private:
  void BackFill();

  uint32_t topRange_ = 1;
  uint32_t capacity_ = 8;
  std::vector<TrafficSeries> series_;
  uint32_t baseTime_ = 0;
  bool ticking_ = false;
  uint64_t nextSecond_ = 0;
  uint64_t currentSecond_ = 0;
  uint32_t multiplier_ = 1;
  uint32_t warmupEnd_ = 0;
  bool active_ = false;
};

// The clock of meters: the low 32 bits of MonotonicMilliseconds.
uint32_t MeterNow();

}  // namespace bh
