#include "base/time/DateFormat.h"

#include <gtest/gtest.h>

#include "base/time/DateParse.h"
#include "tests/base/time/ZoneFixture.h"

namespace bh {
namespace {

constexpr uint64_t k2001July3 = 994140000;  // 2001-07-03 06:00:00 UTC

class DateFormatTest : public ZoneTest {
 protected:
  ~DateFormatTest() override { ResetClockStyleForTesting(); }
};

TEST_F(DateFormatTest, HttpDate) {
  EXPECT_EQ(FormatHttpDate(k2001July3), "Tue, 03 Jul 2001 06:00:00 GMT");
  EXPECT_EQ(FormatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(FormatHttpDate(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
  EXPECT_EQ(FormatHttpDate(4294967295u), "Sun, 07 Feb 2106 06:28:15 GMT");
}

TEST_F(DateFormatTest, HttpDateRoundTrips) {
  for (uint64_t t : {0ull, 784111777ull, 951782400ull, 994140000ull, 1709245800ull, 2147483647ull,
                     2147483648ull, 4102444800ull, 4294967295ull}) {
    const std::string text = FormatHttpDate(t);
    EXPECT_EQ(ParseHttpDate(TextSpan(text)), static_cast<int64_t>(t)) << text;
  }
}

TEST_F(DateFormatTest, UtcForms) {
  EXPECT_EQ(FormatUtcDate(k2001July3), "2001-07-03");
  EXPECT_EQ(FormatUtcFileTimestamp(k2001July3 + 65), "2001-07-03-06-01-05");
  EXPECT_EQ(FormatUtcAccessLogTime(k2001July3), "03/Jul/2001:06:00:00 +0000");
  const CalendarTime c = BreakDownUtcTime(k2001July3);
  EXPECT_EQ(c, (CalendarTime{101, 6, 3, 6, 0, 0, 0, 2, 183}));
  // A time that the conversion rejects gives the all-zero record.
  EXPECT_EQ(BreakDownUtcTime(UINT64_MAX), CalendarTime{});
  EXPECT_EQ(FormatUtcDate(UINT64_MAX), "1900-01-00");
}

TEST_F(DateFormatTest, ZoneOffsets) {
  struct Case {
    int32_t seconds;
    const char* text;
  } cases[] = {
      {0, "+0000"},          {19800, "+0530"}, {-28800, "-0800"}, {-90, "-0001"},
      {-59, "+0000"},        {2801 * 60, "+0000"}, {2800 * 60, "+4640"}, {-2801 * 60, "+0000"},
      {-(5 * 3600 + 1800), "-0530"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatZoneOffset(c.seconds), c.text) << c.seconds;
}

TEST_F(DateFormatTest, LocalFormsWithZone) {
  UseZone("XXX-2");  // two hours east of UTC, no daylight saving
  // 2024-02-29 22:30 UTC is 2024-03-01 00:30 local: the days differ across a
  // month's end and the offset is still positive.
  EXPECT_EQ(FormatRfc822Date(1709245800), "Fri, 01 Mar 2024 00:30:00 +0200");
  EXPECT_EQ(FormatAccessLogTime(1709245800), "01/Mar/2024:00:30:00 +0200");
  EXPECT_EQ(FormatLocalIsoDate(1709245800), "2024-03-01");
  EXPECT_EQ(FormatLocalDateSlashed(1709245800), "2024/03/01");
  EXPECT_EQ(FormatMonthDay(1709245800), "03/01");
  EXPECT_EQ(FormatFileTimestamp(1709245800), "2024-03-01-00-30-00");

  UseZone("YYY8");  // eight hours west
  EXPECT_EQ(FormatRfc822Date(k2001July3), "Mon, 02 Jul 2001 22:00:00 -0800");
  UseZone("ZZZ-5:30");
  EXPECT_EQ(FormatAccessLogTime(k2001July3), "03/Jul/2001:11:30:00 +0530");
}

TEST_F(DateFormatTest, LocalDays) {
  UseZone("XXX-2");
  const uint64_t localMidnight = 1709244000;  // 2024-03-01 00:00 local
  EXPECT_FALSE(IsSameLocalDay(localMidnight - 1, localMidnight));
  EXPECT_TRUE(IsSameLocalDay(localMidnight, localMidnight + 86399));
  EXPECT_NE(LocalDayKey(localMidnight - 1), LocalDayKey(localMidnight));
  EXPECT_EQ(LocalDayKey(localMidnight), 124 * 500 + 2 * 40 + 1);
  EXPECT_EQ(LocalTimeFromFields(124, 2, 1, 0, 0, 0, 0, 0), static_cast<int64_t>(localMidnight));
  EXPECT_EQ(BreakDownLocalTime(localMidnight).hour, 0);
}

TEST_F(DateFormatTest, TimeOfDay) {
  UseZone("UTC0");
  const uint64_t evening = k2001July3 + 12 * 3600 + 5 * 60 + 9;  // 18:05:09
  SetClockStyleForTesting(true);
  EXPECT_FALSE(Is24HourClock());
  EXPECT_EQ(FormatTimeOfDay(evening, Seconds::Show, LeadingZero::Drop, Minutes::Show, HourClock::Locale),
            "6:05:09 PM");
  EXPECT_EQ(FormatTimeOfDay(evening, Seconds::Show, LeadingZero::Drop, Minutes::Omit, HourClock::Locale), "6 PM");
  EXPECT_EQ(FormatTimeOfDay(evening, Seconds::Omit, LeadingZero::Keep, Minutes::Show, HourClock::Locale),
            "06:05 PM");
  EXPECT_EQ(FormatTimeOfDay(evening, Seconds::Show, LeadingZero::Drop, Minutes::Show, HourClock::Force24),
            "18:05:09");
  SetClockStyleForTesting(false);
  EXPECT_EQ(FormatTimeOfDay(k2001July3 + 185, Seconds::Omit, LeadingZero::Drop, Minutes::Show, HourClock::Locale),
            "6:03");
  EXPECT_EQ(FormatLocalDateTime(k2001July3, Seconds::Show, LeadingZero::Drop), "2001/07/03 6:00:00");
  EXPECT_EQ(FormatLocalDateTime(0, Seconds::Show, LeadingZero::Drop), "-");
  EXPECT_EQ(FormatLogTime(0), "-");
  EXPECT_EQ(FormatLogTime(k2001July3), FormatLocalDate(k2001July3) + " " + FormatLocalTime(k2001July3));

  const CalendarTime fields{101, 6, 3, 9, 5, 0, 0, 2, 183};
  EXPECT_EQ(FormatTimeOfDayFields(fields, Seconds::Omit, LeadingZero::Drop), "9:05");
  EXPECT_EQ(FormatDateFields(fields, WithYear::Yes), "2001/07/03");
  EXPECT_EQ(FormatDateFields(fields, WithYear::No), "07/03");
  EXPECT_EQ(FormatDateTimeFields(fields, Seconds::Show, LeadingZero::Keep), "2001/07/03 09:05:00");
  EXPECT_EQ(FormatDateTimeFields(CalendarTime{}, Seconds::Show, LeadingZero::Keep), "-");
}

TEST(ClockStyleProbe, Decision) {
  EXPECT_TRUE(LocaleTimeFormIs12Hour("PM", "06:00:00 PM"));
  EXPECT_FALSE(LocaleTimeFormIs12Hour("PM", "18:00:00"));
  EXPECT_FALSE(LocaleTimeFormIs12Hour("", "18:00:00"));
}

}  // namespace
}  // namespace bh
