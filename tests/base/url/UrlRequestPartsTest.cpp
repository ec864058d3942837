#include "base/url/UrlRequestParts.h"

#include <gtest/gtest.h>

#include "base/url/Url.h"

namespace bh {
namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

TEST(UrlRequestParts, Cookie) {
  EXPECT_EQ(UrlCookieHeaderValue("a=1;b=2;"), "a=1; b=2;");
  EXPECT_EQ(UrlCookieHeaderValue("a=1; b=2"), "a=1;  b=2");
  EXPECT_EQ(UrlCookieHeaderValue(""), "");
  // A line break in stored address text cannot start a header of its own.
  const Url url = ParseUrl("http://h/p:cookie:a=1\r\nX-Injected: 1\n\r\0b");
  EXPECT_EQ(UrlCookieHeaderValue(url.cookie), "a=1X-Injected: 1");
  EXPECT_EQ(UrlCookieHeaderValue("a\tb"), "a\tb");
}

TEST(UrlRequestParts, HeaderLines) {
  EXPECT_EQ(UrlHeaderLines("X-A%3A%201"), (Lines{{"X-A", "1"}}));
  EXPECT_EQ(UrlHeaderLines(" X-A: 1 %0D%0A%0D%0Ay%0Az : w : v %0D"),
            (Lines{{"X-A", "1"}, {"y", ""}, {"z", "w : v"}}));
  EXPECT_EQ(UrlHeaderLines(":x%0Aa:b"), (Lines{{"a", "b"}}));
  EXPECT_EQ(UrlHeaderLines(""), Lines{});
  // Decoded control bytes other than the line breaks that separate lines
  // drop their line.
  EXPECT_EQ(UrlHeaderLines("A:1%00x%0D%0AB:2%0D%0AX%09Y:3%0D%0AC:a%09b%0D%0AD:%7F"),
            (Lines{{"B", "2"}, {"C", "a\tb"}}));
  // Raw line breaks in the part are line ends too, never header text.
  for (const Lines::value_type& line : UrlHeaderLines("A: 1\r\nB: 2\rC%0d%0a: 3")) {
    EXPECT_EQ(line.first.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(line.second.find_first_of("\r\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace bh
