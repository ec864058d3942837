#include "base/time/DateParse.h"

#include <string_view>

#include <gtest/gtest.h>

namespace bh {
namespace {

constexpr int64_t k1994Nov6 = 784111777;  // 1994-11-06 08:49:37 UTC

int64_t Http(std::string_view text) { return ParseHttpDate(TextSpan(text)); }

TEST(ParseHttpDate, ThreeHttpForms) {
  EXPECT_EQ(Http("Sun, 06 Nov 1994 08:49:37 GMT"), k1994Nov6);         // IMF-fixdate
  EXPECT_EQ(Http("Sunday, 06-Nov-94 08:49:37 GMT"), k1994Nov6);        // RFC 850
  EXPECT_EQ(Http("Sun Nov  6 08:49:37 1994"), k1994Nov6);              // asctime
  EXPECT_EQ(Http("Sun Nov 16 08:49:37 1994"), k1994Nov6 + 10 * 86400);
}

TEST(ParseHttpDate, MailStyleVariants) {
  struct Case {
    const char* text;
    int64_t time;
  } cases[] = {
      {"sun, 06 nov 1994 08:49:37 gmt", k1994Nov6},
      {"06 Nov 1994 08:49:37 GMT", k1994Nov6},
      {"  Sun, 06 Nov 1994 08:49:37 GMT  ", k1994Nov6},
      {"Sun, 06 Nov 1994 08:49:37", k1994Nov6},
      {"Sun, 06 Nov 1994 08:49:37 +0100", k1994Nov6 - 3600},
      {"Sun, 06 Nov 1994 08:49:37 -0130", k1994Nov6 + 5400},
      {"Sun, 06 Nov 1994 08:49:37 EST", k1994Nov6 + 5 * 3600},
      {"Sun, 06 Nov 1994 08:49:37 pdt", k1994Nov6 + 7 * 3600},
      {"Sun, 06 Nov 1994 08:49:37 A", k1994Nov6 + 3600},
      {"Sun, 06 Nov 1994 08:49:37 M", k1994Nov6 + 12 * 3600},
      {"Sun, 06 Nov 1994 08:49:37 N", k1994Nov6 - 3600},
      {"Sun, 06 Nov 1994 08:49:37 Y", k1994Nov6 - 12 * 3600},
      {"Sun, 06 Nov 1994 08:49:37 J", k1994Nov6},
      {"Sun, 06 Nov 1994 08:49:37 UTC", k1994Nov6},
      {"Sun, 06 Nov 94 08:49 GMT", k1994Nov6 - 37},
      {"6 Nov 94 08:49 EST", k1994Nov6 - 37 + 5 * 3600},
      {"Sat, 01 Jan 00 00:00:00 GMT", 946684800},
      {"", 946684800},  // no field at all reads as 2000-01-01
  };
  for (const Case& c : cases) EXPECT_EQ(Http(c.text), c.time) << c.text;
}

TEST(ParseIsoDateTime, Stamps) {
  EXPECT_EQ(ParseIsoDateTime(TextSpan(std::string_view("2021-05-01 12:00:00"))), 1619870400);
  EXPECT_EQ(ParseIsoDateTime(TextSpan(std::string_view("  2021-05-01   12:00:00 "))), 1619870400);
  EXPECT_EQ(ParseIsoDateTime(TextSpan(std::string_view("1970-01-01 00:00:00"))), 0);
}

TEST(UnixTimeFromUtcFields, Calendar) {
  EXPECT_EQ(UnixTimeFromUtcFields(70, 0, 1, 0, 0, 0), 0);
  EXPECT_EQ(UnixTimeFromUtcFields(100, 1, 29, 0, 0, 0), 951782400);    // leap day
  EXPECT_EQ(UnixTimeFromUtcFields(101, 12, 1, 0, 0, 0), 1009843200);   // month 12 carries
  EXPECT_EQ(UnixTimeFromUtcFields(70, -3, 0, 0, 0, 0), 0);             // negative month, day 0
  EXPECT_EQ(UnixTimeFromUtcFields(70, 0, 1, 24, 0, 0), 86400);         // 24:00 is the next midnight
  EXPECT_EQ(UnixTimeFromUtcFields(69, 11, 31, 23, 59, 59), -1);
  EXPECT_EQ(UnixTimeFromUtcFields(200, 0, 1, 0, 0, 0), 4102444800);    // 2100 is no leap year
  EXPECT_EQ(UnixTimeFromUtcFields(200, 2, 1, 0, 0, 0), 4102444800 + 59 * 86400);
}

}  // namespace
}  // namespace bh
