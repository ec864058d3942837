// The readers and the saved form of TrafficMeter.
#include <algorithm>

#include "core/meter/TrafficMeter.h"

namespace bh {
namespace {

// Readings start this long after the first amount and after a restore.
constexpr uint32_t kReadingWarmupMs = 2000;
// A saved series larger than this, or one of a coarser factor, is no
// series this meter wrote.
constexpr uint32_t kMaxSavedFactor = 0x20000;
constexpr size_t kMaxSavedPoints = 32767;

uint32_t SavedU32(const ValueList& list, size_t i) { return uint32_t(list[i].ToUInt64Or(0)); }

}  // namespace

uint32_t TrafficMeter::AvailableSeconds(uint32_t now) const noexcept {
  const uint32_t sinceWarmup = now - warmupEnd_;
  // Within 4000 ms before the end of the warm-up (modulo 2^32): nothing yet.
  if (sinceWarmup >= 0xFFFFFFFFu - 3999u) return 0;
  return sinceWarmup / 1000;
}

uint64_t TrafficMeter::GetRate(uint32_t seconds) {
  const uint32_t now = MeterNow();
  Advance(now);
  if (series_.empty() || series_[0].Size() == 0) return 0;
  const TrafficSeries& finest = series_[0];
  const uint32_t count = std::min({seconds, finest.Size(), AvailableSeconds(now)});
  if (count == 0) return 0;
  uint64_t weighted = 0;
  uint64_t weights = 0;
  for (uint32_t k = 0; k < count; ++k) {
    const uint64_t weight = k == 0 ? count : std::min<uint64_t>(count, 4ull * (count - k + 1));
    weighted += weight * finest.At(k);
    weights += weight;
  }
  return weighted / weights;
}

namespace {

struct WindowScan {
  uint32_t length = 0;  // points walked
  uint32_t fade = 0;    // the oldest `fade` positions count less
};

}  // namespace

static WindowScan ScanOfMeterWindow(uint32_t n, uint32_t available, uint32_t recent, uint32_t fade) {
  uint64_t span = 0;
  uint32_t zone = 0;
  if (n < recent) {
    span = recent;
  } else if (uint64_t(n) >= uint64_t(recent) + fade) {
    span = uint64_t(recent) + fade;
    zone = fade;
  } else {
    span = n;
    zone = n - recent;
  }
  return WindowScan{uint32_t(std::min<uint64_t>(span, available)), zone};
}

uint64_t TrafficMeter::WindowMax(uint32_t recent, uint32_t fade, uint32_t window) {
  const uint32_t now = MeterNow();
  Advance(now);
  if (series_.empty() || series_[0].Size() == 0) return 0;
  window = std::max<uint32_t>(window, 1);
  const TrafficSeries& finest = series_[0];
  const uint32_t n = finest.Size();
  const WindowScan scan = ScanOfMeterWindow(n, std::min(n, AvailableSeconds(now)), recent, fade);
  if (scan.length == 0) return 0;
  uint64_t sum = 0;
  uint64_t best = 0;
  for (uint32_t i = 0; i < scan.length; ++i) {
    sum += finest.At(i);
    if (i >= window) sum -= finest.At(i - window);
    if (i + 1 < window) continue;
    const uint32_t r = scan.length - i;
    const uint64_t count = r < scan.fade ? sum * r / scan.fade : sum;
    best = std::max(best, count);
  }
  return best / window;
}

uint64_t TrafficMeter::WindowMin(uint32_t recent, uint32_t fade, uint32_t window) {
  const uint32_t now = MeterNow();
  Advance(now);
  if (series_.empty() || series_[0].Size() == 0) return 0;
  window = std::max<uint32_t>(window, 1);
  const TrafficSeries& finest = series_[0];
  const uint32_t n = finest.Size();
  const WindowScan scan = ScanOfMeterWindow(n, std::min(n, AvailableSeconds(now)), recent, fade);
  if (scan.length == 0) return 0;
  uint64_t sum = 0;
  uint32_t result = 0;
  bool first = true;
  for (uint32_t i = 0; i < scan.length; ++i) {
    sum += finest.At(i);
    if (i >= window) sum -= finest.At(i - window);
    if (i + 1 < window) continue;
    const uint32_t r = scan.length - i;
    const uint32_t g = uint32_t(sum);
    if (first) {
      result = g;
      first = false;
    } else if (r < scan.fade && (scan.fade * g) / r < result) {
      // An older window, in the fade zone, replaces the newest only when
      // even its scaled-up sum is lower.
      result = g;
    }
  }
  return result / window;
}

TrafficPoints TrafficMeter::GetSeries(uint32_t now, uint32_t points, uint32_t window, uint32_t step,
                                      uint32_t resolution, uint32_t scale, uint32_t extra) {
  Advance(now);
  window = std::max<uint32_t>(window, 1);
  size_t chosen = 0;
  if (step > 1) {
    SetRange(1);
  } else {
    step = 1;
    if (resolution == 0) resolution = 1;
    SetRange(resolution);
    chosen = series_.size() - 1;
    for (size_t i = 0; i < series_.size(); ++i) {
      if (series_[i].Factor() >= resolution) {
        chosen = i;
        break;
      }
    }
    while (uint64_t(step) * resolution < series_[chosen].Factor()) step *= 2;
  }
  const uint64_t total = uint64_t(points) + uint64_t(extra) * step;
  SetCapacity(uint32_t(std::min<uint64_t>(uint64_t(window) + total / step + 1, 0xFFFFFFFFu)));
  const TrafficSeries& series = series_[chosen];
  const uint64_t multiplier = scale >= 2 ? scale : 1;
  uint64_t sum = 0;
  for (uint32_t j = 0; j < window; ++j) sum += uint64_t(series.At(j)) * multiplier;
  sum *= step;
  TrafficPoints result;
  result.values.reserve(size_t(total));
  for (uint64_t i = 0; i < total; ++i) {
    result.values.push_back(uint32_t(sum / window / step));
    const uint32_t m = uint32_t(i / step);
    sum += uint64_t(series.At(m + window)) * multiplier;
    sum -= uint64_t(series.At(m)) * multiplier;
  }
  result.closedPoints = series.ClosedPoints();
  result.step = step;
  result.openSeconds = series.OpenSeconds();
  result.factor = series.Factor();
  return result;
}

PropertyMap TrafficMeter::Save(uint32_t now, uint64_t unixNow) {
  Advance(now);
  ValueList all;
  all.reserve(series_.size() * 6);
  for (const TrafficSeries& series : series_) {
    all.emplace_back(series.Factor());
    all.emplace_back(series.OpenSeconds());
    all.emplace_back(series.ZeroSecondCount());
    all.emplace_back(uint64_t(series.OpenSum()));
    all.emplace_back(series.WritePosition());
    all.emplace_back(UInt32List(series.Points()));
  }
  PropertyMap saved;
  saved.Set(Value("b"), Value(capacity_));
  saved.Set(Value("t"), Value(std::move(all)));
  saved.Set(Value("c"), Value(uint64_t(unixNow)));
  saved.Set(Value("l"), Value(uint64_t(nextSecond_)));
  return saved;
}

void TrafficMeter::Restore(const PropertyMap& saved, uint64_t unixNow) {
  uint32_t now = MeterNow();
  baseTime_ = 0;
  ticking_ = false;
  nextSecond_ = 0;
  currentSecond_ = 0;
  active_ = false;
  series_.clear();
  topRange_ = 1;
  capacity_ = 8;
  SetRange(requestedRange_);
  SetCapacity(requestedCapacity_);
  Advance(now);

  const Value& capacity = saved.Get(Value("b"));
  // Capped: a capacity beyond any saved series' size could only come from a
  // damaged file and would make the next idle stretch fill gigabytes.
  if (capacity.IsInteger()) SetCapacity(std::min<uint32_t>(uint32_t(capacity.ToUInt64Or(0)), kMaxSavedPoints));

  uint64_t gap = 0;
  const Value& clock = saved.Get(Value("c"));
  if (clock.IsInteger()) {
    const bool isSigned = clock.Type() == ValueType::Int32 || clock.Type() == ValueType::Int64;
    const int64_t signedTime = clock.ToInt64Or(0);
    const uint64_t time = clock.ToUInt64Or(0);
    const bool positive = isSigned ? signedTime > 0 : time > 0;
    if (positive && time < unixNow) gap = unixNow - time;
  }

  const ValueList& groups = saved.Get(Value("t")).GetList();
  for (size_t at = 0; at + 6 <= groups.size(); at += 6) {
    const uint32_t factor = SavedU32(groups, at);
    const uint32_t openSeconds = SavedU32(groups, at + 1);
    const uint32_t zeroSeconds = SavedU32(groups, at + 2);
    const uint64_t openSum = groups[at + 3].ToUInt64Or(0);
    const uint32_t writePosition = SavedU32(groups, at + 4);
    const UInt32List& points = groups[at + 5].GetUInt32List();
    if (factor > kMaxSavedFactor || points.size() > kMaxSavedPoints || openSeconds >= factor ||
        openSeconds < zeroSeconds || (writePosition >= points.size() && writePosition != 0)) {
      continue;
    }
    SetRange(factor);
    SetCapacity(uint32_t(points.size()));
    auto series = std::find_if(series_.begin(), series_.end(),
                               [factor](const TrafficSeries& s) { return s.Factor() == factor; });
    if (series == series_.end()) continue;
    series->RestoreState(openSeconds, zeroSeconds, openSum, writePosition, points);
    if (gap != 0) series->Push(gap, 0);
  }
  now = MeterNow();
  active_ = false;
  warmupEnd_ = now + kReadingWarmupMs;
}

}  // namespace bh
