#include "net/socket/UdpSendTuner.h"

#include <algorithm>
#include <limits>

namespace bh {

uint32_t UdpSendTuner::SizeForLevel(uint64_t level) {
  struct Step {
    uint64_t below;
    uint32_t size;
  };
  static constexpr Step kSteps[] = {
      {8, 20480},     {16, 24576},    {24, 32768},    {32, 40960},     {48, 49152},    {64, 65536},
      {96, 98304},    {128, 131072},  {160, 163840},  {192, 196608},   {256, 262144},  {512, 327680},
      {768, 524288},  {1024, 655360}, {2048, 1048576}, {4096, 1572864},
  };
  for (const Step& step : kSteps) {
    if (level < step.below) return step.size;
  }
  return 2097152;
}

std::optional<uint32_t> UdpSendTuner::Measure(uint32_t nowMs, bool autoTune) {
  if (!measured_) {
    measured_ = true;
    lastMeasurement_ = nowMs;
    return std::nullopt;
  }
  const uint32_t elapsed = nowMs - lastMeasurement_;
  if (elapsed < kMinIntervalMs) return std::nullopt;
  lastMeasurement_ = nowMs;
  if (!autoTune) return std::nullopt;

  const uint64_t rate = bytesSent_ * 10 / (elapsed / 10 + 1) * 10;
  bytesSent_ = 0;
  uint64_t smoothed = smoothedRate_;
  if (rate > smoothed) {
    smoothed += (rate - smoothed) * 85 / 100;
  } else {
    smoothed -= (smoothed - rate) * 5 / 100;
  }
  smoothedRate_ = static_cast<uint32_t>(std::min<uint64_t>(smoothed, std::numeric_limits<uint32_t>::max()));

  const uint32_t level = smoothedRate_ / kLevelBytes;
  const uint64_t previous = level_;
  if (level >= previous * 4 / 5 && level <= previous * 6 / 5) return std::nullopt;
  level_ = level;
  const uint32_t size = SizeForLevel(level);
  if (size <= size_) return std::nullopt;
  size_ = size;
  return size;
}

}  // namespace bh
