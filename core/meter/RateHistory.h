#pragma once
// A value sampled once a second and kept at several resolutions: level 0
// holds one-second samples, coarser levels average 4, 16, 128, 1024, ...
// seconds (the non-zero seconds of each bucket). Readers get weighted
// averages and sliding-window extremes of the finest level. Times are the
// low 32 bits of MonotonicMilliseconds; differences wrap. One thread at a
// time.
#include <cstdint>
#include <vector>

namespace bh {

struct RateHistoryLevel {
  uint32_t factor = 1;  // seconds per sample
  uint32_t capacity = 8;
  std::vector<uint32_t> samples;  // a ring once full; `write` marks the oldest
  uint32_t write = 0;
  uint32_t bucketCount = 0;
  uint32_t openSeconds = 0;
  uint32_t openZeroSeconds = 0;
  uint64_t openSum = 0;

  // Adds n seconds, each of value v.
  void Push(uint64_t n, uint32_t v);
  // The i-th newest sample; 0 beyond those held.
  uint32_t At(uint32_t i) const;
  uint32_t Count() const { return uint32_t(samples.size()); }
  void Append(uint32_t sample);
  void Complete();
};

struct RateSeries {
  std::vector<uint32_t> points;  // newest first
  uint32_t bucketCount = 0;
  uint32_t step = 1;  // points per level sample
  uint32_t openSeconds = 0;
  uint32_t factor = 1;
};

class RateHistory {
 public:
  // One-second samples, `capacity` kept (at least 8), levels up to `range`
  // seconds per sample; SetValue multiplies by `multiplier`.
  RateHistory(uint32_t capacity, uint32_t range, uint32_t multiplier);

  void SetValue(uint64_t value);
  void Advance(uint32_t nowMs);
  // Weighted average of the newest samples; 0 during the warm-up.
  uint32_t Average(uint32_t seconds);
  uint32_t WindowMin(uint32_t recent, uint32_t fade, uint32_t window);
  uint32_t WindowMax(uint32_t recent, uint32_t fade, uint32_t window);
  // `points` moving averages (over `window` samples, zero points left out)
  // at the resolution asked for, newest first.
  RateSeries GetSeries(uint32_t nowMs, uint32_t points, uint32_t window, uint32_t step, uint32_t resolution,
                       uint32_t scale, uint32_t extra);
  void SetRange(uint32_t range);
  void SetCapacity(uint32_t samples);

  const std::vector<RateHistoryLevel>& Levels() const { return levels_; }

 private:
  // The whole seconds since the warm-up end; false while warming up.
  bool AfterWarmUp(uint32_t nowMs, uint32_t& seconds) const;
  uint32_t Window(uint32_t recent, uint32_t fade, uint32_t window, bool maximum);

  uint32_t topFactor_ = 1;
  uint32_t capacity_ = 8;
  std::vector<RateHistoryLevel> levels_;
  uint32_t baseTime_ = 0;
  bool ticking_ = false;
  uint64_t current_ = 0;
  uint32_t multiplier_ = 1;
  uint32_t warmUpEnd_ = 0;
  bool hasData_ = false;
};

}  // namespace bh
