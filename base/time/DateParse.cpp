#include "base/time/DateParse.h"

#include <string_view>

#include "base/text/NumberText.h"
#include "base/text/TextCutting.h"

namespace bh {

namespace {

uint32_t Number(TextSpan field) { return ParseUInt(field.begin(), field.end()); }

int32_t ZoneOffset(TextSpan zone) {
  struct Named {
    const char* name;
    int32_t hours;
  };
  static constexpr Named kNamed[] = {{"ut", 0},   {"gmt", 0},  {"z", 0},    {"est", -5}, {"edt", -4},
                                     {"cst", -6}, {"cdt", -5}, {"mst", -7}, {"mdt", -6}, {"pst", -8},
                                     {"pdt", -7}};
  for (const Named& n : kNamed)
    if (EqualsNoCase(zone, n.name)) return n.hours * 3600;
  if (zone.size() == 1) {
    // Military letters: A-I are -1..-9 h, K-M -10..-12 h, N-Y +1..+12 h; J is none.
    const char c = static_cast<char>(zone[0] | 0x20);
    if (c >= 'a' && c <= 'i') return -(c - 'a' + 1) * 3600;
    if (c >= 'k' && c <= 'm') return -(c - 'k' + 10) * 3600;
    if (c >= 'n' && c <= 'y') return (c - 'n' + 1) * 3600;
    return 0;
  }
  if (zone.size() >= 5 && (zone[0] == '+' || zone[0] == '-')) {
    const int32_t hours = static_cast<int32_t>(ParseUInt(zone.begin() + 1, zone.begin() + 3));
    const int32_t minutes = static_cast<int32_t>(ParseUInt(zone.begin() + 3, zone.begin() + 5));
    const int32_t offset = hours * 3600 + minutes * 60;
    return zone[0] == '-' ? -offset : offset;
  }
  return 0;
}

}  // namespace

int64_t UnixTimeFromUtcFields(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                              int32_t second) {
  static constexpr int32_t kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  int64_t y = int64_t(year) + 1900;
  if (month >= 12) {
    y += month / 12;
    month %= 12;
  } else if (month < 0) {
    month = 0;
  }
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  int64_t d = kDaysBefore[month] + ((leap && month >= 2) ? 1 : 0);
  if (day != 0) d += int64_t(day) - 1;
  const int64_t p = y - 1;
  const int64_t days = 365 * p + p / 4 - p / 100 + p / 400 + d - 719162;
  return days * 86400 + int64_t(hour) * 3600 + int64_t(minute) * 60 + second;
}

namespace {

constexpr const char* kDayNames[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
constexpr const char* kMonthNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                       "jul", "aug", "sep", "oct", "nov", "dec"};

bool StartsWithDayName(TextSpan s) {
  for (const char* day : kDayNames)
    if (StartsWithNoCase(s, day)) return true;
  return false;
}

// Month 0-11 when the span begins with a month name (which is then taken),
// else -1 and nothing is taken.
int32_t TakeMonth(TextSpan& s) {
  for (int32_t m = 0; m < 12; ++m) {
    if (StartsWithNoCase(s, kMonthNames[m])) {
      s.SetBegin(s.begin() + 3);
      return m;
    }
  }
  return -1;
}

int32_t YearSince1900(int32_t y) { return y >= 1900 ? y - 1900 : (y <= 79 ? y + 100 : y); }

// "08:49:37" or "08:49".
void TakeTime(TextSpan& s, int32_t& hour, int32_t& minute, int32_t& second) {
  hour = static_cast<int32_t>(Number(TakeUntilChar(s, ':')));
  s = TrimBlanks(s);
  const TextSpan minuteField = TakeUntilChar(s, ':');
  if (!minuteField.empty()) {
    minute = static_cast<int32_t>(Number(minuteField));
    second = static_cast<int32_t>(Number(TakeToken(s, ' ')));
  } else {
    minute = static_cast<int32_t>(Number(TakeUntilChar(s, ' ')));
    second = 0;
  }
}

// The obsolete forms that HTTP recipients must still accept (RFC 9110
// section 5.6.7): asctime "Sun Nov  6 08:49:37 1994" and RFC 850
// "Sunday, 06-Nov-94 08:49:37 GMT". Returns false for any other text.
bool ParseObsoleteHttpDate(TextSpan s, int64_t& result) {
  if (!StartsWithDayName(s)) return false;
  TextSpan rest(s.begin() + 3, s.end());
  if (!rest.empty() && rest[0] == ' ') {
    TextSpan afterDay = TrimBlanks(rest);
    const int32_t month = TakeMonth(afterDay);
    if (month < 0 || afterDay.empty() || afterDay[0] != ' ') return false;
    afterDay = TrimBlanks(afterDay);
    const auto day = static_cast<int32_t>(Number(TakeUntilChar(afterDay, ' ')));
    afterDay = TrimBlanks(afterDay);
    int32_t hour, minute, second;
    TakeTime(afterDay, hour, minute, second);
    afterDay = TrimBlanks(afterDay);
    const auto year = static_cast<int32_t>(Number(TakeToken(afterDay, ' ')));
    result = UnixTimeFromUtcFields(YearSince1900(year), month, day, hour, minute, second);
    return true;
  }
  // A full day name, a comma, then day-month-year joined by '-'.
  TextSpan word = TakeToken(s, ' ');
  if (word.size() < 7 || word[word.size() - 1] != ',') return false;
  s = TrimBlanks(s);
  TextSpan date = TakeToken(s, ' ');
  const auto day = static_cast<int32_t>(Number(TakeUntilChar(date, '-')));
  const int32_t month = TakeMonth(date);
  if (month < 0 || date.empty() || date[0] != '-') return false;
  date.SetBegin(date.begin() + 1);
  const auto year = static_cast<int32_t>(Number(date));
  s = TrimBlanks(s);
  int32_t hour, minute, second;
  TakeTime(s, hour, minute, second);
  s = TrimBlanks(s);
  result = UnixTimeFromUtcFields(YearSince1900(year), month, day, hour, minute, second) -
           ZoneOffset(TakeToken(s, ' '));
  return true;
}

}  // namespace

int64_t ParseHttpDate(TextSpan text) {
  TextSpan s = TrimBlanks(text);
  int64_t obsolete;
  if (ParseObsoleteHttpDate(s, obsolete)) return obsolete;

  // Mail-style: [day-name[,]] day month year hour:minute[:second] [zone].
  if (StartsWithDayName(s)) s.SetBegin(s.begin() + 3);  // only three: a full name leaves the rest
  if (!s.empty() && s[0] == ',') s.SetBegin(s.begin() + 1);
  s = TrimBlanks(s);

  const auto dayOfMonth = static_cast<int32_t>(Number(TakeUntilChar(s, ' ')));

  while (!s.empty() && IsBlank(s[0])) s.SetBegin(s.begin() + 1);
  const int32_t month = TakeMonth(s);
  s = TrimBlanks(s);

  const int32_t year = YearSince1900(static_cast<int32_t>(Number(TakeUntilChar(s, ' '))));
  s = TrimBlanks(s);

  int32_t hour, minute, second;
  TakeTime(s, hour, minute, second);
  s = TrimBlanks(s);
  const int32_t offset = ZoneOffset(TakeToken(s, ' '));
  return UnixTimeFromUtcFields(year, month, dayOfMonth, hour, minute, second) - offset;
}

int64_t ParseIsoDateTime(TextSpan text) {
  TextSpan s = TrimBlanks(text);
  const auto y = static_cast<int32_t>(Number(TakeUntilChar(s, '-')));
  const auto m = static_cast<int32_t>(Number(TakeUntilChar(s, '-')));
  const auto d = static_cast<int32_t>(Number(TakeUntilChar(s, ' ')));
  s = TrimBlanks(s);
  const auto hour = static_cast<int32_t>(Number(TakeUntilChar(s, ':')));
  const auto minute = static_cast<int32_t>(Number(TakeUntilChar(s, ':')));
  const auto second = static_cast<int32_t>(Number(TakeToken(s, ' ')));
  const int32_t year = y >= 1900 ? y - 1900 : y;
  const int32_t month = m == 0 ? 0 : m - 1;
  return UnixTimeFromUtcFields(year, month, d, hour, minute, second);
}

}  // namespace bh
