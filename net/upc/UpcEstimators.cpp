#include "net/upc/UpcEstimators.h"

#include <algorithm>

#include "net/upc/UpcSettings.h"

namespace bh {

void DelayHistory::Add(uint32_t value) {
  if (slots.empty()) {
    slots.push_back(value);
    minimum = value;
    lastShift = 0;
    return;
  }
  if (slots[0] == 0 || int32_t(value - slots[0]) < 0) {
    slots[0] = value;
    if (minimum == 0 || int32_t(value - minimum) < 0) minimum = value;
  }
}

void DelayHistory::Shift(uint32_t now) {
  lastShift = now;
  if (slots.size() > 17) slots.resize(17);
  slots.insert(slots.begin(), 0);
  minimum = 0;
  for (uint32_t v : slots) {
    if (v != 0 && (minimum == 0 || int32_t(v - minimum) < 0)) minimum = v;
  }
}

void IntervalPeak::Advance(uint32_t now) {
  updated = false;
  stamp = now;
  for (size_t i = slots.size() - 1; i > 0; --i) slots[i] = slots[i - 1];
  slots[0] = 0;
  peak = *std::max_element(slots.begin() + 1, slots.begin() + 7);
  if (slots[7] > peak) peak += (2 * (slots[7] - peak)) / 3;
  if (slots[8] > peak) peak += (2 * (slots[8] - peak)) / 5;
  if (slots[9] > peak) peak += (2 * (slots[9] - peak)) / 9;
}

uint32_t UpcReorderThreshold(uint32_t window, uint32_t packetSize, uint32_t overtakePeak) {
  const UpcSettings& s = GetUpcSettings();
  const uint32_t ps = std::max<uint32_t>(packetSize, 1);
  const uint32_t low = uint32_t(uint64_t(s.DupThresholdLowPercent) * window / ps / 100);
  const uint32_t high = uint32_t(uint64_t(s.DupThresholdHighPercent) * window / ps / 100);
  const uint32_t reorder = uint32_t(uint64_t(s.DupThresholdPerReorder) * overtakePeak / 10000);
  const uint32_t t = low > reorder ? low : std::min(reorder, high);
  return t < s.DupThresholdMin ? s.DupThresholdMin : std::min(t, s.DupThresholdMax);
}

uint32_t WeightedTotal(const std::array<uint32_t, 10>& s, bool withSlot0) {
  uint32_t total = withSlot0 ? s[0] : 0;
  for (size_t i = 1; i <= 6; ++i) total += s[i];
  return total + s[7] * 2 / 3 + s[8] * 2 / 5 + s[9] * 2 / 9;
}

}  // namespace bh
