#include "base/unicode/UnicodeProperties.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(UnicodeProperties, WordBreakClassesWithTheSystemsAdjustments) {
  struct Case {
    uint32_t codePoint;
    WordBreak expected;
  } cases[] = {
      {0x20, WordBreak::Space},       {0xA0, WordBreak::Space},          {0x202F, WordBreak::Space},
      {'.', WordBreak::MidNum},       {',', WordBreak::MidNum},          {';', WordBreak::MidNum},
      {0x2019, WordBreak::MidNumLet}, {'_', WordBreak::Other},           {0xFF3F, WordBreak::Other},
      {'0', WordBreak::Numeric},      {'a', WordBreak::ALetter},         {0x301, WordBreak::Extend},
      {0x200D, WordBreak::ZWJ},       {0x1F1E6, WordBreak::RegionalIndicator},
      {0x3000, WordBreak::Other},     {0x0A, WordBreak::LF},             {0x0D, WordBreak::CR},
      {0x85, WordBreak::Newline},     {'"', WordBreak::DoubleQuote},     {'\'', WordBreak::SingleQuote},
      {':', WordBreak::MidLetter},    {0x5D0, WordBreak::HebrewLetter},  {0x30A2, WordBreak::Katakana},
      {0x203F, WordBreak::ExtendNumLet}, {0xAD, WordBreak::Format},      {0x1F466, WordBreak::EBaseGAZ},
      {0x1F3FB, WordBreak::EModifier}, {0x2764, WordBreak::GlueAfterZwj}, {0x261D, WordBreak::EBase},
      {0x0, WordBreak::Other},        {0x10FFFF, WordBreak::Other},      {0xFFFFFFFF, WordBreak::Other},
      // Unicode 9.0 classes, not those of later versions.
      {0x1F1E6 + 25, WordBreak::RegionalIndicator}, {0x0D3B, WordBreak::Other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WordBreakClass(c.codePoint), c.expected) << std::hex << c.codePoint;
  }
}

TEST(UnicodeProperties, GeneralCategoryAndMajorClass) {
  struct Case {
    uint32_t codePoint;
    Category category;
    MajorClass major;
  } cases[] = {
      {'A', Category::Lu, MajorClass::Letter},        {'a', Category::Ll, MajorClass::Letter},
      {'0', Category::Nd, MajorClass::Number},        {0x20, Category::Zs, MajorClass::Separator},
      {0x378, Category::Cn, MajorClass::Unassigned},  {0x110000, Category::Cn, MajorClass::Unassigned},
      {0, Category::Cc, MajorClass::Other},           {'!', Category::Po, MajorClass::Punctuation},
      {'$', Category::Sc, MajorClass::Symbol},        {0x301, Category::Mn, MajorClass::Mark},
      {0x4E00, Category::Lo, MajorClass::Letter},     {0x1C5, Category::Lt, MajorClass::Letter},
      {0x2160, Category::Nl, MajorClass::Number},     {0xD800, Category::Cs, MajorClass::Other},
      {0xE000, Category::Co, MajorClass::Other},      {0x2028, Category::Zl, MajorClass::Separator},
      {0x10FFFD, Category::Co, MajorClass::Other},    {0x10FFFE, Category::Cn, MajorClass::Unassigned},
      // Assigned after Unicode 9.0, so still unassigned here.
      {0x0860, Category::Cn, MajorClass::Unassigned}, {0x1F6F7, Category::Cn, MajorClass::Unassigned},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GeneralCategory(c.codePoint), c.category) << std::hex << c.codePoint;
    EXPECT_EQ(CharClass(c.codePoint), c.major) << std::hex << c.codePoint;
  }
}

TEST(UnicodeProperties, CombiningClasses) {
  EXPECT_EQ(CombiningClass(0x301), 230);
  EXPECT_EQ(CombiningClass(0x323), 220);
  EXPECT_EQ(CombiningClass(0x345), 240);
  EXPECT_EQ(CombiningClass(0x1E94A), 7);
  EXPECT_EQ(CombiningClass('a'), 0);
  EXPECT_EQ(CombiningClass(0x0D3B), 0);  // added after 9.0
  EXPECT_EQ(CombiningClass(0xFFFFFFFF), 0);
}

TEST(UnicodeProperties, DecompositionsAndFoldings) {
  auto d = DecompositionOf(0xC4);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0], 'A');
  EXPECT_EQ(d[1], 0x308u);
  EXPECT_EQ(DecompositionOf(0xFDFA).size(), 18u);
  EXPECT_TRUE(DecompositionOf('a').empty());
  EXPECT_TRUE(DecompositionOf(0xAC00).empty());  // Hangul decomposes by rule

  uint32_t out[3];
  ASSERT_EQ(CaseFoldingOf('A', out), 1u);
  EXPECT_EQ(out[0], 'a');
  ASSERT_EQ(CaseFoldingOf(0xDF, out), 2u);
  EXPECT_EQ(out[0], 's');
  EXPECT_EQ(out[1], 's');
  ASSERT_EQ(CaseFoldingOf(0x390, out), 3u);
  EXPECT_EQ(out[0], 0x3B9u);
  EXPECT_EQ(out[2], 0x301u);
  ASSERT_EQ(CaseFoldingOf(0x10400, out), 1u);  // beyond the BMP
  EXPECT_EQ(out[0], 0x10428u);
  EXPECT_EQ(CaseFoldingOf('a', out), 0u);
  EXPECT_EQ(CaseFoldingOf(0x130, out), 2u);  // full folding, not the Turkic one
}

}  // namespace
}  // namespace bh
