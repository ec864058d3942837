#include "base/time/DateFormat.h"

#include <atomic>
#include <cstdio>
#include <ctime>

#include "base/text/Utf8.h"

namespace bh {

namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::tm ToTm(const CalendarTime& c) {
  std::tm t{};
  t.tm_year = c.year;
  t.tm_mon = c.month;
  t.tm_mday = c.day;
  t.tm_hour = c.hour;
  t.tm_min = c.minute;
  t.tm_sec = c.second;
  t.tm_isdst = c.isDst;
  t.tm_wday = c.weekday;
  t.tm_yday = c.yearDay;
  return t;
}

CalendarTime FromTm(const std::tm& t) {
  return {t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_isdst, t.tm_wday, t.tm_yday};
}

enum class Zone { Local, Utc };

CalendarTime BreakDown(uint64_t time, Zone zone) {
  if (time > static_cast<uint64_t>(INT64_MAX)) return {};
  const auto t = static_cast<std::time_t>(time);
  std::tm out{};
  const std::tm* r = zone == Zone::Local ? localtime_r(&t, &out) : gmtime_r(&t, &out);
  return r ? FromTm(out) : CalendarTime{};
}

// Applies a pattern with the process locale's names and forms.
std::string Apply(const char* pattern, const CalendarTime& fields) {
  const std::tm t = ToTm(fields);
  char buf[1000];
  const size_t n = std::strftime(buf, sizeof buf, pattern, &t);
  return ReplaceInvalidUtf8(std::string_view(buf, n));
}

std::string Apply(const char* pattern, uint64_t time, Zone zone) { return Apply(pattern, BreakDown(time, zone)); }

const char* DayName(int wday) { return wday >= 0 && wday < 7 ? kDays[wday] : "???"; }
const char* MonthName(int mon) { return mon >= 0 && mon < 12 ? kMonths[mon] : "???"; }

// Seconds east of UTC at `time`, from the local and UTC records of it.
int32_t LocalOffset(uint64_t time) {
  const CalendarTime l = BreakDown(time, Zone::Local);
  const CalendarTime u = BreakDown(time, Zone::Utc);
  int32_t s = l.second + 60 * (l.minute + 60 * (l.hour - u.hour) - u.minute) - u.second;
  const int32_t d = l.day - u.day;
  if (d == 1 || d < -1) s += 86400;
  else if (d == -1 || d > 1) s -= 86400;
  return s;
}

enum class ClockStyle : int { Unknown, TwelveHour, TwentyFourHour };
std::atomic<ClockStyle> g_clockStyle{ClockStyle::Unknown};

ClockStyle GetClockStyle() {
  ClockStyle style = g_clockStyle.load(std::memory_order_acquire);
  if (style != ClockStyle::Unknown) return style;
  std::tm t{};
  t.tm_year = 75;
  t.tm_mday = 1;
  t.tm_hour = 18;
  char designator[251];
  char timeText[251];
  const size_t dn = std::strftime(designator, sizeof designator, "%p", &t);
  const size_t tn = std::strftime(timeText, sizeof timeText, "%X", &t);
  style = LocaleTimeFormIs12Hour(std::string_view(designator, dn), std::string_view(timeText, tn))
              ? ClockStyle::TwelveHour
              : ClockStyle::TwentyFourHour;
  // Threads probing at once store the same value.
  g_clockStyle.store(style, std::memory_order_release);
  return style;
}

const char* TimeOfDayPattern(Seconds seconds, Minutes minutes, HourClock clock) {
  if (clock == HourClock::Force24 || GetClockStyle() == ClockStyle::TwentyFourHour)
    return seconds == Seconds::Show ? "%H:%M:%S" : "%H:%M";
  if (minutes == Minutes::Omit) return "%I %p";
  return seconds == Seconds::Show ? "%I:%M:%S %p" : "%I:%M %p";
}

std::string TimeOfDay(const CalendarTime& fields, Seconds seconds, LeadingZero leadingZero, Minutes minutes,
                      HourClock clock) {
  std::string text = Apply(TimeOfDayPattern(seconds, minutes, clock), fields);
  if (leadingZero == LeadingZero::Drop && !text.empty() && text[0] == '0') text.erase(0, 1);
  return text;
}

}  // namespace

CalendarTime BreakDownLocalTime(uint64_t time) { return BreakDown(time, Zone::Local); }
CalendarTime BreakDownUtcTime(uint64_t time) { return BreakDown(time, Zone::Utc); }

std::string FormatLocalDate(uint64_t time) { return Apply("%x", time, Zone::Local); }
std::string FormatLocalTime(uint64_t time) { return Apply("%X", time, Zone::Local); }
std::string FormatLocalDateSlashed(uint64_t time) { return Apply("%Y/%m/%d", time, Zone::Local); }
std::string FormatMonthDay(uint64_t time) { return Apply("%m/%d", time, Zone::Local); }
std::string FormatFileTimestamp(uint64_t time) { return Apply("%Y-%m-%d-%H-%M-%S", time, Zone::Local); }
std::string FormatUtcFileTimestamp(uint64_t time) { return Apply("%Y-%m-%d-%H-%M-%S", time, Zone::Utc); }
std::string FormatUtcDate(uint64_t time) { return Apply("%Y-%m-%d", time, Zone::Utc); }
std::string FormatLocalIsoDate(uint64_t time) { return Apply("%Y-%m-%d", time, Zone::Local); }
std::string FormatLocalWeekday(uint64_t time) { return Apply("%a", time, Zone::Local); }

