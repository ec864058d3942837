#include "core/meter/RateHistory.h"

#include <algorithm>

#include "core/time/Clock.h"

namespace bh {
namespace {

uint32_t RateHistoryNowMs() { return uint32_t(MonotonicMilliseconds()); }

}  // namespace

void RateHistoryLevel::Append(uint32_t sample) {
  if (samples.size() < capacity) {
    samples.push_back(sample);
    return;
  }
  samples[write] = sample;
  write = (write + 1) % uint32_t(samples.size());
}

void RateHistoryLevel::Complete() {
  const uint32_t sample =
      openZeroSeconds == factor ? uint32_t(openSum) : uint32_t(openSum / (factor - openZeroSeconds));
  ++bucketCount;
  openSeconds = openZeroSeconds = 0;
  openSum = 0;
  Append(sample);
}

void RateHistoryLevel::Push(uint64_t n, uint32_t v) {
  // Seconds into an open bucket, one by one.
  while (openSeconds != 0 && n != 0) {
    openSum += v;
    if (v == 0) ++openZeroSeconds;
    ++openSeconds;
    --n;
    if (openSeconds == factor) Complete();
  }
  const uint64_t k = n / factor;
  bucketCount += uint32_t(k);
  if (k >= capacity) {
    samples.assign(capacity, v);
    write = 0;
  } else {
    for (uint64_t i = 0; i < k; ++i) Append(v);
  }
  for (uint64_t rest = n % factor; rest != 0; --rest) {
    openSum += v;
    if (v == 0) ++openZeroSeconds;
    if (++openSeconds == factor) Complete();
  }
}

uint32_t RateHistoryLevel::At(uint32_t i) const {
  const uint32_t held = Count();
  if (i >= held) return 0;
  // The newest sample sits just before the write position once full.
  const uint32_t newest = held < capacity ? held - 1 : (write + held - 1) % held;
  return samples[(newest + held - i) % held];
}

RateHistory::RateHistory(uint32_t capacity, uint32_t range, uint32_t multiplier) {
  SetRange(range);
  SetCapacity(capacity);
  multiplier_ = multiplier;
  baseTime_ = RateHistoryNowMs() / 1000 * 1000;
  ticking_ = true;
}

void RateHistory::Advance(uint32_t nowMs) {
  const uint32_t s = nowMs / 1000 * 1000;
  if (!ticking_) {
    baseTime_ = s;
    ticking_ = true;
    return;
  }
  const uint32_t elapsed = (s - baseTime_) / 1000;
  baseTime_ = s;
  if (elapsed == 0) return;
  for (RateHistoryLevel& level : levels_) level.Push(elapsed, uint32_t(current_));
}

void RateHistory::SetValue(uint64_t value) {
  const uint64_t stored = value * multiplier_;
  const uint32_t now = RateHistoryNowMs();
  if (!hasData_) {
    if (stored == 0) return;
    hasData_ = true;
    warmUpEnd_ = now + 2000;
  }
  current_ = stored;
  baseTime_ = now / 1000 * 1000;
  ticking_ = true;
  for (RateHistoryLevel& level : levels_) level.Push(1, uint32_t(stored));
}

bool RateHistory::AfterWarmUp(uint32_t nowMs, uint32_t& seconds) const {
  const uint32_t d = nowMs - warmUpEnd_;
  if (d >= 0xFFFFFFFFu - 3999u) return false;  // at most 4000 ms before the end
  seconds = d / 1000;
  return true;
}

uint32_t RateHistory::Average(uint32_t seconds) {
  const uint32_t now = RateHistoryNowMs();
  Advance(now);
  if (levels_.empty() || levels_[0].Count() == 0) return 0;
  uint32_t since = 0;
  if (!AfterWarmUp(now, since)) return 0;
  const uint32_t d = std::min({seconds, since, levels_[0].Count()});
  if (d == 0) return 0;
  uint64_t sum = 0;
  uint64_t weights = 0;
  for (uint32_t i = 0; i < d; ++i) {
    const uint64_t w = i == 0 ? d : std::min<uint64_t>(d, 4ull * (d - i + 1));
    sum += w * levels_[0].At(i);
    weights += w;
  }
  return uint32_t(sum / weights);
}

uint32_t RateHistory::Window(uint32_t recent, uint32_t fade, uint32_t window, bool maximum) {
  const uint32_t now = RateHistoryNowMs();
  Advance(now);
  if (levels_.empty() || levels_[0].Count() == 0 || window == 0) return 0;
  uint32_t since = 0;
  if (!AfterWarmUp(now, since)) return 0;
  const RateHistoryLevel& level = levels_[0];
  const uint32_t n = level.Count();
  const uint32_t f = std::min(n, since);
  uint32_t a = 0;
  uint32_t e = 0;
  if (n < recent) {
    a = recent;
  } else if (n >= recent + fade) {
    a = recent + fade;
    e = fade;
  } else {
    a = n;
    e = n - recent;
  }
  const uint32_t length = std::min(a, f);
  if (length == 0) return 0;
  uint64_t sum = 0;
  uint64_t best = 0;
  bool first = true;
  for (uint32_t i = 0; i < length; ++i) {
    sum += level.At(i);
    if (i >= window) sum -= level.At(i - window);
    if (i + 1 < window) continue;
    const uint32_t r = length - i;
    const bool fading = r < e;
    if (maximum) {
      const uint64_t g = fading ? sum * r / e : sum;
      best = std::max(best, g);
    } else if (first) {
      best = sum;
      first = false;
    } else if (fading) {
      const uint32_t g = uint32_t(sum);
      const uint32_t scaled = r == 0 ? 0 : uint32_t(uint32_t(g * e) / r);
      if (scaled < best) best = scaled;
    }
  }
  return uint32_t(best / window);
}

uint32_t RateHistory::WindowMin(uint32_t recent, uint32_t fade, uint32_t window) {
  return Window(recent, fade, window, false);
}
uint32_t RateHistory::WindowMax(uint32_t recent, uint32_t fade, uint32_t window) {
  return Window(recent, fade, window, true);
}

RateSeries RateHistory::GetSeries(uint32_t nowMs, uint32_t points, uint32_t window, uint32_t step,
                                  uint32_t resolution, uint32_t scale, uint32_t extra) {
  Advance(nowMs);
  uint32_t f = 0;
  if (step > 1) {
    resolution = 1;
    f = step;
  } else {
    step = 1;
    f = resolution == 0 ? 1 : resolution;
  }
  if (resolution == 0) resolution = 1;
  SetRange(resolution);
  size_t chosen = 0;
  while (chosen + 1 < levels_.size() && levels_[chosen].factor < resolution) ++chosen;
  if (f < levels_[chosen].factor) {
    // Bounded: step doubles until it covers the factor.
    while (uint64_t(step) * resolution < levels_[chosen].factor) step *= 2;
  }
  points += extra * step;
  SetCapacity(window + points / step + 1);
  const RateHistoryLevel& level = levels_[chosen];
  RateSeries series;
  series.bucketCount = level.bucketCount;
  series.step = step;
  series.openSeconds = level.openSeconds;
  series.factor = level.factor;
  const uint64_t span = uint64_t(window) * step;
  series.points.reserve(points);
  for (uint32_t i = 0; i < points; ++i) {
    uint64_t sum = 0;
    uint64_t zeros = 0;
    for (uint64_t j = i; j < i + span; ++j) {
      uint64_t v = level.At(uint32_t(j / step));
      if (scale >= 2) v *= scale;
      sum += v;
      zeros += v == 0;
    }
    const uint64_t divisor = span > zeros ? span - zeros : 1;
    series.points.push_back(uint32_t(sum / divisor));
  }
  return series;
}

void RateHistory::SetRange(uint32_t range) {
  if (range < topFactor_ && !levels_.empty()) return;
  uint32_t factor = 1;
  for (size_t i = 0;; ++i) {
    if (i == levels_.size()) {
      RateHistoryLevel level;
      level.factor = factor;
      level.capacity = capacity_;
      level.samples.reserve(std::clamp<uint32_t>(capacity_, 8, 256));
      if (i > 0) {
        // Seeded from the finer level's samples, oldest first.
        const RateHistoryLevel& finer = levels_[i - 1];
        const uint32_t group = factor / finer.factor;
        for (uint32_t j = finer.Count(); j >= group; j -= group) {
          uint64_t sum = 0;
          uint32_t nonZero = 0;
          for (uint32_t k = 0; k < group; ++k) {
            const uint32_t v = finer.At(j - 1 - k);
            sum += v;
            nonZero += v != 0;
          }
          ++level.bucketCount;
          level.Append(nonZero ? uint32_t(sum / nonZero) : 0);
        }
      }
      levels_.push_back(std::move(level));
    }
    topFactor_ = levels_[i].factor;
    if (factor >= range) break;
    factor = factor < 16 ? factor * 4 : factor * 8;
  }
}

void RateHistory::SetCapacity(uint32_t samples) {
  samples = std::max<uint32_t>(samples, 8);
  if (capacity_ >= samples && !levels_.empty() && levels_[0].capacity >= samples) return;
  capacity_ = samples;
  for (RateHistoryLevel& level : levels_) {
    if (level.write != 0) std::rotate(level.samples.begin(), level.samples.begin() + level.write, level.samples.end());
    level.write = 0;
    level.capacity = samples;
  }
  // Back-fill each level's older past from the next coarser one, coarsest
  // pairs first so that every finer level sees a filled coarser one.
  for (size_t i = levels_.size() - 1; i-- > 0;) {
    RateHistoryLevel& finer = levels_[i];
    const RateHistoryLevel& coarser = levels_[i + 1];
    const uint32_t h = coarser.factor / finer.factor;
    std::vector<uint32_t> fill;  // newest first
    for (uint32_t p = finer.Count(); p < finer.capacity; ++p) {
      const uint32_t at = p / h;
      if (at >= coarser.Count()) break;
      uint64_t sum = coarser.At(at);
      const size_t take = std::min<size_t>(h - 1, fill.size());
      for (size_t k = 0; k < take; ++k) sum += fill[fill.size() - 1 - k];
      fill.push_back(uint32_t(sum / (take + 1)));
    }
    finer.samples.insert(finer.samples.begin(), fill.rbegin(), fill.rend());
  }
}

}  // namespace bh
