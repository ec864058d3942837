#include "base/unicode/TextFold.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/base/unicode/UnicodeTestText.h"

namespace bh {
namespace {

using test::Cat;
using test::Cp;

std::string Fold(std::string_view text) { return TextFold(text, FoldCase::Yes, StripAccents::Yes); }

TEST(TextFold, BothFlagsAsEveryCallerUsesThem) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"\xC3\x84", "a"},                       // Ä
      {"A\xCC\x88", "a"},                      // A + U+0308
      {"\xC3\xA4", "a"},                       // ä
      {"a\xCC\x88", "a"},
      {Cp({0x1D5}), "u"},                      // Ǖ: triple
      {"Stra\xC3\x9F" "e", "strasse"},
      {Cp({0xFB01}), "fi"},
      {Cp({0xFF21}), "a"},                     // full-width A
      {Cp({0xFF2D, 0xFF59, 0xFF2E, 0xFF41, 0xFF4D, 0xFF45}), "myname"},
      {Cp({0x2460}), "1"},                     // circled one
      {Cp({0x1D400}), "a"},                    // mathematical bold A, beyond the BMP
      {Cp({0x141}), "l"},                      // Ł: single table
      {Cp({0x110}), "d"},                      // Đ
      {Cp({0x419}), Cp({0x438, 0x306})},       // Й keeps its breve, not recomposed
      {Cp({0x401}), Cp({0x435, 0x308})},       // Ё
      {"x\xCC\x82", "x\xCC\x82"},              // x + U+0302 is no pair of the tables
      {Cp({0xD55C}), Cp({0x1112, 0x1161, 0x11AB})},  // 한: three jamo
      {Cp({0xAC00}), Cp({0x1100, 0x1161})},          // 가: two jamo
      {Cp({'x', 0x301, 0x323}), Cp({'x', 0x323, 0x301})},  // canonical order
      {Cp({'e', 0x301, 0x323}), "e"},          // both pairs stripped in turn
      {Cp({0x1FE}), "o"},                      // Ǿ: pair, then single
      {Cp({0x2126}), Cp({0x3C9})},             // Ohm sign: canonical singleton, folded
      {Cp({0x212B}), "a"},                     // Angstrom sign
      {Cp({0x3390}), "hz"},                    // ㎐
      {"Bj\xC3\xB6rn \xC3\x98stergaard", "bjorn ostergaard"},
      {Cp({0x1F600}), Cp({0x1F600})},          // outside the BMP, passes through
      {Cat("a", Cp({0x1F600}), "\xC3\xA9"), Cat("a", Cp({0x1F600}), "e")},  // window flushed around it
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Fold(c.in), c.out) << c.in;
}

TEST(TextFold, UndecodableBytesAndZerosVanish) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {std::string("a\0b", 3), "ab"},
      {"a\xC0\x80" "b", "ab"},                 // overlong zero
      {"a\x80\x80" "b", "ab"},                 // lone continuation bytes
      {"a\xED\xA0\x80" "b", "ab"},             // encoded surrogate
      {"a\xFF\xFE" "b", "ab"},
      {"a\xC3" "b", "ab"},                     // cut short by an ASCII byte
      {"a\xE2\x82", "a"},                      // cut short by the end
      {"\xE2\xC3\xA9", "e"},                   // a new lead byte restarts
      {"a\xF4\x90\x80\x80" "b", "ab"},         // above U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(Fold(c.in), c.out);
}

TEST(TextFold, EachFlagAlone) {
  EXPECT_EQ(TextFold("\xC3\x84", FoldCase::No, StripAccents::Yes), "A");
  EXPECT_EQ(TextFold("\xC3\x84", FoldCase::Yes, StripAccents::No), "a\xCC\x88");
  EXPECT_EQ(TextFold("\xC3\x84", FoldCase::No, StripAccents::No), "A\xCC\x88");
  EXPECT_EQ(TextFold(Cp({0x1FE}), FoldCase::No, StripAccents::Yes), "O");
  EXPECT_EQ(TextFold(Cp({'x', 0x301, 0x323}), FoldCase::No, StripAccents::No), Cp({'x', 0x323, 0x301}));
  EXPECT_EQ(TextFold(Cp({0xFF21}), FoldCase::No, StripAccents::No), "A");
  // Marks of equal class keep their order.
  EXPECT_EQ(TextFold(Cp({'x', 0x301, 0x300, 0x323}), FoldCase::No, StripAccents::No),
            Cp({'x', 0x323, 0x301, 0x300}));
}

TEST(TextFold, SpellingsOfOneNameCoincide) {
  const std::string key = Fold("Zoe");
  for (const std::string& spelling :
       {std::string("ZOE"), std::string("Zo\xC3\xAB"), std::string("ZO\xC3\x8B"), std::string("zoe\xCC\x88"),
        Cp({0xFF3A, 0xFF4F, 0xFF45})}) {
    EXPECT_EQ(Fold(spelling), key) << spelling;
  }
}

TEST(TextFold, FoldedOutputIsStable) {
  // Folding a folded key again changes nothing, so stored keys stay valid.
  for (const std::string& s :
       {std::string("Stra\xC3\x9F" "e"), Cp({0x1D5, 0x419, 0xD55C, 0xFB01, 0x2460, 'x', 0x301, 0x323}),
        Cp({0x1E9E, 0x390, 0x1F88})}) {
    const std::string once = Fold(s);
    EXPECT_EQ(Fold(once), once);
  }
}

// Which characters fold to the bytes that matter in file names. Callers
// that turn folded names into file names rely on knowing this set.
TEST(TextFold, CharactersThatFoldToPathSeparatorsOrDots) {
  std::string slash, backslash, dot;
  for (uint32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string folded = Fold(Cp({c}));
    if (folded.find('/') != std::string::npos) slash += Cp({c});
    if (folded.find('\\') != std::string::npos) backslash += Cp({c});
    if (folded.find('.') != std::string::npos) dot += Cp({c});
  }
  EXPECT_EQ(slash, Cp({0x2100, 0x2101, 0x2105, 0x2106, 0xFF0F}));
  EXPECT_EQ(backslash, Cp({0xFE68, 0xFF3C}));
  EXPECT_NE(dot.find(Cp({0x2025})), std::string::npos);  // two dot leader gives ".."
  EXPECT_EQ(Fold(Cp({0x2025})), "..");
  EXPECT_EQ(Fold(Cp({0x2026})), "...");
  EXPECT_EQ(Fold(Cp({0xFF0E, 0xFF0E})), "..");
  EXPECT_EQ(Fold("../x"), "../x");  // ASCII passes through unchanged
}

}  // namespace
}  // namespace bh
