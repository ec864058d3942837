#include "base/text/Utf8.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(Utf8, DecodeLengths) {
  struct Case {
    std::string bytes;
    size_t length;
    uint32_t codePoint;
  } cases[] = {
      {std::string(1, '\0'), 1, 0},
      {"A", 1, 'A'},
      {"\xC3\xA9", 2, 0xE9},
      {"\xE2\x82\xAC", 3, 0x20AC},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xC0\x80", 0, 0},
      {"\xE0\x80\x80", 0, 0},
      {"\xED\xB0\x80", 0, 0},
      {"\xF4\x90\x80\x80", 0, 0},
      {"\x80", 0, 0},
      {"\xF8\x88\x80\x80\x80", 0, 0},
      {"\xC3", 0, 0},
      {"\xC3(", 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t cp = 0;
    EXPECT_EQ(DecodeUtf8Char(c.bytes.data(), c.bytes.size(), cp), c.length) << c.bytes;
    if (c.length) {
      EXPECT_EQ(cp, c.codePoint);
    }
    EXPECT_EQ(Utf8CharLength(c.bytes.c_str()), c.length ? c.length : 1);
  }
  uint32_t cp = 7;
  EXPECT_EQ(DecodeUtf8CharGuarded("", 0, cp), 0u);
  EXPECT_EQ(cp, 0u);
}

TEST(Utf8, Encode) {
  char buf[5];
  size_t n;
  ASSERT_TRUE(EncodeUtf8(0x1F600, buf, n));
  EXPECT_EQ(std::string(buf, n), "\xF0\x9F\x98\x80");
  EXPECT_EQ(buf[4], 0);
  ASSERT_TRUE(EncodeUtf8(0xE9, buf, n));
  EXPECT_EQ(std::string(buf, n), "\xC3\xA9");
  EXPECT_EQ(buf[2], 0);
  for (uint32_t bad : {0xD800u, 0xDFFFu, 0x110000u}) {
    EXPECT_FALSE(EncodeUtf8(bad, buf, n));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(std::string(buf, 5), std::string(5, '\0'));
  }
}

TEST(Utf8, RepairCountAndTruncate) {
  EXPECT_EQ(ReplaceInvalidUtf8("a\xFF\xC3\xA9\xE2\x82"), "a_\xC3\xA9__");
  EXPECT_EQ(CountUtf8Chars("a\xFF\xC3\xA9\xE2\x82"), 5u);
  EXPECT_EQ(TruncateUtf8("a\xC3\xA9", 1), "a");
  EXPECT_EQ(TruncateUtf8("\xFF" "a", 1), "\xFF");
  EXPECT_EQ(TruncateUtf8("a\xC3\xA9", 0), "");
  EXPECT_EQ(TruncateUtf8("a\xC3\xA9", 9), "a\xC3\xA9");
}

TEST(Utf8, SanitizeControlChars) {
  struct Case {
    LineBreaks breaks;
    int32_t tab;
    std::string out;
  } cases[] = {
      {LineBreaks::Keep, 4, "a    b\r\n_\x7F\xFF"},
      {LineBreaks::Keep, 0, "ab\r\n_\x7F\xFF"},
      {LineBreaks::Keep, kKeepTabs, "a\tb\r\n_\x7F\xFF"},
      {LineBreaks::Keep, -2, "a_b\r\n_\x7F\xFF"},
      {LineBreaks::Keep, 1000, "ab\r\n_\x7F\xFF"},
      {LineBreaks::Replace, 1, "a b___\x7F\xFF"},
  };
  const std::string in = std::string("a\tb\r\n") + '\0' + "\x7F\xFF";
  for (const Case& c : cases) EXPECT_EQ(SanitizeControlChars(in, c.breaks, c.tab), c.out) << c.tab;
}

}  // namespace
}  // namespace bh
