#include "web/render/markup/MarkupText.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(MarkupTextTest, EscapeMarkupText) {
  EXPECT_EQ(EscapeMarkupText("a<b>&'\"\nc\td\re", "<br/>"), "a&lt;b&gt;&amp;&#39;&quot;<br/>c d e");
  EXPECT_EQ(EscapeMarkupAttribute("x\ny"), "x y");
}

TEST(MarkupTextTest, EscapeTextareaText) {
  EXPECT_EQ(EscapeTextareaText("a\r\nb\r\n"), "a\nb\n");
  EXPECT_EQ(EscapeTextareaText("a\rb\r"), "a\nb\n");
  EXPECT_EQ(EscapeTextareaText("<\t>"), "&lt; &gt;");
}

TEST(MarkupTextTest, SpaceRuns) {
  EXPECT_EQ(SpaceRunsToEntities("   "), "&#8197; &#8197;");
  EXPECT_EQ(SpaceRunsToEntities("a   b"), "a &#8197; b");
  EXPECT_EQ(SpaceRunsToEntities("a b"), "a b");
}

TEST(MarkupTextTest, QuoteDataValue) {
  EXPECT_EQ(QuoteDataValue("a\nb"), "\"a%0Ab\"");
  EXPECT_EQ(QuoteDataValue("\"x"), "\"%22x\"");
  EXPECT_EQ(QuoteDataValue("50%"), "50%");
  EXPECT_EQ(QuoteDataValue("t\t%"), "\"t%09%25\"");
}

TEST(MarkupTextTest, TrimPrefixAndFirstLine) {
  EXPECT_EQ(MarkupTrim("\t \r\n a  b \n\r\t"), "a  b");
  EXPECT_EQ(MarkupTrim("     "), "");
  EXPECT_EQ(MarkupTrim("\x80 x \x80"), "\x80 x \x80");

  EXPECT_TRUE(MatchLinkPrefix("MAGNET:?xt", "magnet:"));
  EXPECT_FALSE(MatchLinkPrefix("magnet:", "magnet:"));
  EXPECT_FALSE(MatchLinkPrefix("magnet: x", "magnet:"));

  std::string text = "one\r\ntwo\rthree";
  EXPECT_EQ(FirstLine(text), "one");
  EXPECT_EQ(text, "two\rthree");
  EXPECT_EQ(FirstLine(text), "two");
  EXPECT_EQ(FirstLine(text), "three");
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace bh