std::string FormatHttpDate(uint64_t time) {
  const CalendarTime c = BreakDown(time, Zone::Utc);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", DayName(c.weekday), c.day,
                MonthName(c.month), c.year + 1900, c.hour, c.minute, c.second);
  return buf;
}

std::string FormatLogTime(uint64_t time) {
  if (time == 0) return "-";
  return FormatLocalDate(time) + " " + FormatLocalTime(time);
}

std::string FormatTimeOfDay(uint64_t time, Seconds seconds, LeadingZero leadingZero, Minutes minutes,
                            HourClock clock) {
  return TimeOfDay(BreakDown(time, Zone::Local), seconds, leadingZero, minutes, clock);
}

std::string FormatLocalDateTime(uint64_t time, Seconds seconds, LeadingZero leadingZero) {
  if (time == 0) return "-";
  const CalendarTime c = BreakDown(time, Zone::Local);
  return Apply("%Y/%m/%d", c) + " " + TimeOfDay(c, seconds, leadingZero, Minutes::Show, HourClock::Locale);
}

std::string FormatTimeOfDayFields(const CalendarTime& fields, Seconds seconds, LeadingZero leadingZero) {
  return TimeOfDay(fields, seconds, leadingZero, Minutes::Show, HourClock::Locale);
}

std::string FormatDateFields(const CalendarTime& fields, WithYear withYear) {
  return Apply(withYear == WithYear::Yes ? "%Y/%m/%d" : "%m/%d", fields);
}

std::string FormatDateTimeFields(const CalendarTime& fields, Seconds seconds, LeadingZero leadingZero) {
  if (fields.year == 0) return "-";
  return Apply("%Y/%m/%d", fields) + " " + FormatTimeOfDayFields(fields, seconds, leadingZero);
}

std::string FormatRfc822Date(uint64_t time) {
  const CalendarTime c = BreakDown(time, Zone::Local);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d ", DayName(c.weekday), c.day,
                MonthName(c.month), c.year + 1900, c.hour, c.minute, c.second);
  return buf + FormatZoneOffset(LocalOffset(time));
}

std::string FormatAccessLogTime(uint64_t time) {
  const CalendarTime c = BreakDown(time, Zone::Local);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d/%s/%04d:%02d:%02d:%02d ", c.day, MonthName(c.month), c.year + 1900,
                c.hour, c.minute, c.second);
  return buf + FormatZoneOffset(LocalOffset(time));
}

std::string FormatUtcAccessLogTime(uint64_t time) {
  const CalendarTime c = BreakDown(time, Zone::Utc);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d/%s/%04d:%02d:%02d:%02d +0000", c.day, MonthName(c.month),
                c.year + 1900, c.hour, c.minute, c.second);
  return buf;
}

std::string FormatZoneOffset(int32_t s) {
  int32_t m = s / 60;
  if (m < -2800 || m > 2800) m = 0, s = 0;
  const bool negative = m < 0;
  const int32_t hours = negative ? -(s / 3600) : m / 60;
  const int32_t minutes = negative ? (-m) % 60 : m % 60;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%02d%02d", negative ? '-' : '+', static_cast<int>(hours),
                static_cast<int>(minutes));
  return buf;
}

int64_t LocalTimeFromFields(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                            int32_t second, int32_t weekday, int32_t yearDay) {
  std::tm t{};
  t.tm_year = year;
  t.tm_mon = month;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_wday = weekday;
  t.tm_yday = yearDay;
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t));
}

int64_t LocalDayKey(uint64_t time) {
  const CalendarTime c = BreakDown(time, Zone::Local);
  return int64_t(c.year) * 500 + c.month * 40 + c.day;
}

bool IsSameLocalDay(uint64_t a, uint64_t b) {
  const CalendarTime x = BreakDown(a, Zone::Local);
  const CalendarTime y = BreakDown(b, Zone::Local);
  return x.year == y.year && x.month == y.month && x.day == y.day;
}

bool Is24HourClock() { return GetClockStyle() == ClockStyle::TwentyFourHour; }

void SetClockStyleForTesting(bool twelveHour) {
  g_clockStyle = twelveHour ? ClockStyle::TwelveHour : ClockStyle::TwentyFourHour;
}

void ResetClockStyleForTesting() { g_clockStyle = ClockStyle::Unknown; }

bool LocaleTimeFormIs12Hour(std::string_view designator, std::string_view timeText) {
  return !designator.empty() && timeText.find(designator) != std::string_view::npos;
}

}  // namespace bh
