#include "base/numbers/FixedDecimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "base/text/NumberText.h"

namespace bh {

namespace {

std::vector<uint64_t> DecimalLadder() {
  std::vector<uint64_t> steps = {1, 2, 5, 10, 20, 25, 50, 100, 200, 250, 500};
  uint64_t p = 1000;
  for (int k = 3; k <= 18; ++k, p *= 10) {
    steps.push_back(p);
    steps.push_back(2 * p);
    steps.push_back(5 * p);
  }
  steps.push_back(p);  // 10^19
  return steps;
}

std::vector<uint64_t> BinaryLadder(unsigned unit) {
  std::vector<uint64_t> steps;
  const uint64_t one = uint64_t(1) << (10 * unit);
  for (uint64_t v = 1; v <= 2 * one; v <<= 1) steps.push_back(v);
  // 5, 10 and 20 times the unit times 10^k, while below 2^64.
  for (unsigned __int128 decade = one;; decade *= 10) {
    bool any = false;
    for (unsigned factor : {5u, 10u, 20u}) {
      const unsigned __int128 v = decade * factor;
      if (v >> 64) continue;
      steps.push_back(static_cast<uint64_t>(v));
      any = true;
    }
    if (!any) break;
  }
  return steps;
}

}  // namespace

const std::vector<uint64_t>& ScaleSteps(const DisplayStyle& style) {
  static const std::vector<uint64_t> decimal = DecimalLadder();
  static const std::vector<uint64_t> binary[4] = {BinaryLadder(1), BinaryLadder(2), BinaryLadder(3),
                                                  BinaryLadder(4)};
  if (style.decimalUnits || style.maxUnit == 0) return decimal;
  return binary[std::min<uint32_t>(style.maxUnit, 4) - 1];
}

namespace {

void InsertGroups(std::string& text, char decimalChar, char separator) {
  size_t start = (!text.empty() && text[0] == '-') ? 1 : 0;
  size_t end = text.find(decimalChar, 1);
  if (end == std::string::npos) end = text.size();
  if (end <= start) return;
  std::string grouped;
  grouped.reserve(text.size() + (end - start) / 3);
  grouped.append(text, 0, start);
  for (size_t i = start; i < end; ++i) {
    grouped.push_back(text[i]);
    const size_t remaining = end - i - 1;
    if (remaining && remaining % 3 == 0) grouped.push_back(separator);
  }
  grouped.append(text, end, std::string::npos);
  text.swap(grouped);
}

}  // namespace

std::string FormatFixedDecimal(uint32_t index, double value, unsigned places, Grouping group) {
  if (index >= kDisplayStyleCount) return std::string();
  const DisplayStyle style = GetNumberStyle(index);
  const char decimalChar = style.decimalChar ? style.decimalChar : '.';
  std::string text;
  if (!std::isfinite(value)) {
    text = std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
  } else if (places == 0) {
    const double t = std::trunc(value);
    const int64_t v = t >= 9.2233720368547758e18 ? INT64_MAX : t <= -9.2233720368547758e18 ? INT64_MIN
                                                                                          : static_cast<int64_t>(t);
    text = Int64ToString(v);
  } else {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed,
                                 static_cast<int>(std::min(places, 8u)));
    if (r.ec != std::errc()) return std::string();
    text.assign(buf, r.ptr);
    if (decimalChar != '.') std::replace(text.begin(), text.end(), '.', decimalChar);
  }
  if (group == Grouping::On && style.thousandsSeparator && !text.empty() && text[0] != decimalChar)
    InsertGroups(text, decimalChar, style.thousandsSeparator);
  return text;
}

std::string FormatRatio(uint32_t index, uint64_t numerator, uint64_t denominator, unsigned places,
                        uint32_t limit) {
  if (index >= kDisplayStyleCount) return std::string();
  if (denominator == 0) {
    if (numerator == 0) return "-";
    return "> " + FormatFixedDecimal(index, limit, 0, Grouping::On);
  }
  const long double q = static_cast<long double>(numerator) / static_cast<long double>(denominator);
  if (q > static_cast<long double>(limit)) return "> " + FormatFixedDecimal(index, limit, 0, Grouping::On);
  const unsigned digits = std::clamp(places, 1u, 7u);
  // Literals, so that a ratio equal to the step (1/1000 against 0.001) is
  // not taken as below it.
  static constexpr long double kSteps[] = {0.1L, 0.01L, 0.001L, 0.0001L, 0.00001L, 0.000001L, 0.0000001L};
  const long double step = kSteps[digits - 1];
  if (q < step) {
    const bool comma = GetNumberStyle(index).decimalChar == ',';
    std::string text = comma ? "< 0," : "< 0.";
    text.append(digits - 1, '0');
    text.push_back('1');
    return text;
  }
  return FormatFixedDecimal(index, static_cast<double>(q), places, Grouping::On);
}

uint64_t RoundUpToScaleStep(uint64_t value, const DisplayStyle& style) {
  const std::vector<uint64_t>& steps = ScaleSteps(style);
  const auto it = std::lower_bound(steps.begin(), steps.end(), value);
  return it == steps.end() ? value : *it;
}

uint64_t NumberDisplayScale(uint64_t value, uint32_t index) {
  return RoundUpToScaleStep(value, GetNumberStyle(index > 9 ? 0 : index));
}

uint64_t ByteDisplayScale(uint64_t value, uint32_t index) {
  return RoundUpToScaleStep(value, GetByteStyle(index > 9 ? 0 : index));
}

long double ParseDisplayNumber(uint32_t index, std::string_view text) {
  if (index >= kDisplayStyleCount) return 0;
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  const char mark = GetNumberStyle(index).decimalChar == ',' ? ',' : '.';
  return ParseDecimal(text, mark);
}

}  // namespace bh
