#include "base/search/Regex.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

namespace bh {
namespace {

// The bytes a highlight marks, as text, followed by "|" and the verdict.
std::string Marked(const std::vector<bool>& marks, std::string_view text) {
  std::string out;
  for (size_t i = 0; i + 1 < marks.size(); ++i) out += marks[i] ? text[i] : '.';
  return out + "|" + (marks.back() ? "1" : "0");
}

TEST(Regex, BadPatternsMatchNothing) {
  std::unique_ptr<Regex> re;
  Regex::Create(re);
  ASSERT_TRUE(re);
  EXPECT_FALSE(re->Matches("anything"));  // nothing compiled yet
  for (const char* bad : {"(unbalanced", "a{2,1}", "[z-a]", "*", "\\"}) {
    EXPECT_FALSE(re->Compile(bad, RegexScope::Anywhere, RegexCase::Sensitive)) << bad;
    EXPECT_FALSE(re->Matches("(unbalanced"));
    EXPECT_FALSE(re->Matches(""));
    EXPECT_EQ(re->Highlight("abc"), std::vector<bool>(4, false));
  }
  ASSERT_TRUE(re->Compile("b", RegexScope::Anywhere, RegexCase::Sensitive));
  EXPECT_TRUE(re->Matches("abc"));
  re->Reset();
  EXPECT_FALSE(re->Matches("abc"));
}

TEST(Regex, ScopeAndCase) {
  Regex re;
  ASSERT_TRUE(re.Compile("apple", RegexScope::Anywhere, RegexCase::Insensitive));
  EXPECT_TRUE(re.Matches("Red APPLE pie"));
  ASSERT_TRUE(re.Compile("apple", RegexScope::WholeText, RegexCase::Insensitive));
  EXPECT_FALSE(re.Matches("Red APPLE pie"));
  ASSERT_TRUE(re.Compile(".*apple.*", RegexScope::WholeText, RegexCase::Insensitive));
  EXPECT_TRUE(re.Matches("Red APPLE pie"));
  ASSERT_TRUE(re.Compile("apple", RegexScope::Anywhere, RegexCase::Sensitive));
  EXPECT_FALSE(re.Matches("Red APPLE pie"));
  // Case folding reaches beyond ASCII.
  ASSERT_TRUE(re.Compile("\xC3\xA9t\xC3\xA9", RegexScope::Anywhere, RegexCase::Insensitive));
  EXPECT_TRUE(re.Matches("L'\xC3\x89T\xC3\x89"));
  // Invalid UTF-8 in the pattern becomes "_".
  ASSERT_TRUE(re.Compile("a\xFF" "b", RegexScope::Anywhere, RegexCase::Sensitive));
  EXPECT_TRUE(re.Matches("a_b"));
}

TEST(Regex, HighlightMarksBytesOfTheFirstMatchAndItsGroups) {
  struct Case {
    const char* pattern;
    std::string text;
    std::string marked;
  } cases[] = {
      {"p.e", "Apple pie", "..ple....|1"},
      {"p.e", "Apple pie and pie", "..ple............|1"},  // first match only
      {"b.", "\xC3\xA4\xC3\xB6" "b\xC3\xBC", "....b\xC3\xBC|1"},  // multi-byte letters marked whole
      {"a(x)?b", "ab", "ab|1"},
      {"(c)(d)", "abcde", "..cd.|1"},
      {"q", "abc", "...|0"},
      {"^$", "", "|1"},
      {"x*", "abc", "...|1"},  // an empty match marks no byte but matches
  };
  Regex re;
  for (const Case& c : cases) {
    ASSERT_TRUE(re.Compile(c.pattern, RegexScope::Anywhere, RegexCase::Insensitive)) << c.pattern;
    EXPECT_EQ(Marked(re.Highlight(c.text), c.text), c.marked) << c.pattern << " / " << c.text;
  }
  ASSERT_TRUE(re.Compile("\\w+", RegexScope::WholeText, RegexCase::Sensitive));
  EXPECT_EQ(Marked(re.Highlight("abc"), "abc"), "abc|1");
  EXPECT_EQ(Marked(re.Highlight("ab c"), "ab c"), "....|0");
}

TEST(Regex, CatastrophicPatternsGiveUpInsteadOfHanging) {
  Regex re;
  const std::string as(40, 'a');
  ASSERT_TRUE(re.Compile("(a|aa)*c", RegexScope::Anywhere, RegexCase::Sensitive));
  EXPECT_FALSE(re.Matches(as));
  EXPECT_EQ(re.Highlight(as), std::vector<bool>(as.size() + 1, false));
  ASSERT_TRUE(re.Compile("(a*)*b", RegexScope::WholeText, RegexCase::Sensitive));
  EXPECT_FALSE(re.Matches(as));
  ASSERT_TRUE(re.Compile("(?:|)(?:|)(?:|)(?:|)(?:|)(?:|)(?:|)(?:|)(?:|)(?:|)(?:|)(?:|)(?:|)(?:|)(?:|)"
                         "(?:|)(?:|)(?:|)(?:|)(?:|)(?:|)(?:|)(?:|)(?:|)(?:|)(?:|)(?:|)(?:|)b",
                         RegexScope::Anywhere, RegexCase::Sensitive));
  EXPECT_FALSE(re.Matches("x"));
}

TEST(Regex, LongTextsCannotExhaustTheStack) {
  // The library's matcher recurses once per character that ".*" takes.
  Regex re;
  const std::string longText(1 << 20, 'a');
  ASSERT_TRUE(re.Compile(".*", RegexScope::Anywhere, RegexCase::Sensitive));
  EXPECT_TRUE(re.Matches(std::string(500, 'a')));
  EXPECT_FALSE(re.Matches(longText + "b"));  // gives up, does not crash
  ASSERT_TRUE(re.Compile("(?:a|b)*c", RegexScope::WholeText, RegexCase::Sensitive));
  EXPECT_FALSE(re.Matches(longText));
  // Searching looks at the beginning of a long text only.
  ASSERT_TRUE(re.Compile("needle", RegexScope::Anywhere, RegexCase::Sensitive));
  EXPECT_TRUE(re.Matches("needle" + longText));
  EXPECT_FALSE(re.Matches(longText + "needle"));
  ASSERT_TRUE(re.Compile("a+", RegexScope::WholeText, RegexCase::Sensitive));
  EXPECT_FALSE(re.Matches(std::string(Regex::kMaxTextUnits + 1, 'a')));
}

TEST(Regex, ThreadsWithSmallerStacksAreGuardedToo) {
  struct Job {
    Regex re;
    std::string text = std::string(Regex::kMaxTextUnits - 1, 'a') + "b";
    bool longResult = true;
    bool shortResult = false;
  } job;
  ASSERT_TRUE(job.re.Compile(".*c|a+", RegexScope::WholeText, RegexCase::Sensitive));
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 4u << 20), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                  auto* j = static_cast<Job*>(arg);
                  j->longResult = j->re.Matches(j->text);
                  j->shortResult = j->re.Matches("aaaa");
                  return nullptr;
                },
                &job),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_FALSE(job.longResult);
  EXPECT_TRUE(job.shortResult);
}

