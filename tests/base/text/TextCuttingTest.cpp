#include "base/text/TextCutting.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// Each take operation on both forms: result and what remains.
TEST(TextCutting, TakeOperations) {
  enum Op { Until, Token, After };
  struct Case {
    Op op;
    const char* text;
    char c;
    const char* result;
    const char* rest;
  } cases[] = {
      {Until, "key=value", '=', "key", "value"}, {Until, "key=value", ':', "", "key=value"},
      {Until, "", '=', "", ""},                  {Token, "abc", ' ', "abc", ""},
      {Token, "abc ", ' ', "abc", ""},           {Token, " abc", ' ', "", "abc"},
      {After, "a=b=c", '=', "b=c", "a"},         {After, "abc", '=', "", "abc"},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    TextSpan span(text);
    std::string str = text;
    TextSpan r;
    std::string s;
    switch (c.op) {
      case Until: r = TakeUntilChar(span, c.c); s = TakeUntilChar(str, c.c); break;
      case Token: r = TakeToken(span, c.c); s = TakeToken(str, c.c); break;
      case After: r = TakeAfterChar(span, c.c); s = TakeAfterChar(str, c.c); break;
    }
    EXPECT_EQ(r.View(), c.result) << c.text;
    EXPECT_EQ(span.View(), c.rest) << c.text;
    EXPECT_EQ(s, c.result) << c.text;
    EXPECT_EQ(str, c.rest) << c.text;
  }
}

TEST(TextCutting, LastCharAndHead) {
  std::string path = "dir/sub/file";
  EXPECT_EQ(TakeAfterLastChar(path, '/'), "file");
  EXPECT_EQ(path, "dir/sub");
  path = "dir/sub/file";
  EXPECT_EQ(TakeUntilLastChar(path, '/'), "dir/sub");
  EXPECT_EQ(path, "file");
  EXPECT_EQ(TakeUntilLastChar(path, '/'), "");
  EXPECT_EQ(path, "file");
  std::string head = "Header: value";
  EXPECT_EQ(CutHead(head, 6, 2), "Header");
  EXPECT_EQ(head, "value");
}

TEST(TextCutting, Lines) {
  const std::string text = "a\r\nb\rc\n";
  TextSpan span(text);
  EXPECT_EQ(TakeLine(span).View(), "a");
  EXPECT_EQ(TakeLine(span).View(), "b");
  EXPECT_EQ(TakeLine(span).View(), "c");
  EXPECT_TRUE(span.empty());
  EXPECT_EQ(SplitLines(std::string_view("a\n\nb"), EmptyLines::Keep), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(SplitLines(std::string_view("a\n\nb"), EmptyLines::Drop), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SplitLines(std::string_view("a\r\n"), EmptyLines::Keep), (std::vector<std::string>{"a", ""}));
  EXPECT_TRUE(SplitLines(std::string_view(""), EmptyLines::Keep).empty());
}

TEST(TextCutting, NextWord) {
  const std::string text = "  name='a b' x";
  TextSpan span(text);
  const WordOptions options{.equalsIsWord = true, .singleQuotes = true};
  EXPECT_EQ(NextWord(span, options).View(), "name");
  EXPECT_EQ(NextWord(span, options).View(), "=");
  EXPECT_EQ(NextWord(span, options).View(), "'a b'");
  EXPECT_EQ(NextWord(span, options).View(), "x");
  EXPECT_EQ(NextWord(span, options).View(), "");

  std::string str = "\"open\nrest\" tail";
  EXPECT_EQ(NextWord(str, WordOptions{.doubleQuotes = true}), "\"open");
  EXPECT_EQ(str, "\nrest\" tail");
  str = "\"open\nrest\" tail";
  EXPECT_EQ(NextWord(str, WordOptions{.doubleQuotes = true, .quotesSpanLines = true}), "\"open\nrest\"");
  EXPECT_EQ(str, " tail");
}

TEST(TextCutting, SmallOperations) {
  EXPECT_TRUE(EqualsNoCase(std::string_view("GMT"), "gmt"));
  EXPECT_FALSE(EqualsNoCase(std::string_view("GMT "), "gmt"));
  EXPECT_TRUE(StartsWithNoCase(TextSpan(std::string_view("MONDAY")), "mon"));
  EXPECT_FALSE(StartsWithNoCase(TextSpan(std::string_view("mo")), "mon"));
  EXPECT_EQ(TrimChar("//a/b//", '/'), "a/b");
  EXPECT_EQ(TrimChar("///", '/'), "");
  EXPECT_EQ(PrefixBeforeChar("a;b", ';'), "a");
  EXPECT_EQ(PrefixBeforeChar("ab", ';'), "ab");
  std::string s = "./x";
  EXPECT_TRUE(StripPrefixIfPresent(s, "./"));
  EXPECT_EQ(s, "x");
  EXPECT_FALSE(StripPrefixIfPresent(s, "./"));
  EXPECT_EQ(ToLowerAscii("AbC\xC3\x89"), "abc\xC3\x89");
  const std::string hay = "abcXdef";
  EXPECT_EQ(FindByteNoCase(hay.data(), hay.data() + hay.size(), 'x'), hay.data() + 3);
  EXPECT_EQ(FindByteNoCase(hay.data(), hay.data() + hay.size(), 'z'), hay.data() + hay.size());
  EXPECT_EQ(SplitString("a,b,", ','), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_TRUE(SplitString("", ',').empty());
  EXPECT_EQ(JoinStrings({}, ','), "");
  EXPECT_EQ(JoinStrings({"", "", "b"}, ','), "b");
  EXPECT_EQ(JoinStrings({"a", "", "b"}, ','), "a,,b");
  std::vector<std::string> list = StringListAppend({"a"}, "b");
  EXPECT_EQ(PopBackString(list), "b");
  EXPECT_EQ(list, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace bh
