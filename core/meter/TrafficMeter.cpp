#include "core/meter/TrafficMeter.h"

#include <algorithm>

#include "core/time/Clock.h"

namespace bh {

uint32_t MeterNow() { return uint32_t(MonotonicMilliseconds()); }

namespace {

// Warm-up: readings start two seconds after the first amount.
constexpr uint32_t kWarmupMs = 2000;

uint32_t NextRung(uint32_t factor) {
  if (factor <= 3) return 4;
  if (factor <= 15) return 16;
  return factor * 8;
}

}  // namespace

TrafficMeter::TrafficMeter(uint32_t capacity, uint32_t range, uint32_t multiplier)
    : requestedCapacity_(capacity), requestedRange_(range) {
  SetRange(range);
  SetCapacity(capacity);
  multiplier_ = multiplier;
  Advance(MeterNow());
}

uint64_t TrafficMeter::AddBytes(uint64_t count) {
  const uint64_t amount = count * multiplier_;
  if (!active_) {
    if (amount == 0) return 0;
    active_ = true;
    warmupEnd_ = MeterNow() + kWarmupMs;
  }
  const uint32_t now = MeterNow();
  Advance(now);
  // An amount counted 900 ms into a second goes nine tenths to the next.
  const uint64_t part = amount * (now % 1000) / 1000;
  nextSecond_ += part;
  currentSecond_ += amount - part;
  return part;
}

void TrafficMeter::Advance(uint32_t now) {
  const uint32_t second = now - now % 1000;
  if (!ticking_) {
    baseTime_ = second;
    ticking_ = true;
    return;
  }
  uint32_t elapsed = (second - baseTime_) / 1000;
  baseTime_ = second;
  for (; elapsed != 0; --elapsed) {
    if (currentSecond_ == 0 && nextSecond_ == 0) {
      // A quiet stretch costs one bulk push per series.
      for (TrafficSeries& series : series_) series.Push(elapsed, 0);
      return;
    }
    for (TrafficSeries& series : series_) series.AddSample(uint32_t(currentSecond_));
    currentSecond_ = nextSecond_;
    nextSecond_ = 0;
  }
}

void TrafficMeter::SetRange(uint32_t seconds) {
  if (topRange_ > seconds) return;
  uint32_t factor = 1;
  for (size_t index = 0;; ++index, factor = NextRung(factor)) {
    topRange_ = factor;
    if (index >= series_.size()) {
      TrafficSeries added(factor, capacity_);
      if (index > 0) {
        // A coarser series starts as the averages of the finer one's points.
        const TrafficSeries& finer = series_[index - 1];
        added.SetFactor(factor / finer.Factor());
        for (uint32_t point : finer.Points()) added.AddSample(point);
        added.SetFactor(factor);
      }
      series_.push_back(std::move(added));
    }
    if (factor >= seconds) return;
  }
}

void TrafficMeter::SetCapacity(uint32_t points) {
  if (capacity_ >= points) return;
  capacity_ = points;
  for (TrafficSeries& series : series_) series.GrowCapacity(points);
  BackFill();
}

// Finer series that hold fewer points than they may are filled, older than
// their oldest point, from the next coarser series, coarsest pair first.
void TrafficMeter::BackFill() {
  if (series_.size() < 2) return;
  for (size_t i = series_.size() - 1; i-- > 0;) {
    TrafficSeries& fine = series_[i];
    const TrafficSeries& coarse = series_[i + 1];
    if (fine.Size() >= fine.Capacity()) continue;
    const uint32_t g = coarse.Factor() / fine.Factor();
    std::vector<uint32_t> made;  // newest first
    for (uint32_t age = fine.Size(); age < fine.Capacity(); ++age) {
      const uint32_t j = g ? age / g : age;
      if (j >= coarse.Size()) break;
      uint32_t value = coarse.At(j);
      if (!made.empty() && g > 1) {
        const uint32_t m = std::min<uint32_t>(g - 1, uint32_t(made.size()));
        uint32_t sum = value;
        for (uint32_t k = 0; k < m; ++k) sum += made[made.size() - 1 - k];
        value = sum / (m + 1);
      }
      made.push_back(value);
    }
    if (made.empty() || fine.Size() + made.size() > fine.Capacity()) continue;
    std::reverse(made.begin(), made.end());
    fine.Prepend(made);
  }
}

void TrafficMeter::Reset(uint32_t now) {
  for (TrafficSeries& series : series_) series.Clear();
  baseTime_ = 0;
  ticking_ = false;
  nextSecond_ = 0;
  currentSecond_ = 0;
  warmupEnd_ = now + kWarmupMs;
  active_ = false;
}

}  // namespace bh
