#include "net/http/HttpText.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(HttpTextTest, CompareNoCase) {
  EXPECT_EQ(CompareNoCase("HTTPS", TextSpan(std::string_view("https"))), 0);
  EXPECT_EQ(CompareNoCase("https", TextSpan(std::string_view("http"))), 1);
  EXPECT_EQ(CompareNoCase("http", TextSpan(std::string_view("https"))), -1);
  EXPECT_EQ(CompareNoCase("", TextSpan(std::string_view(""))), 0);
  // Bytes from 0x80 count as negative.
  EXPECT_EQ(CompareNoCase("\xE9", TextSpan(std::string_view("a"))), -1);
  EXPECT_EQ(CompareNoCase("a", TextSpan(std::string_view("\xE9"))), 1);
}

TEST(HttpTextTest, CutAtByte) {
  const std::string text = "HTTP/1.1";
  TextSpan span(text);
  const auto rest = CutAtByte(span, '/');
  ASSERT_TRUE(rest.has_value());
  EXPECT_EQ(span.View(), "HTTP");
  EXPECT_EQ(rest->View(), "1.1");

  const std::string icy = "ICY";
  TextSpan whole(icy);
  EXPECT_FALSE(CutAtByte(whole, '/').has_value());
  EXPECT_EQ(whole.View(), "ICY");
}

TEST(HttpTextTest, FindSubstring) {
  EXPECT_EQ(FindSubstring("GET / HTTP/1.1\r\n\r\nrest", "\r\n\r\n"), 14u);
  EXPECT_EQ(FindSubstring("abc", "x"), 3u);
  EXPECT_EQ(FindSubstring("abc", ""), 0u);
  EXPECT_EQ(FindSubstring("", "x"), 0u);
}

TEST(HttpTextTest, NextToken) {
  const std::string status = "  200  OK";
  TokenCursor cursor{status.data(), status.data() + status.size()};
  auto next = [&](StopAtEquals eq, QuoteKinds q) {
    return NextToken(cursor, eq, q, QuotesSpanLines::No).ToString();
  };
  EXPECT_EQ(next(StopAtEquals::No, QuoteKinds::None), "200");
  EXPECT_EQ(next(StopAtEquals::No, QuoteKinds::None), "OK");
  EXPECT_EQ(next(StopAtEquals::No, QuoteKinds::None), "");

  const std::string quoted = "\"abc\r\ndef\"";
  cursor = {quoted.data(), quoted.data() + quoted.size()};
  EXPECT_EQ(next(StopAtEquals::No, QuoteKinds::Double), "\"abc");

  const std::string attribute = "name=value";
  cursor = {attribute.data(), attribute.data() + attribute.size()};
  EXPECT_EQ(next(StopAtEquals::Yes, QuoteKinds::Double), "name");
  EXPECT_EQ(next(StopAtEquals::Yes, QuoteKinds::Double), "=");
  EXPECT_EQ(next(StopAtEquals::Yes, QuoteKinds::Double), "value");
}

}  // namespace
}  // namespace bh
