#include "net/bandwidth/BandwidthRules.h"

#include <array>

#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"
#include "base/time/DateFormat.h"

namespace bh {
namespace {

char LowerAscii(char c) noexcept { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

uint32_t IndexOfPrefix(std::string_view text, const std::string_view* names, uint32_t count) noexcept {
  if (text.size() < 3) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (LowerAscii(text[0]) == names[i][0] && LowerAscii(text[1]) == names[i][1] &&
        LowerAscii(text[2]) == names[i][2]) {
      return i + 1;
    }
  }
  return 0;
}

// The lines of the text, each ended by "\n", "\r" or "\r\n"; the last needs
// no terminator.
class RuleLines {
 public:
  explicit RuleLines(std::string_view text) : text_(text) {}
  bool Next(std::string_view& line) {
    if (at_ >= text_.size()) return false;
    size_t end = at_;
    while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r') ++end;
    line = text_.substr(at_, end - at_);
    at_ = end;
    if (at_ < text_.size()) {
      const char ending = text_[at_++];
      if (ending == '\r' && at_ < text_.size() && text_[at_] == '\n') ++at_;
    }
    return true;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// Splits at the first ':' into trimmed key and value.
std::pair<std::string_view, std::string_view> SplitRuleLine(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {TrimBlankBytes(line), {}};
  return {TrimBlankBytes(line.substr(0, colon)), TrimBlankBytes(line.substr(colon + 1))};
}

// Calls `piece(a, b, hasDash)` for every comma-separated piece, trimmed and
// split at its first '-'; true when one of them answers true.
template <class F>
bool AnyPiece(std::string_view value, F piece) {
  size_t at = 0;
  while (true) {
    const size_t comma = value.find(',', at);
    const std::string_view raw =
        TrimBlankBytes(value.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    const size_t dash = raw.find('-');
    const std::string_view a = TrimBlankBytes(raw.substr(0, dash));
    const std::string_view b = dash == std::string_view::npos ? std::string_view() : TrimBlankBytes(raw.substr(dash + 1));
    if (piece(a, b, dash != std::string_view::npos)) return true;
    if (comma == std::string_view::npos) return false;
    at = comma + 1;
  }
}

// A single value, an inclusive range, or a range that wraps (a > b).
bool InRange(uint32_t a, uint32_t b, uint32_t x) noexcept {
  if (a == x) return true;
  if (b == 0) return false;
  if (a <= b) return a <= x && x <= b;
  return x >= a || x <= b;
}

bool TimesOpen(std::string_view value, uint32_t now) {
  return AnyPiece(value, [now](std::string_view a, std::string_view b, bool) {
    uint32_t start = ParseUInt(a);
    const uint32_t end = ParseUInt(b);
    if (start == 2400) start = 0;
    if (start > 2400 || end > 2400) return false;
    if (end == 2400) return start <= now;
    if (start < end) return start <= now && now < end;
    return now >= start || now < end;
  });
}

// Days of the month by number, or weekdays by name; months by number or
// name.
bool NumberedOrNamedOpen(std::string_view value, uint32_t number, uint32_t named,
                         uint32_t (*fromName)(std::string_view) noexcept) {
  return AnyPiece(value, [&](std::string_view a, std::string_view b, bool) {
    const uint32_t first = ParseUInt(a);
    if (first != 0) return InRange(first, ParseUInt(b), number);
    const uint32_t from = fromName(a);
    if (from == 0) return false;
    return InRange(from, fromName(b), named);
  });
}

// A year of the file: two digits are years of this century; 100 to 1899
// are no years.
std::optional<uint32_t> RuleYear(uint32_t n) {
  if (n <= 99) return 2000 + n;
  if (n < 1900) return std::nullopt;
  return n;
}

bool YearsOpen(std::string_view value, uint32_t year) {
  return AnyPiece(value, [year](std::string_view a, std::string_view b, bool) {
    const std::optional<uint32_t> from = RuleYear(ParseUInt(a));
    if (!from) return false;
    std::optional<uint32_t> to = from;
    if (!b.empty()) {
      const uint32_t n = ParseUInt(b);
      if (n == 0) {
        if (b != "00") return false;
        to = 2000;
      } else {
        to = RuleYear(n);
        if (!to) return false;
      }
    }
    if (*from <= *to) return *from <= year && year <= *to;
    return year >= *from || year <= *to;
  });
}

}  // namespace

uint32_t ParseScaledNumber(std::string_view text) noexcept {
  text = TrimBlankBytes(text);
  if (text.empty()) return 0;
  uint64_t multiplier = 1;
  auto dropIf = [&text](char lower) {
    if (!text.empty() && LowerAscii(text.back()) == lower) {
      text.remove_suffix(1);
      return true;
    }
    return false;
  };
  if (dropIf('k')) multiplier = 1000;
  if (dropIf('m')) multiplier = 1'000'000;
  if (dropIf('g')) multiplier = 1'000'000'000;
  return uint32_t(uint64_t(ParseUInt(TrimBlankBytes(text))) * multiplier);
}

uint32_t WeekdayFromName(std::string_view text) noexcept {
  static constexpr std::array<std::string_view, 7> kDays = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  return IndexOfPrefix(text, kDays.data(), uint32_t(kDays.size()));
}

uint32_t MonthFromName(std::string_view text) noexcept {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  return IndexOfPrefix(text, kMonths.data(), uint32_t(kMonths.size()));
}

RulesClock RulesClockAt(uint64_t unixTime) {
  const CalendarTime t = BreakDownLocalTime(unixTime);
  RulesClock clock;
  clock.hhmm = uint32_t(t.hour * 100 + t.minute);
  clock.day = uint32_t(t.day);
  clock.weekday = uint32_t(t.weekday + 1);
  clock.month = uint32_t(t.month + 1);
  clock.year = uint32_t(t.year + 1900);
  return clock;
}

bool WindowOpen(std::string_view key, std::string_view value, const RulesClock& now) {
  if (EqualsNoCase(value, "all")) return true;
  if (EqualsNoCase(key, "times")) return TimesOpen(value, now.hhmm);
  if (EqualsNoCase(key, "days")) return NumberedOrNamedOpen(value, now.day, now.weekday, &WeekdayFromName);
  if (EqualsNoCase(key, "months")) return NumberedOrNamedOpen(value, now.month, now.month, &MonthFromName);
  if (EqualsNoCase(key, "years")) return YearsOpen(value, now.year);
  return true;
}

BandwidthRules ReadBandwidthRules(std::string_view text, const RulesClock& now) {
  BandwidthRules rules;
  // times, days, months, years
  std::array<bool, 4> open = {true, true, true, true};
  static constexpr std::array<std::string_view, 4> kWindows = {"times", "days", "months", "years"};
  RuleLines lines(text);
  std::string_view line;
  while (lines.Next(line)) {
    const auto [key, value] = SplitRuleLine(line);
    bool window = false;
    for (size_t i = 0; i < kWindows.size(); ++i) {
      if (EqualsNoCase(key, kWindows[i])) {
        open[i] = WindowOpen(key, value, now);
        window = true;
      }
    }
    if (window) continue;
    if (!(open[0] && open[1] && open[2] && open[3])) continue;
    if (EqualsNoCase(key, "group")) {
      BandwidthGroupBlock block;
      block.name = std::string(value);
      std::string_view member;
      while (lines.Next(member) && !TrimBlankBytes(member).empty()) {
        const auto [memberKey, memberValue] = SplitRuleLine(member);
        block.members.emplace_back(std::string(memberKey), std::string(memberValue));
      }
      rules.groups.push_back(std::move(block));
    } else if (EqualsNoCase(key, "in_user_limit")) {
      rules.inUserLimit = std::string(value);
    } else if (EqualsNoCase(key, "out_user_limit")) {
      rules.outUserLimit = std::string(value);
    } else if (EqualsNoCase(key, "in_limit")) {
      rules.inLimit = ParseScaledNumber(value);
    } else if (EqualsNoCase(key, "out_limit")) {
      rules.outLimit = ParseScaledNumber(value);
    }
  }
  return rules;
}

}  // namespace bh