TEST(Regex, OversizedPatternsDoNotCompile) {
  Regex re;
  EXPECT_FALSE(re.Compile(std::string(Regex::kMaxPatternUnits + 1, 'a'), RegexScope::Anywhere,
                          RegexCase::Sensitive));
  EXPECT_TRUE(re.Compile(std::string(Regex::kMaxPatternUnits, 'a'), RegexScope::Anywhere, RegexCase::Sensitive));
  // Counted repetitions multiply: small to type, huge once expanded.
  for (const char* p : {"(?:|){30000}b", "((a{100}){100}){100}", "(?:a?){9999}", "x{1000000000}"}) {
    EXPECT_FALSE(re.Compile(p, RegexScope::Anywhere, RegexCase::Sensitive)) << p;
  }
  for (const char* p : {"\\d{4}-\\d{2}-\\d{2}", "[a-z]{2,30}\\.[a-z]{2,10}", "s\\d{1,2}e\\d{1,3}", "a{3}\\{5}"}) {
    EXPECT_TRUE(re.Compile(p, RegexScope::Anywhere, RegexCase::Insensitive)) << p;
  }
  ASSERT_TRUE(re.Compile("s\\d{1,2}e\\d{1,3}", RegexScope::Anywhere, RegexCase::Insensitive));
  EXPECT_TRUE(re.Matches("Show S02E10 720p"));
}

}  // namespace
}  // namespace bh
