#include "web/render/markup/writers/ChartWriter.h"

#include <algorithm>
#include <cmath>

#include "base/numbers/DisplayStyle.h"
#include "base/text/NumberText.h"
#include "base/time/DateFormat.h"
#include "core/object/HashName.h"

namespace bh {

namespace {

constexpr double kCanvasWidth = 1100;
constexpr double kCanvasHeight = 350;
constexpr double kPlotLeft = 20;
constexpr double kPlotWidth = 1020;
constexpr double kPlotTop = 20;
constexpr double kBaseline = 325;
constexpr double kPlotHeight = 305;

std::string ChartNumber(double x) { return FormatDecimal(x, 0, 5); }

uint64_t SeriesTime(const Value& v) {
  switch (v.Type()) {
    case ValueType::UInt32: return v.AsUInt32();
    case ValueType::Int32: return static_cast<uint64_t>(static_cast<int64_t>(v.AsInt32()));
    case ValueType::UInt64: return v.AsUInt64();
    case ValueType::Int64: return static_cast<uint64_t>(v.AsInt64());
    default: return 0;
  }
}

uint32_t LowWord(const Value& v) {
  switch (v.Type()) {
    case ValueType::UInt32:
    case ValueType::Int32:
    case ValueType::UInt64:
    case ValueType::Int64: return static_cast<uint32_t>(SeriesTime(v));
    default: return 0;
  }
}

// Label spacing for a span: the nominal step and the units each local time
// field is rounded down to (0: the field is not compared).
struct AxisUnits {
  uint32_t step, minute, hour, yearDay, month;
};

AxisUnits UnitsForSpan(uint32_t span) {
  static constexpr struct {
    uint32_t below;
    AxisUnits units;
  } kRows[] = {
      {840, {60, 1, 1, 1, 0}},           {4200, {300, 5, 1, 1, 0}},       {8400, {600, 10, 1, 1, 0}},
      {12600, {900, 15, 1, 1, 0}},       {25200, {1800, 30, 1, 1, 0}},    {50400, {3600, 0, 1, 1, 0}},
      {100800, {7200, 0, 2, 1, 0}},      {151200, {10800, 0, 3, 1, 0}},   {302400, {21600, 0, 6, 1, 0}},
      {604800, {43200, 0, 12, 1, 0}},    {1209600, {86400, 0, 0, 1, 0}},  {2419200, {172800, 0, 0, 2, 0}},
      {3628800, {259200, 0, 0, 3, 0}},   {8467200, {604800, 0, 0, 7, 0}}, {16934400, {1209600, 0, 0, 14, 0}},
  };
  for (const auto& row : kRows) {
    if (span < row.below) return row.units;
  }
  return {2592000, 0, 0, 0, 1};
}

int32_t RoundDown(int32_t field, uint32_t unit) {
  if (unit == 0) return 0;
  return field - field % static_cast<int32_t>(unit);
}

struct AxisKey {
  int32_t year, month, yearDay, hour, minute;
  bool operator==(const AxisKey&) const = default;
};

AxisKey KeyOf(uint64_t t, const AxisUnits& u) {
  const CalendarTime c = BreakDownLocalTime(t);
  return {c.year, RoundDown(c.month, u.month), RoundDown(c.yearDay, u.yearDay), RoundDown(c.hour, u.hour),
          RoundDown(c.minute, u.minute)};
}

void WriteTimeAxis(std::string& out, uint64_t start, uint64_t time, uint32_t interval, uint32_t span, size_t n) {
  const AxisUnits units = UnitsForSpan(span);
  AxisKey previous{};
  // One label position per slot; the count bounds the loop whatever the
  // series claims.
  for (size_t slot = 0; slot < n; ++slot) {
    const uint64_t t = start + static_cast<uint64_t>(interval) * slot;
    if (t >= time) break;
    const AxisKey key = KeyOf(t, units);
    if (slot != 0 && !(key == previous)) {
      const double x = static_cast<double>(t - start) * kPlotWidth / span + kPlotLeft;
      const int32_t m = key.minute, h = key.hour;
      bool marked = false;
      std::string text;
      if (units.step <= 900 && m == 0) {
        marked = true;
        text = h == 0 ? FormatMonthDay(t)
                      : FormatTimeOfDay(t, Seconds::Omit, LeadingZero::Drop, Minutes::Omit, HourClock::Locale);
      } else if (units.step > 900 && units.step < 86400 && m == 0 && h == 0) {
        marked = true;
        text = FormatMonthDay(t);
      } else if (m != 0) {
        text = FormatTimeOfDay(t, Seconds::Omit, LeadingZero::Drop, Minutes::Show, HourClock::Locale);
      } else if (h == 0) {
        text = FormatMonthDay(t);
      } else {
        text = FormatTimeOfDay(t, Seconds::Omit, LeadingZero::Drop, Minutes::Omit, HourClock::Locale);
      }
      out += "<text x=\"" + ChartNumber(x + 1) + "\" width=\"30\" y=\"" + ChartNumber(345) + "\" height=\"" + ChartNumber(15) +
             "\" text-anchor=\"middle\" fill=\"" + (marked ? "yellow" : "white") + "\" font-size=\"14\">";
      out += text + "</text>\n";
      out += "\n<path style=\"fill:none;stroke:";
      out += marked ? "yellow" : "#444444";
      out += ";stroke-width:1.2;stroke-linecap:butt;stroke-linejoin:miter;stroke-opacity:1\"\nd=\"M";
      out += " " + ChartNumber(x) + "," + ChartNumber(kBaseline) + " " + ChartNumber(x) + "," + IntToString(static_cast<int32_t>(kPlotTop)) +
             "\" />\n";
    }
    previous = key;
  }
}

}  // namespace

std::string WriteSvgBarChart(const PropertyMap& series) {
  const uint64_t time = SeriesTime(series.GetById(HashName("time")));
  const uint32_t interval = LowWord(series.GetById(HashName("interval")));
  const UInt32List& samples = series.GetById(HashName("samples")).GetUInt32List();
  const size_t n = samples.size();
  const uint32_t span = static_cast<uint32_t>(interval * static_cast<uint32_t>(n));
  const uint64_t start = time - span;
  const uint32_t max = n == 0 ? 0 : *std::max_element(samples.begin(), samples.end());

  std::string out = "<svg viewBox=\"0 0 " + ChartNumber(kCanvasWidth) + " " + ChartNumber(kCanvasHeight) +
                    "\" preserveAspectRatio=\"none\">\n<g>\n";
  out += "<rect x=\"0\" width=\"" + ChartNumber(kCanvasWidth) + "\" y=\"0\" height=\"" + ChartNumber(kCanvasHeight) +
         "\" fill=\"black\" />\n";

  // Scale: from 0 to the smallest multiple of a step of 1, 2 or 5 times a
  // power of ten not below the largest sample. Without any count above 0
  // there is no scale: the chart stays empty rather than dividing by 0.
  double top = 0;
  if (max > 0) {
    double r = max / 7.0;
    int e = 0;
    while (r >= 10 && e < 32) {
      r /= 10;
      ++e;
    }
    while (r < 1 && e >= -31) {
      r *= 10;
      --e;
    }
    const int d = static_cast<int>(r);
    const double mantissa = d > 4 ? 5 : d < 2 ? 1 : 2;
    const double step = mantissa * std::pow(10.0, e);
    uint64_t kTop = static_cast<uint64_t>(max / step);
    top = static_cast<double>(kTop) * step;
    if (static_cast<int64_t>(top) < static_cast<int64_t>(max)) {
      ++kTop;
      top = static_cast<double>(kTop) * step;
    }
    double prev = kBaseline;
    uint64_t lastLabel = 0;
    for (uint64_t k = 0; k <= kTop; ++k) {
      const double v = static_cast<double>(k) * step;
      const double y = kBaseline - v * kPlotHeight / top;
      out += "<rect x=\"" + IntToString(static_cast<int32_t>(kPlotLeft)) + "\" width=\"" + ChartNumber(kPlotWidth) +
             "\" y=\"" + ChartNumber(y) + "\" height=\"" + ChartNumber(prev - y) + "\" fill=\"" + (k % 2 == 0 ? "#202020" : "black") +
             "\" />\n";
      prev = y;
      const uint64_t label = static_cast<uint64_t>(v);
      if (label != lastLabel) {
        out += "<text x=\"" + ChartNumber(1048) + "\" width=\"50\" y=\"" + ChartNumber(y + 7) + "\" height=\"" + ChartNumber(15) +
               "\" fill=\"white\" font-size=\"" + ChartNumber(14) + "\">";
        out += FormatNumberForDisplay(1, static_cast<int64_t>(label)) + "</text>\n";
        lastLabel = label;
      }
    }
  }

  if (start < time) WriteTimeAxis(out, start, time, interval, span, n);

  if (top > 0) {
    const double slot = kPlotWidth / static_cast<double>(n);
    double w = slot * 0.62;
    if (w < 5) w = std::min(slot, 5.0);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t value = samples[n - 1 - i];
      const uint32_t h = static_cast<uint32_t>(static_cast<double>(value) * kPlotHeight / top);
      const double x = kPlotLeft + static_cast<double>(i) * slot + (slot - w) / 2;
      out += "<rect x=\"" + ChartNumber(x) + "\" y=\"" + UIntToString(static_cast<uint32_t>(kBaseline) - h) + "\" width=\"" +
             ChartNumber(w) + "\" height=\"" + UIntToString(h) +
             "\" style=\"fill:rgb(65,185,189);stroke-width:1;stroke:rgb(130,155,210);\"/>";
    }
  }
  out += "\n</g></svg>\n";
  return out;
}

}  // namespace bh
