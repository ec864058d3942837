// The rules file: numbers with multipliers, day and month names, the four
// windows, limits and group blocks.
#include <gtest/gtest.h>

#include "net/bandwidth/BandwidthRules.h"

namespace bh {
namespace {

TEST(BandwidthRulesTest, ScaledNumbers) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"", 0},          {"  ", 0},          {"1500", 1500},       {"2m", 2'000'000},   {"1M", 1'000'000},
      {"100 k", 100'000}, {" 7K ", 7000},   {"3mk", 3'000'000},   {"2gk", 2'000'000'000}, {"1gm", 1'000'000'000},
      {"5g", 705'032'704u}, {"0", 0},       {"off", 0},           {"10b", 0},          {"10/s", 0},
      {"1xk", 0},       {"k", 0},           {"-5", 0},            {"99999999999", 0},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(ParseScaledNumber(text), bytes) << '"' << text << '"';
}

TEST(BandwidthRulesTest, DayAndMonthNames) {
  EXPECT_EQ(WeekdayFromName("sun"), 1u);
  EXPECT_EQ(WeekdayFromName("Monday"), 2u);
  EXPECT_EQ(WeekdayFromName("SAT"), 7u);
  EXPECT_EQ(WeekdayFromName("mo"), 0u);
  EXPECT_EQ(WeekdayFromName("xyz"), 0u);
  EXPECT_EQ(MonthFromName("jan"), 1u);
  EXPECT_EQ(MonthFromName("October"), 10u);
  EXPECT_EQ(MonthFromName("DEC"), 12u);
  EXPECT_EQ(MonthFromName("de"), 0u);
}

TEST(BandwidthRulesTest, Windows) {
  // Friday 10 October 2025, 13:45.
  const RulesClock now{1345, 10, 6, 10, 2025};
  struct Case {
    const char* key;
    const char* value;
    bool open;
  };
  const Case cases[] = {
      {"times", "all", true},         {"TIMES", "ALL", true},        {"times", "1300-1400", true},
      {"times", "1400-1500", false},  {"times", "2200-0600", false}, {"times", "1200-0600", true},
      {"times", "1345-2400", true},   {"times", "1346-2400", false}, {"times", "2400-1400", true},
      {"times", "2401-1400", false},  {"times", "1300-2401", false}, {"times", "0900-1000, 1300-1400", true},
      {"times", "1300", true},        {"times", "1400", false},
      {"days", "10", true},           {"days", "11", false},         {"days", "25-5", false},
      {"days", "5-12", true},         {"days", "9-", false},         {"days", "mon-fri", true},
      {"days", "fri-mon", true},      {"days", "sat-sun", false},    {"days", "fri", true},
      {"days", "xyz-fri", false},     {"days", "1, fri", true},
      {"months", "10-2", true},       {"months", "oct-feb", true},   {"months", "nov-feb", false},
      {"months", "October", true},    {"months", "3-9", false},
      {"years", "25", true},          {"years", "2025", true},       {"years", "2030-00", false},
      {"years", "2020-00", true},     {"years", "150", false},       {"years", "24-26", true},
      {"years", "2026-0", false},     {"years", "2025-", true},      {"years", "1999-2024", false},
  };
  for (const Case& c : cases) EXPECT_EQ(WindowOpen(c.key, c.value, now), c.open) << c.key << ": " << c.value;
  // 25-5 wraps over the turn of the month; 2030-00 over the year 2000.
  EXPECT_TRUE(WindowOpen("days", "25-5", RulesClock{0, 3, 1, 1, 2025}));
  EXPECT_TRUE(WindowOpen("days", "25-5", RulesClock{0, 27, 1, 1, 2025}));
  EXPECT_TRUE(WindowOpen("years", "2030-00", RulesClock{0, 1, 1, 1, 2031}));
  EXPECT_TRUE(WindowOpen("years", "2030-00", RulesClock{0, 1, 1, 1, 1999}));
  EXPECT_TRUE(WindowOpen("days", "fri-mon", RulesClock{0, 1, 2, 1, 2025}));
  EXPECT_FALSE(WindowOpen("days", "fri-mon", RulesClock{0, 1, 3, 1, 2025}));
}

TEST(BandwidthRulesTest, LimitsAndGroupsUnderWindows) {
  const RulesClock saturday{1200, 11, 7, 10, 2025};
  const RulesClock monday{1200, 13, 2, 10, 2025};
  const std::string text =
      "IN_LIMIT: 1M\r\n"
      "days: sat-sun\r\n"
      "out_limit: 500k\r\n"
      "group: weekend\r\n"
      "capture_levels: user\r\n"
      "\r\n"
      "days: all\n"
      "in_user_limit: 20 k\n"
      "unknown: x\n"
      "group: members\n"
      "capture_levels: user, trusted\n"
      "in_user_limit: 100 k\n"
      "Capture_IPs: 10.0.0.0/8\n"
      "no colon here\n"
      "  \t\n"
      "in_limit: off\r"
      "group: local\r"
      "capture_ips: 192.168.0.0/16";
  const BandwidthRules sat = ReadBandwidthRules(text, saturday);
  EXPECT_EQ(sat.inLimit, 0u);  // the later line counts
  EXPECT_EQ(sat.outLimit, 500'000u);
  EXPECT_EQ(sat.inUserLimit, "20 k");
  EXPECT_FALSE(sat.outUserLimit);
  ASSERT_EQ(sat.groups.size(), 3u);
  EXPECT_EQ(sat.groups[0].name, "weekend");
  EXPECT_EQ(sat.groups[1].name, "members");
  using Members = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(sat.groups[1].members, (Members{{"capture_levels", "user, trusted"},
                                            {"in_user_limit", "100 k"},
                                            {"Capture_IPs", "10.0.0.0/8"},
                                            {"no colon here", ""}}));
  EXPECT_EQ(sat.groups[2].name, "local");
  EXPECT_EQ(sat.groups[2].members, (Members{{"capture_ips", "192.168.0.0/16"}}));

  // On a Monday the closed window skips the group line, and its member
  // lines are then read as top-level lines and skipped too.
  const BandwidthRules mon = ReadBandwidthRules(text, monday);
  EXPECT_FALSE(mon.outLimit);
  ASSERT_EQ(mon.groups.size(), 2u);
  EXPECT_EQ(mon.groups[0].name, "members");
  EXPECT_EQ(mon.groups[1].name, "local");
}

TEST(BandwidthRulesTest, EmptyTextSetsNothing) {
  const BandwidthRules rules = ReadBandwidthRules("", RulesClock{});
  EXPECT_FALSE(rules.inLimit || rules.outLimit || rules.inUserLimit || rules.outUserLimit);
  EXPECT_TRUE(rules.groups.empty());
  const BandwidthRules unnamed = ReadBandwidthRules("group:\nin_limit: 5\n", RulesClock{});
  ASSERT_EQ(unnamed.groups.size(), 1u);
  EXPECT_EQ(unnamed.groups[0].name, "");
  EXPECT_FALSE(unnamed.inLimit);  // a member line, not the server's
}

}  // namespace
}  // namespace bh
