#pragma once
// One resolution of a meter's history: a ring of points, each the average
// per second over `factor` seconds, and the point being built.
#include <cstdint>
#include <vector>

namespace bh {

class TrafficSeries {
 public:
  // How seconds of value 0 enter a point. A byte meter leaves them in the
  // average; a level meter leaves them out, since a zero level means nothing
  // was measured in that second.
  enum class ZeroSeconds : uint8_t { Averaged, LeftOut };

  TrafficSeries(uint32_t factor, uint32_t capacity, ZeroSeconds zeros = ZeroSeconds::Averaged);

  // Adds one second of `value`.
  void AddSample(uint32_t value);
  // Adds `seconds` seconds, each of `value`; whole points at once.
  void Push(uint64_t seconds, uint32_t value);
  // The i-th newest point (0 = newest); 0 when there are not that many.
  uint32_t At(uint32_t i) const noexcept;

  // Raises the capacity, making the ring linear (oldest first).
  void GrowCapacity(uint32_t capacity);
  // Back to no points and an empty open point.
  void Clear() noexcept;
  // Takes the state of a saved series as it is.
  void RestoreState(uint32_t openSeconds, uint32_t zeroSeconds, uint64_t openSum, uint32_t writePosition,
                    std::vector<uint32_t> points);

  uint32_t Factor() const noexcept { return factor_; }
  void SetFactor(uint32_t factor) noexcept { factor_ = factor; }
  uint32_t Capacity() const noexcept { return capacity_; }
  uint32_t Size() const noexcept { return uint32_t(points_.size()); }
  const std::vector<uint32_t>& Points() const noexcept { return points_; }
  // Places points before the oldest one (the ring must not have wrapped).
  void Prepend(const std::vector<uint32_t>& older);
  uint32_t WritePosition() const noexcept { return writePosition_; }
  uint32_t ClosedPoints() const noexcept { return closedPoints_; }
  uint32_t OpenSeconds() const noexcept { return openSeconds_; }
  uint32_t ZeroSecondCount() const noexcept { return zeroSeconds_; }
  uint64_t OpenSum() const noexcept { return openSum_; }

 private:
  void Store(uint32_t value);
  void CompletePoint();

  uint32_t factor_;
  uint32_t capacity_;
  std::vector<uint32_t> points_;
  uint32_t writePosition_ = 0;
  uint32_t closedPoints_ = 0;
  uint32_t openSeconds_ = 0;
  uint32_t zeroSeconds_ = 0;
  uint64_t openSum_ = 0;
  ZeroSeconds zeros_;
};

}  // namespace bh
