#include "core/meter/LevelMeter.h"

namespace bh {
namespace {
constexpr uint32_t kWarmupMs = 2000;
}  // namespace

LevelMeter::LevelMeter(uint32_t capacity) {
  series_.emplace_back(1, capacity, TrafficSeries::ZeroSeconds::LeftOut);
}

void LevelMeter::Advance(uint32_t now) {
  const uint32_t second = now - now % 1000;
  if (!hasSecond_) {
    second_ = second;
    hasSecond_ = true;
    return;
  }
  const uint32_t elapsed = (second - second_) / 1000;
  second_ = second;
  if (elapsed == 0) return;
  for (TrafficSeries& series : series_) series.Push(elapsed, uint32_t(level_));
}

void LevelMeter::Reserve(uint32_t points) {
  for (TrafficSeries& series : series_) series.GrowCapacity(points);
}

void LevelMeter::Start(uint32_t now) {
  started_ = true;
  startTime_ = now + kWarmupMs;
}

void LevelMeter::Reset(uint32_t now) {
  for (TrafficSeries& series : series_) series.Clear();
  started_ = false;
  startTime_ = now + kWarmupMs;
  level_ = 0;
  second_ = 0;
  hasSecond_ = false;
}

}  // namespace bh
