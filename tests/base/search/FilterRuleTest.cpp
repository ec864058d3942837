#include "base/search/FilterRule.h"

#include <gtest/gtest.h>

#include "base/search/SearchText.h"

namespace bh {
namespace {

constexpr uint32_t Code(uint32_t season, uint32_t episode) { return season * 65536 + episode; }
constexpr auto kAll = static_cast<uint32_t>(MatcherKind::AllWords);
constexpr auto kAny = static_cast<uint32_t>(MatcherKind::AnyWords);

TEST(FilterRule, NewRuleAcceptsEverything) {
  const FilterRule rule;
  for (const char* text : {"", "anything", "S09E99", "2021-05-10"}) EXPECT_TRUE(rule.Matches(SearchText(text)));
}

TEST(FilterRule, MatchAndExclude) {
  FilterRule rule;
  EXPECT_TRUE(rule.SetMatch(kAll, "red apple"));
  EXPECT_TRUE(rule.SetExclude(kAny, "green"));
  EXPECT_TRUE(rule.Matches(SearchText("Red apple pie")));
  EXPECT_FALSE(rule.Matches(SearchText("red green apple")));
  EXPECT_FALSE(rule.Matches(SearchText("")));  // an item without the field
  rule.SetMatch(kAll, "");
  EXPECT_EQ(rule.Match(), nullptr);
  EXPECT_TRUE(rule.Matches(SearchText("")));
  EXPECT_FALSE(rule.Matches(SearchText("green")));
  // A pattern that does not compile still installs its matcher.
  rule.SetMatch(static_cast<uint32_t>(MatcherKind::Regex), "(");
  EXPECT_NE(rule.Match(), nullptr);
  EXPECT_FALSE(rule.Matches(SearchText("(")));
}

TEST(FilterRule, EpisodeRange) {
  EpisodeRange range;
  range.Set(5, 1, Unnumbered::Accept);
  EXPECT_EQ(range.Low(), 1u);
  EXPECT_EQ(range.High(), 5u);

  FilterRule rule;
  rule.SetRange(Code(1, 1), Code(1, 10), Unnumbered::Refuse);
  uint32_t episode = 0, date = 0;
  EXPECT_TRUE(rule.Matches(SearchText("Show S01E05"), &episode, &date));
  EXPECT_EQ(episode, Code(1, 5));
  EXPECT_EQ(date, kNoEpisode);
  EXPECT_FALSE(rule.Matches(SearchText("Show S02E01")));
  EXPECT_TRUE(rule.Matches(SearchText("News 2021-05-10"), &episode, &date));
  EXPECT_EQ(episode, kNoEpisode);
  EXPECT_EQ(date, 2021u * 65536 + 5 * 256 + 10);
  EXPECT_FALSE(rule.Matches(SearchText("Show")));
  // The default range lets everything through.
  EXPECT_TRUE(FilterRule().Matches(SearchText("Show S99E999")));
}

TEST(FilterRule, HighlightFlags) {
  FilterRule rule;
  rule.SetAll(kAll, "apple", kAny, "green", Code(1, 1), Code(1, 9), Unnumbered::Accept);
  const std::string text = "apple S01E02";
  const std::vector<uint32_t> flags = rule.Highlight(SearchText(text));
  ASSERT_EQ(flags.size(), text.size() + 2);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(flags[i], FilterRule::kMatchBit) << i;
  EXPECT_EQ(flags[5], 0u);
  for (size_t i = 6; i < 12; ++i) EXPECT_EQ(flags[i], FilterRule::kRangeBit) << i;
  EXPECT_EQ(flags[12], FilterRule::kMatchBit | FilterRule::kRangeBit);  // the three verdicts
  EXPECT_EQ(flags[13], 1u);

  const std::vector<uint32_t> refused = rule.Highlight(SearchText("green apple S02E01"));
  EXPECT_EQ(refused[18], FilterRule::kMatchBit | FilterRule::kExcludeBit);
  EXPECT_EQ(refused.back(), 0u);

  const std::vector<uint32_t> plain = FilterRule().Highlight(SearchText("ab"));
  EXPECT_EQ(plain, (std::vector<uint32_t>{0, 0, FilterRule::kRangeBit, 1}));

  // A date is highlighted from the year's word to the day's word.
  const std::vector<uint32_t> dated = FilterRule().Highlight(SearchText("x 2021-05-10 y"));
  EXPECT_EQ(dated[1], 0u);
  for (size_t i = 2; i < 12; ++i) EXPECT_EQ(dated[i], FilterRule::kRangeBit) << i;
  EXPECT_EQ(dated[12], 0u);
}

}  // namespace
}  // namespace bh
