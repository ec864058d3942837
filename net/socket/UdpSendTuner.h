#pragma once
// The send-buffer size of a datagram socket, raised as its measured send
// rate grows and never lowered. The arithmetic is 64-bit: on a fast link
// (loopback moves gigabytes per second) the 32-bit products would wrap and
// the measured rate would collapse.
#include <cstdint>
#include <optional>

namespace bh {

class UdpSendTuner {
 public:
  static constexpr uint32_t kMinIntervalMs = 2000;
  static constexpr uint32_t kLevelBytes = 1792;

  explicit UdpSendTuner(uint32_t initialSize) : size_(initialSize) {}

  void CountSent(uint64_t bytes) { bytesSent_ += bytes; }
  // A measurement at `nowMs` (32-bit milliseconds). Answers the new, larger
  // buffer size when it should grow. `autoTune` off only takes the time.
  std::optional<uint32_t> Measure(uint32_t nowMs, bool autoTune);

  // The buffer size of a rate level.
  static uint32_t SizeForLevel(uint64_t level);

  uint32_t Size() const { return size_; }
  uint32_t SmoothedRate() const { return smoothedRate_; }
  uint32_t Level() const { return level_; }

 private:
  uint32_t lastMeasurement_ = 0;
  bool measured_ = false;
  uint32_t size_;
  uint32_t level_ = 0;
  uint32_t smoothedRate_ = 0;
  uint64_t bytesSent_ = 0;
};

}  // namespace bh
