#include "base/time/Duration.h"

#include "base/text/NumberText.h"
#include "core/time/Clock.h"

namespace bh {

namespace {

struct Parts {
  uint64_t units[4];  // days, hours, minutes, seconds
};

Parts Split(uint64_t d) { return {{d / 86400, (d % 86400) / 3600, (d % 3600) / 60, d % 60}}; }

bool OverLimit(uint64_t d, uint64_t limit) { return limit != 0 && d >= limit; }

std::string Padded(uint64_t v, size_t width) {
  std::string s = UInt64ToString(v);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

constexpr const char* kSingular[] = {" day", " hour", " minute", " second"};
constexpr const char* kPlural[] = {" days", " hours", " minutes", " seconds"};
constexpr char kLetters[] = {'d', 'h', 'm', 's'};

enum class Form { Words, Compact };

void AppendUnit(std::string& out, Form form, size_t unit, uint64_t value) {
  if (!out.empty()) out.push_back(' ');
  out += UInt64ToString(value);
  if (form == Form::Compact) out.push_back(kLetters[unit]);
  else out += value == 1 ? kSingular[unit] : kPlural[unit];
}

// Units [first, last] of the split duration.
std::string Units(const Parts& p, Form form, size_t first, size_t last) {
  std::string out;
  for (size_t u = first; u <= last; ++u) AppendUnit(out, form, u, p.units[u]);
  return out;
}

size_t FirstNonZero(const Parts& p) {
  size_t u = 0;
  while (u < 4 && p.units[u] == 0) ++u;
  return u;
}

std::string Distance(uint64_t s) {
  struct Step {
    uint64_t below;
    uint64_t divisor;
    const char* unit;
  };
  static constexpr Step kSteps[] = {
      {60, 1, " seconds"},         {3600, 60, " minutes"},      {86400, 3600, " hours"},
      {604800, 86400, " days"},    {2678400, 604800, " weeks"}, {31536000, 2592000, " months"},
      {UINT64_MAX, 31536000, " years"},
  };
  for (const Step& step : kSteps) {
    if (s < step.below || step.below == UINT64_MAX) {
      const uint64_t n = s / step.divisor;
      std::string text = UInt64ToString(n) + step.unit;
      if (n == 1) text.pop_back();  // "1 minutes" -> "1 minute"
      return text;
    }
  }
  return std::string();
}

}  // namespace

std::string FormatDuration(uint64_t d, uint64_t limit) {
  if (OverLimit(d, limit)) return "?:??";
  const Parts p = Split(d);
  const auto& u = p.units;
  if (u[0] > 0) return UInt64ToString(u[0]) + "d " + Padded(u[1], 2) + ":" + Padded(u[2], 2) + ":" + Padded(u[3], 2);
  if (u[1] > 0) return UInt64ToString(u[1]) + ":" + Padded(u[2], 2) + ":" + Padded(u[3], 2);
  return UInt64ToString(u[2]) + ":" + Padded(u[3], 2);
}

std::string FormatDurationWords(uint64_t d, uint64_t limit) {
  if (OverLimit(d, limit)) return "-";
  const Parts p = Split(d);
  const size_t first = FirstNonZero(p);
  return first == 4 ? std::string() : Units(p, Form::Words, first, 3);
}

std::string FormatDurationCompact(uint64_t d, uint64_t limit) {
  if (OverLimit(d, limit)) return std::string();
  const Parts p = Split(d);
  const size_t first = FirstNonZero(p);
  return first == 4 ? std::string() : Units(p, Form::Compact, first, 3);
}

std::string FormatDurationWordsTrimmed(uint64_t d, uint64_t limit) {
  if (OverLimit(d, limit)) return "-";
  const Parts p = Split(d);
  const size_t first = FirstNonZero(p);
  if (first == 4) return std::string();
  size_t last = 3;
  while (p.units[last] == 0) --last;
  return Units(p, Form::Words, first, last);
}

std::string FormatDurationCompactRun(uint64_t d, uint64_t limit) {
  if (OverLimit(d, limit)) return std::string();
  const Parts p = Split(d);
  const size_t first = FirstNonZero(p);
  if (first == 4) return std::string();
  size_t last = first;
  while (last + 1 < 4 && p.units[last + 1] != 0) ++last;
  return Units(p, Form::Compact, first, last);
}

std::string FormatDurationTwoUnits(uint64_t d, uint64_t limit) {
  if (OverLimit(d, limit)) return std::string();
  const Parts p = Split(d);
  const auto& u = p.units;
  std::string out;
  auto pair = [&](size_t major) {
    AppendUnit(out, Form::Compact, major, u[major]);
    if (u[major + 1] != 0) AppendUnit(out, Form::Compact, major + 1, u[major + 1]);
  };
  if (u[0] >= 2) AppendUnit(out, Form::Compact, 0, u[0]);
  else if (u[0] == 1) pair(0);
  else if (u[1] >= 2) AppendUnit(out, Form::Compact, 1, u[1]);
  else if (u[1] == 1) pair(1);
  else if (u[2] >= 10) AppendUnit(out, Form::Compact, 2, u[2]);
  else if (u[2] >= 1) pair(2);
  else AppendUnit(out, Form::Compact, 3, u[3]);
  return out;
}

std::string FormatElapsedSince(uint64_t time, uint64_t now) {
  const bool future = time > now;
  const uint64_t s = future ? time - now : now - time;
  if (s == 0) return "now";
  std::string text = Distance(s);
  if (future) text.insert(text.begin(), '-');
  return text;
}

std::string FormatTimeAgo(uint64_t time, uint64_t now) {
  const bool future = time > now;
  const uint64_t s = future ? time - now : now - time;
  if (s == 0) return "now";
  return Distance(s) + (future ? " from now" : " ago");
}

std::string FormatElapsedSince(uint64_t time) { return FormatElapsedSince(time, UnixTimeNow()); }
std::string FormatTimeAgo(uint64_t time) { return FormatTimeAgo(time, UnixTimeNow()); }

}  // namespace bh
