#include "base/text/NumberText.h"

#include <gtest/gtest.h>

#include "base/text/HexEncode.h"
#include "base/text/LineEndings.h"
#include "base/text/Wildcard.h"

namespace bh {
namespace {

TEST(ParseUnsigned, StrictCases) {
  struct Case {
    const char* text;
    uint64_t u32;
    uint64_t u64;
  } cases[] = {
      {"007", 7, 7},
      {"", 0, 0},
      {" 7", 0, 0},
      {"7 ", 0, 0},
      {"+7", 0, 0},
      {"-7", 0, 0},
      {"7a", 0, 0},
      {"4294967295", 4294967295u, 4294967295u},
      {"4294967296", 0, 4294967296u},
      {"18446744073709551615", 0, UINT64_MAX},
      {"18446744073709551616", 0, 0},
      {"000000000000000000000000001", 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseUInt(c.text), c.u32) << c.text;
    EXPECT_EQ(ParseUInt64(c.text), c.u64) << c.text;
  }
}

TEST(ParseSigned, StrictCases) {
  struct Case {
    const char* text;
    int64_t i32;
    int64_t i64;
  } cases[] = {
      {"-2147483648", INT32_MIN, INT32_MIN},
      {"2147483647", INT32_MAX, INT32_MAX},
      {"2147483648", 0, 2147483648LL},
      {"-2147483649", 0, -2147483649LL},
      {"-9223372036854775808", 0, INT64_MIN},
      {"9223372036854775808", 0, 0},
      {"--1", 0, 0},
      {"1-", 0, 0},
      {"-", 0, 0},
      {"", 0, 0},
      {"+1", 0, 0},
      {"-0", 0, 0},
      {"-12", -12, -12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseInt(c.text), c.i32) << c.text;
    EXPECT_EQ(ParseInt64(c.text), c.i64) << c.text;
  }
}

TEST(ParseHex, StrictCases) {
  EXPECT_EQ(ParseHex64("FFFFFFFFFFFFFFFF"), UINT64_MAX);
  EXPECT_EQ(ParseHex64("1FFFFFFFFFFFFFFFF"), 0u);
  EXPECT_EQ(ParseHex32("0x1F"), 0u);
  EXPECT_EQ(ParseHex32("1f"), 31u);
  EXPECT_EQ(ParseHex32("ffffffff"), UINT32_MAX);
  EXPECT_EQ(ParseHex32("100000000"), 0u);
  EXPECT_EQ(ParseHex32(""), 0u);
  EXPECT_EQ(ParseHex32("g"), 0u);
  EXPECT_EQ(ParseHexInt64("8000000000000000"), 0);
  EXPECT_EQ(ParseHexInt64("-8000000000000000"), 0);
  EXPECT_EQ(ParseHexInt64("-1f"), -31);
  EXPECT_EQ(ParseHexInt64("7fffffffffffffff"), INT64_MAX);
  EXPECT_EQ(ParseHexInt32("-7fffffff"), -INT32_MAX);
  EXPECT_EQ(ParseHexInt32("80000000"), 0);
  EXPECT_EQ(ParseHexInt32("-"), 0);
  EXPECT_EQ(ParseHexInt32("1-"), 0);
}

TEST(ParseDecimal, Cases) {
  struct Case {
    const char* text;
    char mark;
    double value;
  } cases[] = {
      {"-0.25", '.', -0.25}, {"3,5", ',', 3.5},   {"3,5", '.', 0},     {"1.2.3", '.', 0},  {".5", '.', 0.5},
      {"5.", '.', 0},        {"", '.', 0},        {"-", '.', 0},       {"12", '.', 12},    {"-12", '.', -12},
      {"1e5", '.', 0},       {" 1", '.', 0},      {"1-", '.', 0},      {"-.5", '.', -0.5}, {"0.05", '.', 0.05},
      {"1.0000000000000000001", '.', 1.0},  // 19 fraction digits
      {"1.00000000000000000001", '.', 0},   // 20 fraction digits
      {"-9223372036854775808", '.', 0},
      {"18446744073709551615", '.', 18446744073709551615.0},
      {"18446744073709551616", '.', 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ParseDecimal(c.text, c.mark), c.value) << c.text;
}

TEST(IntegerWriters, Cases) {
  EXPECT_EQ(IntToString(INT32_MIN), "-2147483648");
  EXPECT_EQ(Int64ToString(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(UInt64ToString(UINT64_MAX), "18446744073709551615");
  EXPECT_EQ(UIntToString(0), "0");
  EXPECT_EQ(UIntToHex(255, HexCase::Lower, 4), "00ff");
  EXPECT_EQ(UIntToHex(0, HexCase::Lower, 0), "0");
  EXPECT_EQ(IntToHex(-255, HexCase::Upper, 4), "-00FF");
  EXPECT_EQ(IntToHex(INT32_MIN, HexCase::Upper, 0), "-80000000");
  EXPECT_EQ(Int64ToHex(-1, HexCase::Lower, 0), "-1");
  EXPECT_EQ(UInt64ToHex(0xABCDEF, HexCase::Upper, 33), "ABCDEF");  // widths above 32 pad nothing
  EXPECT_EQ(UInt64ToHex(1, HexCase::Upper, 32), std::string(31, '0') + "1");
  EXPECT_EQ(IntToHex64(-1, HexCase::Lower, 0), "ffffffffffffffff");
}

TEST(FormatDecimal, Cases) {
  struct Case {
    double value;
    unsigned min, max;
    const char* text;
  } cases[] = {
      {2.5, 0, 2, "2.5"},   {2.0, 0, 2, "2"},      {2.0, 2, 2, "2.00"},       {1.0 / 3, 1, 3, "0.333"},
      {1234.5, 0, 3, "1234.5"}, {-1.25, 0, 1, "-1.2"}, {7.0, 0, 0, "7"},     {0.1, 0, 20, "0.1"},
      {1.5, 3, 1, "1.500"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDecimal(c.value, c.min, c.max), c.text) << c.value;
}

TEST(HexEncode, GroupsAndForms) {
  const std::string bytes("\x01\xAB\xCD", 3);
  EXPECT_EQ(HexEncode(bytes, 2, ':'), "01AB:CD");
  EXPECT_EQ(HexEncode(bytes, 0, ':'), "01ABCD");
  EXPECT_EQ(HexEncode(bytes, 3, ':'), "01ABCD");
  EXPECT_EQ(HexEncodeLower(bytes, 1, ' '), "01 ab cd");
  EXPECT_EQ(HexEscapeBytes(std::string("\0\xFF", 2)), "\\x00\\xFF");
  EXPECT_EQ(FormatByteArray("\x01\x02\x03", 2, "\n"), "0x01,0x02,\n0x03");
  EXPECT_EQ(FormatByteArray("", 2, "\n"), "");
}

TEST(HexDecode, PairsOfEitherCaseAndRefusals) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"01abCD", std::string("\x01\xAB\xCD", 3)},
      {"00 ff", std::string("\0\xFF", 2)},
      {" 7f  80 ", "\x7F\x80"},
      {"0", ""},     // a digit without its pair
      {"0 1", ""},   // a space inside a pair
      {"0g", ""},
      {"x0", ""},
      {"00:11", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HexDecode(c.text), c.bytes) << c.text;
  const std::string all = [] {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    return bytes;
  }();
  EXPECT_EQ(HexDecode(HexEncode(all)), all);
  EXPECT_EQ(HexDecode(HexEncodeLower(all, 4, ' ')), all);
}

TEST(LineEndings, BothDirections) {
  EXPECT_EQ(NormalizeNewlines("\r\r\n"), "\n\n");
  EXPECT_EQ(NormalizeNewlines("a\r\nb\rc\n"), "a\nb\nc\n");
  EXPECT_EQ(NormalizeNewlinesCrlf("\n\r"), "\r\n\r\n");
  EXPECT_EQ(NormalizeNewlinesCrlf("a\r\nb"), "a\r\nb");
}

TEST(MatchWildcard, Cases) {
  struct Case {
    const char* text;
    const char* pattern;
    CaseSensitivity sensitivity;
    bool match;
  } cases[] = {
      {"report.TXT", "*.txt", CaseSensitivity::Insensitive, true},
      {"report.TXT", "*.txt", CaseSensitivity::Sensitive, false},
      {"a", "a**", CaseSensitivity::Sensitive, true},
      {"\xC3\xA9t\xC3\xA9", "?t?", CaseSensitivity::Sensitive, true},
      {"\xC3\xA9", "??", CaseSensitivity::Sensitive, false},
      {"", "*", CaseSensitivity::Sensitive, true},
      {"", "", CaseSensitivity::Sensitive, true},
      {"a", "", CaseSensitivity::Sensitive, false},
      {"abcabd", "*abd", CaseSensitivity::Sensitive, true},
      {"abcab", "a*b*c", CaseSensitivity::Sensitive, false},
      {"mississippi", "m*iss*ppi", CaseSensitivity::Sensitive, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchWildcard(c.text, c.pattern, c.sensitivity), c.match) << c.text << " ~ " << c.pattern;
}

}  // namespace
}  // namespace bh
