#pragma once
// The small estimators of a connection: the base-delay history and the
// ten-interval peak. Plain values; main thread.
#include <array>
#include <cstdint>
#include <vector>

namespace bh {

// Delays per period, slot 0 the current one, at most 18 slots, with the
// minimum over the non-zero slots (0 = none).
struct DelayHistory {
  std::vector<uint32_t> slots;
  uint32_t minimum = 0;
  uint32_t lastShift = 0;

  void Add(uint32_t value);
  void Shift(uint32_t now);
};

// The largest value of each of ten intervals (slot 0 the current one) and a
// peak that forgets old intervals in stages.
struct IntervalPeak {
  std::array<uint32_t, 10> slots{};
  uint32_t stamp = 0;
  uint32_t peak = 0;
  bool updated = false;

  void Record(uint32_t value) {
    if (value > slots[0]) slots[0] = value;
    if (value > peak) peak = value;
    updated = true;
  }
  void Advance(uint32_t now);
};

// How many later packets must be acknowledged before an unacknowledged one
// counts as lost by reordering: 1.1 times the overtake peak, kept between
// shares of the window in packets and then between the absolute bounds.
uint32_t UpcReorderThreshold(uint32_t window, uint32_t packetSize, uint32_t overtakePeak);

// Ten interval counters summed with the same staged weights.
uint32_t WeightedTotal(const std::array<uint32_t, 10>& slots, bool withSlot0);

}  // namespace bh
