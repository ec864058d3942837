#include "base/diff/TextDiff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/text/TextCutting.h"

namespace bh {
namespace {

const DiffMarkers kShown{"[-", "-]", "{+", "+}"};

std::string Diff(std::string_view a, std::string_view b, size_t limit = 500) { return LineDiff(a, b, kShown, limit); }

TEST(TextDiff, LineLevelCases) {
  struct Case {
    const char* first;
    const char* second;
    const char* diff;
  } cases[] = {
      {"", "", ""},
      {"same\r\ntext\rhere\n", "  same\ntext\r\nhere", "same\ntext\nhere"},
      {"", "one\ntwo", "{+one\ntwo+}"},
      {"one\ntwo", "", "[-one\ntwo-]"},
      {"a\nb\nc", "a\nc", "a\n[-b-]\nc"},
      {"a\nb", "a", "a\n[-b-]"},  // nothing after the closing marker at the end
      {"a\nc", "a\nb\nc", "a\n{+b+}\nc"},
      // Six words, the third changed: shown once, word by word.
      {"x\nthe quick brown fox jumps high\ny", "x\nthe quick red fox jumps high\ny",
       "x\nthe quick[- brown-]{+ red+} fox jumps high\ny"},
      // Four words, one changed: too much of the line for a word result.
      {"x\nthe brown fox jumps\ny", "x\nthe red fox jumps\ny",
       "x\n[-the brown fox jumps-]\n{+the red fox jumps+}\ny"},
      // Lines of at most two tokens are never compared word by word.
      {"red fox", "red cat", "[-red fox-]\n{+red cat+}"},
      // Three removed lines and one added line that pairs with the first:
      // the others wait for the next common line.
      {"a\none two three four five six\nr2\nr3\nz", "a\none two three four five SIX\nz",
       "a\none two three four five[- six-]{+ SIX+}\n[-r2\nr3-]\nz"},
      {"one two three four five six\nr2", "one two three four five SIX",
       "one two three four five[- six-]{+ SIX+}\n[-r2-]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Diff(c.first, c.second), c.diff) << c.first << " / " << c.second;
}

TEST(TextDiff, WordTokensCarryTheBlankBeforeThem) {
  EXPECT_EQ(WordDiff(TextSpan(std::string_view("a, b c d e")), TextSpan(std::string_view("a, b x d e")), kShown, 500),
            "a, b[- c-]{+ x+} d e");
  // Signs are tokens of their own.
  EXPECT_EQ(WordDiff(TextSpan(std::string_view("one,two,three,four")),
                     TextSpan(std::string_view("one,two;three,four")), kShown, 500),
            "one,two[-,-]{+;+}three,four");
  // A blank that ends a line belongs to no token and is not written.
  EXPECT_EQ(WordDiff(TextSpan(std::string_view("a b c d e f ")), TextSpan(std::string_view("a b c X e f")), kShown, 500),
            "a b c[- d-]{+ X+} e f");
  EXPECT_EQ(WordDiff(TextSpan(std::string_view("a b")), TextSpan(std::string_view("a c")), kShown, 500), "");
}

TEST(TextDiff, EditPaths) {
  auto spans = [](const std::vector<std::string>& v) {
    std::vector<TextSpan> out;
    for (const std::string& s : v) out.emplace_back(s);
    return out;
  };
  const std::vector<std::string> abc = {"a", "b", "c"}, axc = {"a", "x", "c"}, empty = {};
  EXPECT_EQ(FindEditPath(spans(abc), spans(axc), 500), (EditPath{false, true}));  // removal first
  EXPECT_EQ(FindEditPath(spans(abc), spans(abc), 1), EditPath{});
  EXPECT_EQ(FindEditPath(spans(empty), spans(abc), 500), (EditPath{true, true, true}));
  EXPECT_THROW(FindEditPath(spans(abc), spans(axc), 2), OverLimitException);  // two edits need a limit of 3
  EXPECT_EQ(FindEditPath(spans(abc), spans(axc), 3).size(), 2u);
  EXPECT_THROW(FindEditPath(spans(abc), spans(abc), 0), OverLimitException);
}

TEST(TextDiff, TooManyEditsFallBackToRemovedThenAdded) {
  std::string first, second;
  for (int i = 0; i < 600; ++i) {
    first += "old line number " + std::to_string(i) + " with some words\n";
    second += "new text " + std::to_string(i) + "\n";
  }
  first += "tail";
  second += "tail";
  const std::string diff = Diff(first, second);
  EXPECT_EQ(diff.find("[-old line number 0 with some words\n"), 0u);
  EXPECT_NE(diff.find("tail-]\n{+new text 0\n"), std::string::npos);
  EXPECT_EQ(diff.substr(diff.size() - 6), "tail+}");

  // Lines that do pair word by word are still shown word by word.
  std::string a, b;
  for (int i = 0; i < 10; ++i) {
    a += "alpha beta gamma delta epsilon " + std::to_string(i) + "\n";
    b += "alpha beta gamma delta epsilon " + std::to_string(i + 100) + "\n";
  }
  const std::string paired = Diff(a, b, 3);
  EXPECT_EQ(paired.substr(0, paired.find('\n')), "alpha beta gamma delta epsilon[- 0-]{+ 100+}");
  EXPECT_EQ(std::count(paired.begin(), paired.end(), '\n'), 9);

  // Equal lines met while following the fallback are still taken as common;
  // edits beyond the end of their side are skipped.
  EXPECT_EQ(Diff("a\nb", "a\nc", 0), "a\n[-b-]\n{+c+}");
  EXPECT_EQ(Diff("a\nb\nc", "a\nx\nc", 0), "a\n[-b\nc-]\n{+x\nc+}");
}

TEST(TextDiff, ControlByteMarkersAsThePageHistoryUsesThem) {
  const DiffMarkers bytes{"\x02", "\x03", "\x04", "\x05"};
  EXPECT_EQ(LineDiff("keep\ngone", "keep\nnew", bytes, 500), "keep\n\x02gone\x03\n\x04new\x05");
}

}  // namespace
}  // namespace bh
