#include "base/unicode/WordSegments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/unicode/LenientUtf8.h"
#include "base/unicode/WordBreakEngine.h"
#include "tests/base/unicode/UnicodeTestText.h"

namespace bh {
namespace {

using test::Cat;
using test::Cp;

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> out;
  for (ByteRange r : WordSegments(text)) out.emplace_back(text.substr(r.start, r.end - r.start));
  return out;
}

using List = std::vector<std::string>;

TEST(WordSegments, Ranges) {
  EXPECT_EQ(WordSegments("Hello, world"), (std::vector<ByteRange>{{0, 5}, {7, 12}}));
  EXPECT_EQ(WordSegments("Hello, world", 4, 9), (std::vector<ByteRange>{{0, 1}, {3, 5}}));
  EXPECT_EQ(WordSegments("Hello", 99, 120), std::vector<ByteRange>{});
  EXPECT_EQ(WordSegments("Hello", 3, 1), std::vector<ByteRange>{});
  EXPECT_EQ(WordSegments("Hello", 1, 99), (std::vector<ByteRange>{{0, 4}}));
}

TEST(WordSegments, WordsOfMixedTexts) {
  struct Case {
    std::string text;
    List words;
  } cases[] = {
      {"can't stop", {"can't", "stop"}},
      {"pi is 3.14", {"pi", "is", "3.14"}},
      {"e.g. this", {"e", "g", "this"}},
      {"example.com", {"example", "com"}},
      {"1,000 people", {"1,000", "people"}},
      {"foo_bar", {"foo", "bar"}},
      {Cat("foo", Cp({0x203F}), "bar"), {Cat("foo", Cp({0x203F}), "bar")}},
      {"2021-05-10", {"2021", "05", "10"}},
      {"S01E02 720p", {"S01E02", "720p"}},
      {Cp({0x30A2, 0x30A4, 0x30A6, 0x30A8}), {Cp({0x30A2, 0x30A4, 0x30A6, 0x30A8})}},
      {Cp({0x65E5, 0x672C, 0x8A9E}), {Cp({0x65E5}), Cp({0x672C}), Cp({0x8A9E})}},
      {Cat("Tokyo ", Cp({0x6771, 0x4EAC}), " ", Cp({0x30C6, 0x30EC, 0x30D3}), " 2020"),
       {"Tokyo", Cp({0x6771}), Cp({0x4EAC}), Cp({0x30C6, 0x30EC, 0x30D3}), "2020"}},
      {Cat(Cp({0x41C, 0x43E, 0x441, 0x43A, 0x432, 0x430}), ", ", Cp({0x5E9, 0x5DC, 0x5D5, 0x5DD}), "!"),
       {Cp({0x41C, 0x43E, 0x441, 0x43A, 0x432, 0x430}), Cp({0x5E9, 0x5DC, 0x5D5, 0x5DD})}},
      {Cp({0x5E6, 0x5D4, 0x22, 0x5DC}), {Cp({0x5E6, 0x5D4, 0x22, 0x5DC})}},  // Hebrew gershayim
      {Cat(Cp({0x627, 0x644, 0x639, 0x631, 0x628, 0x64A, 0x629}), " abc"),
       {Cp({0x627, 0x644, 0x639, 0x631, 0x628, 0x64A, 0x629}), "abc"}},
      {Cat("caf", Cp({'e', 0x301}), " ok"), {"cafe", "ok"}},
      {"", {}},
      {"  ,.;!? -- ", {}},
      {"a\r\nb", {"a", "b"}},
      {Cp({0x1F1E9, 0x1F1EA}), {}},  // no letters: split, and neither is word-like
      {Cat("x", Cp({0x200D}), "y"), {Cat("x", Cp({0x200D}), "y")}},  // the joiner is skipped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Words(c.text), c.words) << c.text;
  }
}

TEST(WordSegments, AccentAfterALetterOpensTheNextSegment) {
  // The accent is skipped by the rules, so the letter's segment ends before
  // it and the accent begins the following (non-word) segment.
  const std::string text = Cat("a", Cp({0x301}), " ");
  EXPECT_EQ(WordSegments(text), (std::vector<ByteRange>{{0, 1}}));
  struct Seen {
    ByteRange range;
    bool wordLike;
  };
  std::vector<Seen> all;
  WordBreakEngine engine;
  auto sink = [&](ByteRange r, bool w) { all.push_back({r, w}); };
  size_t pos = 0;
  uint32_t c;
  while (NextLenientCodePoint(text, pos, c)) engine.Feed(c, static_cast<uint32_t>(pos), sink);
  engine.Finish(sink);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].range, (ByteRange{0, 1}));
  EXPECT_EQ(all[1].range, (ByteRange{1, 4}));
  EXPECT_FALSE(all[1].wordLike);
}

TEST(WordSegments, RegionalIndicatorsSplitBetweenCodePoints) {
  std::vector<ByteRange> segments;
  const std::string flags = Cp({0x1F1E9, 0x1F1EA});
  WordBreakEngine engine;
  auto sink = [&](ByteRange r, bool) { segments.push_back(r); };
  size_t pos = 0;
  uint32_t c;
  while (NextLenientCodePoint(flags, pos, c)) engine.Feed(c, static_cast<uint32_t>(pos), sink);
  engine.Finish(sink);
  EXPECT_EQ(segments, (std::vector<ByteRange>{{0, 4}, {4, 8}}));
}

TEST(WordSegments, InvalidBytesAreSkipped) {
  // A skipped byte after a boundary belongs to the segment that follows.
  EXPECT_EQ(Words("ab\xFF" "cd \x80x"), (List{"ab\xFF" "cd", "\x80x"}));
}

}  // namespace
}  // namespace bh
