// Grapheme cluster boundaries against the Unicode conformance file, and
// the cases DrawText's breaking leans on.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "winsys/draw/TextEngine.h"

namespace bh::platform::test {
namespace {

void AppendUtf16(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out.push_back(char16_t(0xD800 + (c >> 10)));
    out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(char16_t(c));
  }
}

TEST(GraphemeStops, MatchTheUnicodeConformanceCases) {
  std::ifstream file("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt");
  if (!file) GTEST_SKIP() << "the package unicode-data is not installed";
  std::string line;
  int cases = 0;
  while (std::getline(file, line)) {
    line = line.substr(0, line.find('#'));
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    std::istringstream in(line);
    std::string token;
    std::u16string text;
    std::vector<uint32_t> expected;
    while (in >> token) {
      if (token == "\xC3\xB7") {  // ÷
        expected.push_back(uint32_t(text.size()));
      } else if (token != "\xC3\x97") {  // ×
        AppendUtf16(text, char32_t(std::stoul(token, nullptr, 16)));
      }
    }
    EXPECT_EQ(CharacterStops(text), expected) << line;
    ++cases;
  }
  EXPECT_GT(cases, 500);
}

TEST(GraphemeStops, EverydayCases) {
  struct Case {
    std::u16string text;
    std::vector<uint32_t> stops;
  };
  const Case cases[] = {
      {u"", {0}},
      {u"ab", {0, 1, 2}},
      {u"e\u0301x", {0, 2, 3}},                      // a mark stays with its letter
      {u"\r\n", {0, 2}},                             // CR LF is one
      {u"\U0001F600a", {0, 2, 3}},                   // a surrogate pair is one
      {u"\U0001F1E9\U0001F1EA\U0001F1EB", {0, 4, 6}},  // flags pair up
      {u"\U0001F469\u200D\U0001F4BB", {0, 5}},        // joined emoji
      {u"\u1100\u1161\u11A8", {0, 3}},               // a Hangul syllable from jamo
  };
  for (const Case& c : cases) EXPECT_EQ(CharacterStops(c.text), c.stops);
}

}  // namespace
}  // namespace bh::platform::test
