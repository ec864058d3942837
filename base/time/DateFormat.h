#pragma once
// Times as text: HTTP dates, feed dates with a numeric zone, access-log
// stamps, file-name stamps, and local dates and times in the forms of the
// process locale (including its 12- or 24-hour clock). A time is a count of
// seconds since 1970-01-01 00:00:00 UTC. The protocol forms use the English
// day and month names under any locale.
#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

// Broken-down calendar time with the C library's conventions.
struct CalendarTime {
  int32_t year = 0;     // since 1900
  int32_t month = 0;    // 0-11
  int32_t day = 0;      // 1-31
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t isDst = 0;    // positive, 0, or negative for unknown
  int32_t weekday = 0;  // 0 = Sunday
  int32_t yearDay = 0;  // 0-365

  friend bool operator==(const CalendarTime&, const CalendarTime&) = default;
};

enum class Seconds { Omit, Show };
enum class LeadingZero { Drop, Keep };
enum class Minutes { Omit, Show };
enum class HourClock { Locale, Force24 };

// When a conversion rejects a time, the all-zero record is used instead.
CalendarTime BreakDownLocalTime(uint64_t time);
CalendarTime BreakDownUtcTime(uint64_t time);

std::string FormatLocalDate(uint64_t time);          // the locale's date form
std::string FormatLocalTime(uint64_t time);          // the locale's time form
std::string FormatLocalDateSlashed(uint64_t time);   // 2024/05/01
std::string FormatMonthDay(uint64_t time);           // 05/01
std::string FormatFileTimestamp(uint64_t time);      // 2024-05-01-13-45-00, local
std::string FormatUtcFileTimestamp(uint64_t time);   // the same in UTC
std::string FormatUtcDate(uint64_t time);            // 2024-05-01, UTC
std::string FormatLocalIsoDate(uint64_t time);       // 2024-05-01, local
std::string FormatLocalWeekday(uint64_t time);       // the locale's short day name
std::string FormatHttpDate(uint64_t time);           // Tue, 03 Jul 2001 06:00:00 GMT

// "-" for time 0; otherwise the locale's date, a blank and its time.
std::string FormatLogTime(uint64_t time);

std::string FormatTimeOfDay(uint64_t time, Seconds seconds, LeadingZero leadingZero, Minutes minutes,
                            HourClock clock);
// "-" for time 0; otherwise local "%Y/%m/%d" and the time of day.
std::string FormatLocalDateTime(uint64_t time, Seconds seconds, LeadingZero leadingZero);
std::string FormatTimeOfDayFields(const CalendarTime& fields, Seconds seconds, LeadingZero leadingZero);
enum class WithYear { No, Yes };
std::string FormatDateFields(const CalendarTime& fields, WithYear withYear);
// "-" when the record's year field is 0.
std::string FormatDateTimeFields(const CalendarTime& fields, Seconds seconds, LeadingZero leadingZero);

// Local time with the local zone's offset: "Sun, 06 Nov 1994 08:49:37 +0100".
std::string FormatRfc822Date(uint64_t time);
// "06/Nov/1994:08:49:37 +0100" (local) and "... +0000" (UTC).
std::string FormatAccessLogTime(uint64_t time);
std::string FormatUtcAccessLogTime(uint64_t time);

// "+hhmm" or "-hhmm"; offsets beyond 2800 minutes read as 0.
std::string FormatZoneOffset(int32_t secondsEastOfUtc);

// Local fields to Unix seconds (daylight saving unknown); -1 when rejected.
int64_t LocalTimeFromFields(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                            int32_t second, int32_t weekday, int32_t yearDay);

// Equal for two times exactly when they fall on the same local day.
int64_t LocalDayKey(uint64_t time);
bool IsSameLocalDay(uint64_t a, uint64_t b);

// Whether the locale's time form uses the 24-hour clock (probed once).
bool Is24HourClock();
// Test seam: fixes the clock style (12-hour when true), or forgets it so
// that the next use probes the locale again.
void SetClockStyleForTesting(bool twelveHour);
void ResetClockStyleForTesting();

// The probe's decision: 12-hour when the AM/PM designator is not empty and
// appears in the locale's time form of an evening time.
bool LocaleTimeFormIs12Hour(std::string_view designator, std::string_view timeText);

}  // namespace bh
