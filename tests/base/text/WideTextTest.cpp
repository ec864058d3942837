#include "base/text/WideText.h"

#include <gtest/gtest.h>

#include "base/text/Utf8.h"

namespace bh {
namespace {

std::string Bytes(std::initializer_list<unsigned char> b) { return std::string(b.begin(), b.end()); }

TEST(Utf8ToWide, InvalidInputBecomesUnderscores) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"abc", u"abc"},
      {Bytes({0xC0, 0x80}), u"__"},                       // overlong NUL
      {Bytes({0xED, 0xA0, 0x80}), u"___"},                // encoded surrogate
      {Bytes({0xF4, 0x90, 0x80, 0x80}), u"____"},         // above U+10FFFF
      {Bytes({0xF0, 0x9F, 0x98, 0x80}), u"\xD83D\xDE00"},  // one emoji as a pair
      {Bytes({'x', 0xE2, 0x82}), u"x__"},                 // cut 3-byte sequence
      {Bytes({0xFF, 'a'}), u"_a"},
      {Bytes({0xC3, 0xA9}), u"\u00E9"},
      {Bytes({0xE2, 0x82, 0xAC}), u"\u20AC"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToWide(c.in), c.out) << c.in;
}

TEST(Utf8ToWide, LengthRules) {
  EXPECT_EQ(Utf8ToWide("abc", -1), u"abc");
  EXPECT_EQ(Utf8ToWide("abc", 2), u"ab");
  const char withNul[] = {'a', '\0', 'b'};
  EXPECT_EQ(Utf8ToWide(withNul, 3), std::u16string(u"a\0b", 3));
}

TEST(WideToUtf8, SurrogatesAndZeros) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {
      {std::u16string(u"\xD800" u"A"), "_A"},
      {std::u16string(1, u'\xDC00'), "_"},
      {std::u16string(u"a\xD800"), "a_"},  // high surrogate as the last unit
      {std::u16string(u"a\0b", 3), "ab"},   // a 0 unit is dropped
      {std::u16string(u"\xD83D\xDE00"), Bytes({0xF0, 0x9F, 0x98, 0x80})},
      {std::u16string(u"\xDE00\xD83D"), "__"},  // reversed pair
      {std::u16string(u"\u00E9\u20AC"), Bytes({0xC3, 0xA9, 0xE2, 0x82, 0xAC})},
  };
  for (const Case& c : cases) EXPECT_EQ(WideToUtf8(c.in), c.out);
}

TEST(WideToUtf8, NegativeLengthStopsAtTerminator) {
  const char16_t text[] = {u'a', 0xD800, 0, u'b'};
  EXPECT_EQ(WideToUtf8(text, -1), "a_");
}

// Text exchanged with other programs: what is not valid becomes U+FFFD, as
// their converters write it, and 0 units stay for the reader to stop at.
TEST(WideText, ExchangeRuleReplacesAndKeepsZeros) {
  const std::string fffd = Bytes({0xEF, 0xBF, 0xBD});
  struct ToWide {
    std::string in;
    std::u16string out;
  } toWide[] = {
      {Bytes({0xC0, 0x80}), u"\uFFFD\uFFFD"},
      {Bytes({'x', 0xE2, 0x82}), u"x\uFFFD\uFFFD"},
      {Bytes({0xED, 0xA0, 0x80, 'a'}), u"\uFFFD\uFFFD\uFFFDa"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {Bytes({0xC3, 0xA9}), u"\u00E9"},
  };
  for (const ToWide& c : toWide) EXPECT_EQ(Utf8ToWide(c.in, WideTextRule::Exchange), c.out) << c.in;
  struct ToUtf8 {
    std::u16string in;
    std::string out;
  } toUtf8[] = {
      {std::u16string(u"\xD800" u"A"), fffd + "A"},
      {std::u16string(u"a\xD800"), "a" + fffd},
      {std::u16string(u"\xDE00\xD83D"), fffd + fffd},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {std::u16string(u"\xD83D\xDE00"), Bytes({0xF0, 0x9F, 0x98, 0x80})},
  };
  for (const ToUtf8& c : toUtf8) EXPECT_EQ(WideToUtf8(c.in, WideTextRule::Exchange), c.out);
}

TEST(WideText, RoundTripOfValidText) {
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80 \xE4\xB8\xAD";
  EXPECT_EQ(WideToUtf8(Utf8ToWide(text)), text);
}

TEST(TextIndexMap, FilledByBothDirections) {
  TextIndexMap map;
  const std::string text = Bytes({0xC3, 0xA9, 'x'});
  const std::u16string wide = Utf8ToWide(text, &map);
  EXPECT_EQ(map.byteToUnit, (std::vector<uint32_t>{0, 0, 1, 2}));
  EXPECT_EQ(map.unitToByte, (std::vector<uint32_t>{0, 2, 3}));
  EXPECT_TRUE(map.byteToUnitFilled && map.unitToByteFilled);

  TextIndexMap back;
  EXPECT_EQ(WideToUtf8(wide, &back), text);
  EXPECT_EQ(back.byteToUnit, (std::vector<uint32_t>{0, 0, 1}));
  EXPECT_EQ(back.unitToByte, (std::vector<uint32_t>{0, 2}));

  TextIndexMap pair;
  Utf8ToWide(Bytes({'a', 0xF0, 0x9F, 0x98, 0x80}), &pair);
  EXPECT_EQ(pair.unitToByte, (std::vector<uint32_t>{0, 1, 1, 5}));
  EXPECT_EQ(pair.byteToUnit, (std::vector<uint32_t>{0, 1, 1, 1, 1, 3}));

  TextIndexMap empty;
  EXPECT_TRUE(Utf8ToWide("", &empty).empty());
  EXPECT_EQ(empty.byteToUnit, std::vector<uint32_t>{0});
  EXPECT_EQ(empty.unitToByte, std::vector<uint32_t>{0});
}

}  // namespace
}  // namespace bh
