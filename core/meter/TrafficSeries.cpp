#include "core/meter/TrafficSeries.h"

#include <algorithm>

namespace bh {

TrafficSeries::TrafficSeries(uint32_t factor, uint32_t capacity, ZeroSeconds zeros)
    : factor_(factor ? factor : 1), capacity_(capacity), zeros_(zeros) {
  points_.reserve(std::clamp<uint32_t>(capacity, 8, 256));
}

void TrafficSeries::Store(uint32_t value) {
  if (points_.size() < capacity_) {
    points_.push_back(value);
    return;
  }
  if (points_.empty()) return;  // a capacity of 0 keeps nothing
  points_[writePosition_] = value;
  if (++writePosition_ >= points_.size()) writePosition_ = 0;
}

void TrafficSeries::CompletePoint() {
  const uint32_t divisor = factor_ > zeroSeconds_ ? factor_ - zeroSeconds_ : 1;
  const uint32_t value = uint32_t(openSum_ / divisor);
  ++closedPoints_;
  openSeconds_ = 0;
  zeroSeconds_ = 0;
  openSum_ = 0;
  Store(value);
}

void TrafficSeries::AddSample(uint32_t value) {
  ++openSeconds_;
  openSum_ += value;
  if (value == 0 && zeros_ == ZeroSeconds::LeftOut) ++zeroSeconds_;
  if (openSeconds_ >= factor_) CompletePoint();
}

void TrafficSeries::Push(uint64_t seconds, uint32_t value) {
  while (openSeconds_ != 0 && seconds != 0) {
    AddSample(value);
    --seconds;
  }
  const uint64_t whole = seconds / factor_;
  seconds -= whole * factor_;
  closedPoints_ += uint32_t(whole);
  if (whole >= capacity_) {
    points_.assign(capacity_, value);
    writePosition_ = 0;
  } else {
    for (uint64_t i = 0; i < whole; ++i) Store(value);
  }
  for (; seconds != 0; --seconds) AddSample(value);
}

uint32_t TrafficSeries::At(uint32_t i) const noexcept {
  const uint32_t n = Size();
  if (i >= n) return 0;
  return writePosition_ > i ? points_[writePosition_ - 1 - i] : points_[n + writePosition_ - 1 - i];
}

void TrafficSeries::GrowCapacity(uint32_t capacity) {
  if (capacity <= capacity_) return;
  points_.reserve(std::clamp<uint32_t>(capacity_, 8, 64));
  capacity_ = capacity;
  if (writePosition_ != 0) {
    std::rotate(points_.begin(), points_.begin() + writePosition_, points_.end());
    writePosition_ = 0;
  }
}

void TrafficSeries::Prepend(const std::vector<uint32_t>& older) {
  points_.insert(points_.begin(), older.begin(), older.end());
}

void TrafficSeries::RestoreState(uint32_t openSeconds, uint32_t zeroSeconds, uint64_t openSum,
                                 uint32_t writePosition, std::vector<uint32_t> points) {
  openSeconds_ = openSeconds;
  zeroSeconds_ = zeroSeconds;
  openSum_ = openSum;
  writePosition_ = writePosition;
  points_ = std::move(points);
}

void TrafficSeries::Clear() noexcept {
  points_.clear();
  writePosition_ = 0;
  closedPoints_ = 0;
  openSeconds_ = 0;
  zeroSeconds_ = 0;
  openSum_ = 0;
}

}  // namespace bh
