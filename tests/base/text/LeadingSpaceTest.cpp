#include "base/text/LeadingSpace.h"

#include <gtest/gtest.h>

#include "base/text/BaseEncoding.h"
#include "base/text/TextCutting.h"

namespace bh {
namespace {

using namespace std::string_literals;

TEST(LeadingSpace, Trim) {
  struct {
    std::string in, out;
  } cases[] = {
      {"\xC2\xA0\t\xEF\xBB\xBFx y ", "x y "},
      {"   ", ""},
      {"\xE2\x80", "\xE2\x80"},
      {"\xE2\x80\x8D\xE2\x80\x8E" "a", "\xE2\x80\x8E" "a"},  // U+200D goes, U+200E stays
      {"\0\x01\x20\xC2\x85\xE1\x9A\x80\xE1\xA0\x8E\xE2\x80\x80\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF"
       "\xE2\x81\x9F\xE2\x81\xA0\xE3\x80\x80z"s,
       "z"},
      {"\xC2\xA1x", "\xC2\xA1x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimLeadingSpace(c.in), c.out);
}

TEST(LeadingSpace, Base64BitsAndTokens) {
  EXPECT_EQ(DecodeBase64Bits(TextSpan(std::string_view("QUJD"))), "ABC");
  EXPECT_EQ(DecodeBase64Bits(TextSpan(std::string_view("QUI"))), "AB");
  EXPECT_EQ(DecodeBase64Bits(TextSpan(std::string_view("QU"))), "A");
  EXPECT_EQ(DecodeBase64Bits(TextSpan(std::string_view("Q"))), "");
  EXPECT_EQ(DecodeBase64Bits(TextSpan(std::string_view(""))), "");
  EXPECT_EQ(DecodeBase64Bits(TextSpan(std::string_view("QUI="))), "");
  const std::string fields = ",a,,b";
  TextSpan span(fields);
  EXPECT_EQ(TakeToken(span, ',').View(), "");
  EXPECT_EQ(TakeToken(span, ',').View(), "a");
  EXPECT_EQ(TakeToken(span, ',').View(), "");
  EXPECT_EQ(TakeToken(span, ',').View(), "b");
  EXPECT_TRUE(span.empty());
}

}  // namespace
}  // namespace bh
