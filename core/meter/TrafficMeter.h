#pragma once
// A meter of amounts over time (bytes, requests, allocations): the amounts of
// each second are collected and handed, second by second, to series of
// several resolutions (1, 4, 16, 128, 1024, 8192... seconds per point).
// Times are the low 32 bits of MonotonicMilliseconds; differences wrap.
//
// A plain class, embedded by value in its owner; one thread at a time.
// Readers: the current rate, the busiest and quietest windows of the recent
// past, and chart series at any resolution; the saved form (a PropertyMap)
// keeps the history across restarts.
#include <cstdint>
#include <vector>

#include "core/meter/TrafficSeries.h"
#include "core/object/PropertyMap.h"

namespace bh {

// Values for a chart, newest first, in bytes per second, with what places
// them: the chosen series' closed points, values per point, open seconds
// and seconds per point.
struct TrafficPoints {
  std::vector<uint32_t> values;
  uint32_t closedPoints = 0;
  uint32_t step = 1;
  uint32_t openSeconds = 0;
  uint32_t factor = 1;
};

class TrafficMeter {
 public:
  // Series up to `range` seconds per point, `capacity` points each, every
  // amount multiplied by `multiplier`; advanced to the current second.
  explicit TrafficMeter(uint32_t capacity = 8, uint32_t range = 1, uint32_t multiplier = 1);

  // Adds `count` times the multiplier at the current time and returns the
  // part of it that goes to the next second. Until the first non-zero
  // amount the meter does not run: a zero amount changes nothing.
  uint64_t AddBytes(uint64_t count);
  // Moves the meter to the whole second that contains `now`, closing one
  // second in every series for each second passed.
  void Advance(uint32_t now);

  // The recent rate in bytes per second over at most `seconds` points of
  // the finest series, the oldest quarter weighed less; 0 for two seconds
  // after the first amount and after Restore.
  uint64_t GetRate(uint32_t seconds);
  // The least and the greatest average over `window` consecutive seconds
  // among the last `recent` seconds, and the `fade` seconds before them,
  // whose windows count less the older they are.
  uint64_t WindowMin(uint32_t recent, uint32_t fade, uint32_t window);
  uint64_t WindowMax(uint32_t recent, uint32_t fade, uint32_t window);
  // `points` (+ `extra` x step) values of the series that suits
  // `resolution` seconds per value (or of the finest, `step` values per
  // point), each the average of `window` points, times `scale` when above 1.
  // `window` of 0 counts as 1.
  TrafficPoints GetSeries(uint32_t now, uint32_t points, uint32_t window, uint32_t step, uint32_t resolution,
                          uint32_t scale, uint32_t extra);

  // The saved form: "b" the capacity, "t" six Values per series (factor,
  // open seconds, zero seconds, open sum, write position, points), "c" the
  // wall time of saving, "l" the next second's bytes.
  PropertyMap Save(uint32_t now, uint64_t unixNow);
  // Rebuilds the meter from a saved form, skipping what does not fit; the
  // time since "c" reads as silence. Never fails.
  void Restore(const PropertyMap& saved, uint64_t unixNow);

  // Grow only.
  void SetRange(uint32_t seconds);
  void SetCapacity(uint32_t points);
  void Reserve(uint32_t points) { SetCapacity(points); }

  // Back to the state after construction at time `now`: no points, nothing
  // counted, not started.
  void Reset(uint32_t now);

  uint32_t Multiplier() const noexcept { return multiplier_; }
  void SetMultiplier(uint32_t multiplier) noexcept { multiplier_ = multiplier; }
  bool IsActive() const noexcept { return active_; }
  uint32_t WarmupEnd() const noexcept { return warmupEnd_; }
  uint32_t Capacity() const noexcept { return capacity_; }
  const std::vector<TrafficSeries>& Series() const noexcept { return series_; }
  uint64_t CurrentSecondBytes() const noexcept { return currentSecond_; }
  uint64_t NextSecondBytes() const noexcept { return nextSecond_; }

 private:
  void BackFill();
  // The seconds of readings available: 0 during the warm-up.
  uint32_t AvailableSeconds(uint32_t now) const noexcept;

  uint32_t topRange_ = 1;
  uint32_t capacity_ = 8;
  std::vector<TrafficSeries> series_;
  uint32_t baseTime_ = 0;
  bool ticking_ = false;
  uint64_t nextSecond_ = 0;
  uint64_t currentSecond_ = 0;
  uint32_t requestedCapacity_ = 8;
  uint32_t requestedRange_ = 1;
  uint32_t multiplier_ = 1;
  uint32_t warmupEnd_ = 0;
  bool active_ = false;
};

// The clock of meters: the low 32 bits of MonotonicMilliseconds.
uint32_t MeterNow();

}  // namespace bh
