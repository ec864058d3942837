#include "base/search/TextMatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bh {
namespace {

bool Match(MatcherKind kind, std::string_view pattern, std::string text) {
  auto matcher = CreateTextMatcher(kind);
  matcher->Compile(pattern);
  return matcher->Matches(SearchText(std::move(text)));
}

// The highlighted bytes of `text` (others as "."), then "|" and the verdict.
std::string Marked(MatcherKind kind, std::string_view pattern, const std::string& text) {
  auto matcher = CreateTextMatcher(kind);
  matcher->Compile(pattern);
  const SearchText search(text);
  const std::vector<bool> marks = matcher->Highlight(search);
  const std::string& shown = kind == MatcherKind::Exact ? search.LowerText() : text;
  EXPECT_EQ(marks.size(), shown.size() + 1);
  std::string out;
  for (size_t i = 0; i + 1 < marks.size() && i < shown.size(); ++i) out += marks[i] ? shown[i] : '.';
  // The verdict agrees with Matches, except that an empty exact pattern
  // matches every text while highlighting nothing.
  if (!(kind == MatcherKind::Exact && pattern.empty())) {
    EXPECT_EQ(matcher->Matches(search), marks.back()) << pattern << " / " << text;
  }
  return out + "|" + (marks.back() ? "1" : "0");
}

TEST(TextMatcher, EachKindMatches) {
  using K = MatcherKind;
  struct Case {
    K kind;
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {K::AnyWords, "red \"green apple\"", "A green apple tree", true},
      {K::AnyWords, "red \"green apple\"", "Green apples", false},
      {K::AnyWords, "apple", "pineapple", false},
      {K::AnyWords, "apple", "Apple pie", true},
      {K::AnyWords, "!?;", "anything", false},
      {K::AnyWords, "", "anything", false},
      {K::AllWords, "red apple", "Apple, red and ripe", true},
      {K::AllWords, "red apple", "Red pear", false},
      {K::AllWords, "!?;", "anything", true},
      {K::AllWords, "", "", true},
      {K::AllWords, "\"red apple", "a red apple", true},   // an unclosed quotation is one phrase
      {K::AllWords, "\"red apple", "apple red", false},
      {K::Phrase, "green apple", "the green, apple", true},
      {K::Phrase, "green apple", "apple green", false},
      {K::Phrase, "...", "...", false},
      {K::Exact, "LE P", "Apple pie", true},
      {K::Exact, "", "Apple pie", true},
      {K::Exact, "apple", "pineapple", true},
      {K::Exact, "pear", "Apple pie", false},
      {K::Regex, "s\\d+e\\d+", "Show S01E02", true},
      {K::Regex, "^pie", "Apple pie", false},
      {K::Regex, "(", "(", false},  // does not compile: matches nothing
      {K::MatchAll, "", "", true},
      {K::MatchAll, "x", "y", true},
      {static_cast<K>(7), "x", "x", false},
      {static_cast<K>(5), "", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Match(c.kind, c.pattern, c.text), c.matches)
        << static_cast<uint32_t>(c.kind) << " [" << c.pattern << "] [" << c.text << "]";
  }
}

TEST(TextMatcher, WordsOfOtherScripts) {
  EXPECT_TRUE(Match(MatcherKind::AllWords, "\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90",
                    "\xD0\xB2 \xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0!"));  // МОСКВА in москва
  EXPECT_TRUE(Match(MatcherKind::AnyWords, "\xE6\x9D\xB1", "\xE6\x9D\xB1\xE4\xBA\xAC"));  // one ideograph
  EXPECT_FALSE(Match(MatcherKind::Phrase, "\xE4\xBA\xAC\xE6\x9D\xB1", "\xE6\x9D\xB1\xE4\xBA\xAC"));
}

TEST(TextMatcher, CompileResults) {
  EXPECT_TRUE(CreateTextMatcher(MatcherKind::AnyWords)->Compile("x"));
  EXPECT_FALSE(CreateTextMatcher(MatcherKind::AnyWords)->Compile(""));
  EXPECT_FALSE(CreateTextMatcher(MatcherKind::Exact)->Compile(""));
  EXPECT_TRUE(CreateTextMatcher(MatcherKind::Regex)->Compile("("));  // non-empty, whether or not it compiles
  EXPECT_TRUE(CreateTextMatcher(MatcherKind::MatchAll)->Compile(""));
  EXPECT_FALSE(CreateTextMatcher(99)->Compile("x"));
  // Compiling again replaces the pattern.
  auto m = CreateTextMatcher(MatcherKind::AnyWords);
  m->Compile("pear");
  m->Compile("apple");
  EXPECT_TRUE(m->Matches(SearchText("apple")));
  EXPECT_FALSE(m->Matches(SearchText("pear")));
}

TEST(TextMatcher, HighlightRanges) {
  using K = MatcherKind;
  struct Case {
    K kind;
    const char* pattern;
    std::string text;
    std::string marked;
  } cases[] = {
      {K::AnyWords, "red \"green apple\"", "A green apple, red", "...............red|1"},
      {K::AnyWords, "plum \"green apple\"", "A green apple, red", "..green apple.....|1"},
      {K::AnyWords, "plum", "A green apple", ".............|0"},
      {K::AllWords, "red apple", "Apple, red and ripe", "Apple..red.........|1"},
      {K::AllWords, "red pear apple", "Apple, red and ripe", ".......red.........|0"},  // up to the first missing
      {K::Phrase, "green apple", "the green, apple", "....green, apple|1"},
      {K::Exact, "LE P", "Apple pie", "...le p..|1"},
      {K::Exact, "", "Apple pie", ".........|0"},
      {K::Regex, "p(.)e", "Apple pie", "..ple....|1"},
      {K::MatchAll, "", "abc", "...|1"},
      {static_cast<K>(7), "", "abc", "...|0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Marked(c.kind, c.pattern, c.text), c.marked) << c.pattern;
}

TEST(TextMatcher, PhrasesOfAPattern) {
  const std::string pattern = "red \"green apple\" \"big, ripe\" pie \"open";
  const PhraseList phrases = ParsePhrases(pattern);
  std::vector<std::vector<std::string>> words;
  for (const Phrase& p : phrases) {
    words.emplace_back();
    for (ByteRange r : p) words.back().push_back(pattern.substr(r.start, r.end - r.start));
  }
  EXPECT_EQ(words, (std::vector<std::vector<std::string>>{
                       {"red"}, {"green", "apple"}, {"big", "ripe"}, {"pie"}, {"open"}}));
  EXPECT_TRUE(ParsePhrases("").empty());
  EXPECT_TRUE(ParsePhrases("\"\" , \"").empty());
  // Typographic quotation marks group nothing.
  EXPECT_EQ(ParsePhrases("\xE2\x80\x9C" "a b" "\xE2\x80\x9D").size(), 2u);
}

TEST(TextMatcher, FindWordAndPhrase) {
  const SearchText text("a b c d");
  const std::string pattern = "b c";
  const Phrase bc = {{0, 1}, {2, 3}};
  EXPECT_EQ(FindPhrase(text.LowerText(), text.Words(), pattern, bc), (ByteRange{2, 5}));
  EXPECT_EQ(FindPhrase(text.LowerText(), text.Words(), pattern, Phrase{}), (ByteRange{0, 0}));
  EXPECT_EQ(FindPhrase(text.LowerText(), {}, pattern, bc), (ByteRange{0, 0}));
  EXPECT_EQ(FindWord(text.LowerText(), text.Words(), pattern, {2, 3}), (ByteRange{4, 5}));
  EXPECT_EQ(FindWord(text.LowerText(), text.Words(), pattern, {0, 0}), (ByteRange{0, 0}));
  // A word range that does not lie inside the text never matches.
  EXPECT_EQ(FindPhrase("a", std::vector<ByteRange>{{0, 9}}, "a", Phrase{{0, 1}}), (ByteRange{0, 0}));
}

TEST(TextMatcher, SearchTextCachesFollowTheText) {
  SearchText text("Hello World");
  EXPECT_EQ(text.LowerText(), "hello world");
  EXPECT_EQ(text.Words().size(), 2u);
  text.SetText("Ab");
  EXPECT_EQ(text.LowerText(), "ab");
  EXPECT_EQ(text.Words(), (std::vector<ByteRange>{{0, 2}}));
  EXPECT_EQ(SearchText().Words().size(), 0u);
}

}  // namespace
}  // namespace bh
