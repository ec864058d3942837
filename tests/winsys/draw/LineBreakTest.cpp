// Line break opportunities against the Unicode conformance cases, and the
// everyday cases wrapping leans on.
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

std::vector<uint32_t> Positions(std::u16string_view text) {
  std::vector<uint32_t> out;
  for (const LineBreakOpportunity& b : LineBreakOpportunities(text)) out.push_back(b.index);
  return out;
}

TEST(LineBreaks, MatchTheUnicodeConformanceCases) {
  std::ifstream file("/usr/share/unicode/auxiliary/LineBreakTest.txt");
  if (!file) GTEST_SKIP() << "the package unicode-data is not installed";
  std::string line;
  int cases = 0;
  int failures = 0;
  while (std::getline(file, line)) {
    line = line.substr(0, line.find('#'));
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    std::istringstream in(line);
    std::string token;
    std::u16string text;
    std::vector<uint32_t> expected;
    while (in >> token) {
      if (token == "\xC3\xB7") {  // ÷
        if (!text.empty()) expected.push_back(uint32_t(text.size()));
      } else if (token != "\xC3\x97") {  // ×
        AppendUtf16(text, char32_t(std::stoul(token, nullptr, 16)));
      }
    }
    const std::vector<uint32_t> actual = Positions(text);
    if (actual != expected && ++failures <= 20) ADD_FAILURE() << line;
    ++cases;
  }
  EXPECT_EQ(failures, 0) << "of " << cases;
  EXPECT_GT(cases, 5000);
}

TEST(LineBreaks, EverydayCases) {
  struct Case {
    std::u16string text;
    std::vector<uint32_t> breaks;
  };
  const Case cases[] = {
      {u"", {}},
      {u"Save the settings", {5, 9, 17}},
      {u"well-known", {5, 10}},                // after a hyphen
      {u"$ 1,234.50 (max)", {2, 11, 16}},      // numbers hold together
      {u"a\r\nb", {3, 4}},                    // after a hard break, mandatory
      {u"\u4E2D\u6587\u3002", {1, 3}},          // between ideographs, not before a full stop
      {u"https://example.org/a", {8, 20, 21}},  // after slashes, not after a dot
  };
  for (const Case& c : cases) EXPECT_EQ(Positions(c.text), c.breaks);
  const std::vector<LineBreakOpportunity> hard = LineBreakOpportunities(u"a\nb");
  ASSERT_EQ(hard.size(), 2u);
  EXPECT_TRUE(hard[0].mandatory);
  EXPECT_EQ(hard[0].index, 2u);
}

}  // namespace
}  // namespace bh::platform::test
