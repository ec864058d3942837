#include "base/time/Duration.h"

#include <gtest/gtest.h>

#include "core/time/Clock.h"
#include "tests/core/LoopFixture.h"

namespace bh {
namespace {

// Read from a static initialiser, as the seeding of the random engines does.
const uint64_t kWallAtStart = UnixTimeNow();
const uint64_t kMonotonicAtStart = MonotonicNanoseconds();

TEST(Duration, TheClocksWorkDuringStaticInitialisation) {
  EXPECT_GT(kWallAtStart, 1'600'000'000u);
  EXPECT_NE(kMonotonicAtStart, 0u);
}

TEST(Duration, TheFormsWithoutANowReadTheProgramsClock) {
  test::ScopedManualClock clock;
  clock->SetWallSeconds(1'700'000'000);
  EXPECT_EQ(FormatTimeAgo(1'700'000'000 - 7200), "2 hours ago");
  EXPECT_EQ(FormatElapsedSince(1'700'000'000 - 7200), "2 hours");
}

TEST(Duration, ClockForm) {
  struct Case {
    uint64_t seconds, limit;
    const char* text;
  } cases[] = {
      {345600, 345600, "?:??"}, {345599, 345600, "3d 23:59:59"}, {59, 0, "0:59"},   {60, 0, "1:00"},
      {3599, 0, "59:59"},       {3600, 0, "1:00:00"},            {86400, 0, "1d 00:00:00"},
      {0, 0, "0:00"},           {93784, 0, "1d 02:03:04"},       {7384, 0, "2:03:04"},
      {86400ull * 123456, 0, "123456d 00:00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDuration(c.seconds, c.limit), c.text) << c.seconds;
}

TEST(Duration, WordAndCompactForms) {
  struct Case {
    uint64_t seconds;
    const char* words;
    const char* compact;
    const char* trimmed;
    const char* run;
    const char* twoUnits;
  } cases[] = {
      {90061, "1 day 1 hour 1 minute 1 second", "1d 1h 1m 1s", "1 day 1 hour 1 minute 1 second", "1d 1h 1m 1s",
       "1d 1h"},
      {3600, "1 hour 0 minutes 0 seconds", "1h 0m 0s", "1 hour", "1h", "1h"},
      {61, "1 minute 1 second", "1m 1s", "1 minute 1 second", "1m 1s", "1m 1s"},
      {86400, "1 day 0 hours 0 minutes 0 seconds", "1d 0h 0m 0s", "1 day", "1d", "1d"},
      {86401, "1 day 0 hours 0 minutes 1 second", "1d 0h 0m 1s", "1 day 0 hours 0 minutes 1 second", "1d", "1d"},
      {90005, "1 day 1 hour 0 minutes 5 seconds", "1d 1h 0m 5s", "1 day 1 hour 0 minutes 5 seconds", "1d 1h",
       "1d 1h"},
      {2, "2 seconds", "2s", "2 seconds", "2s", "2s"},
      {1, "1 second", "1s", "1 second", "1s", "1s"},
      {0, "", "", "", "", "0s"},
      {3 * 86400 + 5, "3 days 0 hours 0 minutes 5 seconds", "3d 0h 0m 5s", "3 days 0 hours 0 minutes 5 seconds",
       "3d", "3d"},
      {2 * 3600 + 60, "2 hours 1 minute 0 seconds", "2h 1m 0s", "2 hours 1 minute", "2h 1m", "2h"},
      {5 * 60 + 3, "5 minutes 3 seconds", "5m 3s", "5 minutes 3 seconds", "5m 3s", "5m 3s"},
      {12 * 60 + 3, "12 minutes 3 seconds", "12m 3s", "12 minutes 3 seconds", "12m 3s", "12m"},
      {5 * 60, "5 minutes 0 seconds", "5m 0s", "5 minutes", "5m", "5m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDurationWords(c.seconds, 0), c.words) << c.seconds;
    EXPECT_EQ(FormatDurationCompact(c.seconds, 0), c.compact) << c.seconds;
    EXPECT_EQ(FormatDurationWordsTrimmed(c.seconds, 0), c.trimmed) << c.seconds;
    EXPECT_EQ(FormatDurationCompactRun(c.seconds, 0), c.run) << c.seconds;
    EXPECT_EQ(FormatDurationTwoUnits(c.seconds, 0), c.twoUnits) << c.seconds;
  }
  // At or above the limit.
  EXPECT_EQ(FormatDurationWords(10, 10), "-");
  EXPECT_EQ(FormatDurationWordsTrimmed(10, 10), "-");
  EXPECT_EQ(FormatDurationCompact(10, 10), "");
  EXPECT_EQ(FormatDurationCompactRun(10, 5), "");
  EXPECT_EQ(FormatDurationTwoUnits(10, 5), "");
  EXPECT_EQ(FormatDurationWords(9, 10), "9 seconds");
}

TEST(Duration, RelativeForms) {
  const uint64_t now = 1700000000;
  struct Case {
    int64_t delta;  // time minus now
    const char* ago;
    const char* elapsed;
  } cases[] = {
      {0, "now", "now"},
      {-59, "59 seconds ago", "59 seconds"},
      {-60, "1 minute ago", "1 minute"},
      {-119, "1 minute ago", "1 minute"},
      {10, "10 seconds from now", "-10 seconds"},
      {3600, "1 hour from now", "-1 hour"},
      {-86400 * 6, "6 days ago", "6 days"},
      {21 * 86400, "3 weeks from now", "-3 weeks"},
      {-30 * 86400, "4 weeks ago", "4 weeks"},
      {-31 * 86400, "1 month ago", "1 month"},
      {-59 * 86400, "1 month ago", "1 month"},
      {-365 * 86400, "1 year ago", "1 year"},
      {-3 * 365 * 86400, "3 years ago", "3 years"},
  };
  for (const Case& c : cases) {
    const uint64_t time = static_cast<uint64_t>(static_cast<int64_t>(now) + c.delta);
    EXPECT_EQ(FormatTimeAgo(time, now), c.ago) << c.delta;
    EXPECT_EQ(FormatElapsedSince(time, now), c.elapsed) << c.delta;
  }
  // A time beyond 32 bits counts as in the future of the real clock.
  EXPECT_EQ(FormatTimeAgo(uint64_t(1) << 40).substr(FormatTimeAgo(uint64_t(1) << 40).size() - 9), " from now");
}

}  // namespace
}  // namespace bh
