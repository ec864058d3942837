#pragma once
// A meter of a level that holds until it is set again (live bytes, open
// files, a connection's window): each whole second that passes records the
// level that held during it. Same series as TrafficMeter; a second whose
// level is 0 is left out of its point's average.
//
// Plain class, one thread at a time. This holds what the usage meters use;
// the readers come with the reliable UDP transport's statistics.
#include <cstdint>
#include <vector>

#include "core/meter/TrafficSeries.h"

namespace bh {

class LevelMeter {
 public:
  // One series of one second per point keeping `capacity` points; not
  // started, no second remembered.
  explicit LevelMeter(uint32_t capacity = 8);

  // Records the seconds from the remembered second up to the one containing
  // `now` at the current level; the first call only remembers.
  void Advance(uint32_t now);
  // Raises every series' capacity.
  void Reserve(uint32_t points);
  // Back to the state after construction: not started (start time two
  // seconds after `now`), no remembered second, no points.
  void Reset(uint32_t now);

  uint32_t ScaleFactor() const noexcept { return scaleFactor_; }
  bool IsStarted() const noexcept { return started_; }
  uint32_t StartTime() const noexcept { return startTime_; }
  // Marks the meter started; its readings begin two seconds after `now`.
  void Start(uint32_t now);
  uint64_t Level() const noexcept { return level_; }
  void SetLevel(uint64_t level) noexcept { level_ = level; }
  const std::vector<TrafficSeries>& Series() const noexcept { return series_; }

 private:
  std::vector<TrafficSeries> series_;
  uint32_t scaleFactor_ = 1;
  bool started_ = false;
  uint32_t startTime_ = 0;
  uint64_t level_ = 0;
  uint32_t second_ = 0;
  bool hasSecond_ = false;
};

}  // namespace bh
