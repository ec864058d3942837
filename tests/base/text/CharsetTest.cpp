#include "base/text/Charset.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(Charset, FindByAlias) {
  struct Case {
    const char* name;
    int32_t index;
  } cases[] = {
      {"UTF-8", 0},        {"utf_8", 0},         {"Utf8", 0},          {"utf 8", -1},     {" utf-8", -1},
      {"ISO_8859-1", 26},  {"iso-8859-1", 26},   {"LATIN1", 26},       {"CP819", 26},     {"Windows-1252", 28},
      {"US-ASCII", 28},    {"x-ansi", 28},       {"ISO-8859-8", 15},   {"windows-1255", 15}, {"cp1255", 15},
      {"windows-1259", -1}, {"Shift_JIS", 17},   {"GBK", 4},           {"big5", 6},       {"KS_C_5601-1987", 20},
      {"TIS-620", 22},     {"", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(Charset::Find(c.name), c.index) << c.name;
}

TEST(Charset, Names) {
  EXPECT_EQ(Charset::DisplayName(28), "Western (Windows 1252)");
  EXPECT_EQ(Charset::PreferredName(6), "Big5");
  EXPECT_EQ(Charset::DisplayName(29), "");
  EXPECT_EQ(Charset::PreferredName(1000), "");
  const auto names = Charset::DisplayNames();
  ASSERT_EQ(names.size(), 29u);
  EXPECT_EQ(names[0], "UTF-8 Unicode");
  EXPECT_EQ(names[7], "Baltic (ISO-8859-4)");
}

// Every code page of the table, on characters outside ASCII between ASCII
// letters: encoding gives the expected bytes and decoding gives the text back.
TEST(Charset, EachCodePageBothWays) {
  struct Case {
    const char* name;
    std::string text;
    std::string bytes;
  } cases[] = {
      {"arabic", "\xD8\xA7", "\xC7"},
      {"cp1256", "\xD8\xA7", "\xC7"},
      {"EUC-CN", "\xE4\xB8\xAD", "\xD6\xD0"},
      {"gb2312", "\xE4\xB8\xAD", "\xD6\xD0"},
      {"gb18030", "\xE4\xB8\xAD\xE2\x82\xAC", "\xD6\xD0\xA2\xE3"},
      {"big5", "\xE4\xB8\xAD", "\xA4\xA4"},
      {"latin4", "\xC4\x81", "\xE0"},
      {"cp1257", "\xC4\x81", "\xE2"},
      {"latin2", "\xC5\x82", "\xB3"},
      {"cp1250", "\xC5\x82", "\xB3"},
      {"cyrillic", "\xD0\x96", "\xB6"},
      {"cp1251", "\xD0\x96", "\xC6"},
      {"greek", "\xCE\xB1", "\xE1"},
      {"cp1253", "\xCE\xB1", "\xE1"},
      {"hebrew", "\xD7\x90", "\xE0"},
      {"euc-jp", "\xE3\x81\x82", "\xA4\xA2"},
      {"shift_jis", "\xE3\x81\x82", "\x82\xA0"},
      {"euc-kr", "\xEA\xB0\x80", "\xB0\xA1"},
      {"iso-2022-kr", "\xEA\xB0\x80", "\x0E\x30\x21\x0F"},
      {"korean", "\xEA\xB0\x80", "\xB0\xA1"},
      {"latin3", "\xC4\x9D", "\xF8"},
      {"windows-874", "\xE0\xB8\x81", "\xA1"},
      {"latin5", "\xC4\x9F", "\xF0"},
      {"cp1254", "\xC4\x9F", "\xF0"},
      {"cp1258", "\xC4\x91", "\xF0"},
      {"latin1", "\xC3\xA9", "\xE9"},
      {"cp1252", "\xC3\xA9\xE2\x82\xAC\xC3\x9F", "\xE9\x80\xDF"},
      {"shift_jis", "\xE3\x81\x82\xE3\x82\xA2\xE6\xBC\xA2", "\x82\xA0\x83\x41\x8A\xBF"},
      {"euc-jp", "\xE3\x81\x82\xE3\x82\xA2\xE6\xBC\xA2", "\xA4\xA2\xA5\xA2\xB4\xC1"},
      {"cp1251", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xCF\xF0\xE8\xE2\xE5\xF2"},
      {"latin9", "\xE2\x82\xAC", "\xA4"},
      {"cp1252", "\xE2\x82\xAC", "\x80"},
  };
  for (const Case& c : cases) {
    const int32_t index = Charset::Find(c.name);
    ASSERT_GT(index, 0) << c.name;
    const std::string text = "a" + c.text + "z";
    std::string bytes = "a" + c.bytes + "z";
    // The 7-bit Korean form announces itself once at the start.
    if (std::string_view(c.name) == "iso-2022-kr") bytes.insert(0, "\x1B$)C");
    bool error = true;
    EXPECT_EQ(Charset::Encode(text, static_cast<uint32_t>(index), &error), bytes) << c.name;
    EXPECT_FALSE(error);
    error = true;
    EXPECT_EQ(Charset::Decode(bytes, static_cast<uint32_t>(index), &error), text) << c.name;
    EXPECT_FALSE(error);
  }
}

TEST(Charset, UndefinedAndUnmappable) {
  const auto cp1252 = static_cast<uint32_t>(Charset::Find("cp1252"));
  // 0x81 is not defined in windows-1252: U+FFFD, and decoding goes on.
  EXPECT_EQ(Charset::Decode("a\x81" "b", cp1252), "a\xEF\xBF\xBD" "b");
  // A character the code page cannot hold becomes '?'; so does one outside the BMP.
  EXPECT_EQ(Charset::Encode("a\xE4\xB8\xAD" "b\xF0\x9F\x98\x80" "c", cp1252), "a?b?c");
  // A cut double-byte sequence at the end.
  const auto sjis = static_cast<uint32_t>(Charset::Find("shift_jis"));
  EXPECT_EQ(Charset::Decode("a\x82", sjis), "a\xEF\xBF\xBD");
  // Invalid UTF-8 is repaired before encoding.
  EXPECT_EQ(Charset::Encode("a\xFF", cp1252), "a_");
}

TEST(Charset, PassThroughLimitsAndNul) {
  bool error = true;
  EXPECT_EQ(Charset::Decode("\xFF\xFE", 0, &error), "\xFF\xFE");  // UTF-8 is not converted
  EXPECT_FALSE(error);
  EXPECT_EQ(Charset::Decode("abc", 29, &error), "");
  EXPECT_TRUE(error);
  EXPECT_EQ(Charset::Encode("abc", 99, &error), "");
  EXPECT_TRUE(error);
  EXPECT_EQ(Charset::Decode("", 26, &error), "");
  EXPECT_FALSE(error);
  EXPECT_EQ(Charset::Decode(std::string("ab\0cd", 5), 26), "ab");
  EXPECT_EQ(Charset::Decode("\xE9", 26), "\xC3\xA9");
}

}  // namespace
}  // namespace bh
