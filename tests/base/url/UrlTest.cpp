#include "base/url/Url.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace bh {
namespace {

struct ParseCase {
  const char* text;
  Url url;
  const char* written;  // Url::ToString of the record
};

TEST(Url, ParseAndWrite) {
  const ParseCase cases[] = {
      {"http://us:pw@h:8080/a/b?x=1#top:cookie:lang=en:header:X-A%3A%201",
       {"http", "h", "8080", "/a/b?x=1", "top", "us", "pw", "lang=en", "X-A%3A%201"},
       "http://us:pw@h:8080/a/b?x=1#top:cookie:lang=en:header:X-A%3A%201"},
      {" \t http://us:pw@h:8080/a/b?x=1#top:cookie:lang=en:header:X-A%3A%201 \r\n",
       {"http", "h", "8080", "/a/b?x=1", "top", "us", "pw", "lang=en", "X-A%3A%201"},
       "http://us:pw@h:8080/a/b?x=1#top:cookie:lang=en:header:X-A%3A%201"},
      {"http://h", {"http", "h", "", "", "", "", "", "", ""}, "http://h/"},
      {"http:h/x", {"http", "h", "", "/x", "", "", "", "", ""}, "http://h/x"},
      {"http:///h/x", {"http", "h", "", "/x", "", "", "", "", ""}, "http://h/x"},
      {"localhost:8080/x", {"localhost", "8080", "", "/x", "", "", "", "", ""}, "localhost:8080/x"},
      {"h.k:8080/x", {"", "h.k", "8080", "/x", "", "", "", "", ""}, "h.k:8080/x"},
      {"/docs/a", {"", "docs", "", "/a", "", "", "", "", ""}, "docs/a"},
      {"ftp://h/x", {"ftp", "h", "", "/x", "", "", "", "", ""}, "ftp:h/x"},
      {"ftp:h/x", {"ftp", "h", "", "/x", "", "", "", "", ""}, "ftp:h/x"},
      {"http://[::1]:81/", {"http", "::1", "81", "/", "", "", "", "", ""}, "http://[::1]:81/"},
      {"https://[2001:db8::7]/p?q", {"https", "2001:db8::7", "", "/p?q", "", "", "", "", ""},
       "https://[2001:db8::7]/p?q"},
      {"http://[fe80::1]junk:8/", {"http", "fe80::1", "8", "/", "", "", "", "", ""}, "http://[fe80::1]:8/"},
      {"http://[::1", {"http", "", ":1", "", "", "", "", "", ""}, "http://::1/"},
      {"http://a@b@h/", {"http", "h", "", "/", "", "a@b", "", "", ""}, "http://h/"},
      {"http:// u :p:w@h/", {"http", "h", "", "/", "", "u", "p:w", "", ""}, "http://u:p:w@h/"},
      {"http://:pw@h/", {"http", "h", "", "/", "", "", "pw", "", ""}, "http://h/"},
      {"http://h/p:COOKIE:a:Header:b", {"http", "h", "", "/p", "", "", "", "a", "b"}, "http://h/p:cookie:a:header:b"},
      {"http://h/p:header:H:cookie:C", {"http", "h", "", "/p", "", "", "", "", "H:cookie:C"},
       "http://h/p:header:H:cookie:C"},
      {"http://h/p:cookie:a:cookie:b", {"http", "h", "", "/p:cookie:a", "", "", "", "b", ""},
       "http://h/p:cookie:a:cookie:b"},
      {"http://h#f", {"http", "h#f", "", "", "", "", "", "", ""}, "http://h#f/"},
      {"http://h/a#b#c", {"http", "h", "", "/a#b", "c", "", "", "", ""}, "http://h/a#b#c"},
      {"HTTPS://H.K", {"HTTPS", "H.K", "", "", "", "", "", "", ""}, "HTTPS://H.K/"},
      {"mailto :x", {"mailto", "x", "", "", "", "", "", "", ""}, "mailto:x/"},
      {":x/y", {"", "x", "", "/y", "", "", "", "", ""}, "x/y"},
      {"http:", {"http", "", "", "", "", "", "", "", ""}, "http:///"},
      {"http://", {"http", "", "", "", "", "", "", "", ""}, "http:///"},
      {"", {}, "/"},
      {"   ", {}, "/"},
      {"?a=1", {"", "?a=1", "", "", "", "", "", "", ""}, "?a=1/"},
  };
  for (const ParseCase& c : cases) {
    const Url url = ParseUrl(c.text);
    EXPECT_EQ(url.scheme, c.url.scheme) << c.text;
    EXPECT_EQ(url.host, c.url.host) << c.text;
    EXPECT_EQ(url.port, c.url.port) << c.text;
    EXPECT_EQ(url.path, c.url.path) << c.text;
    EXPECT_EQ(url.fragment, c.url.fragment) << c.text;
    EXPECT_EQ(url.user, c.url.user) << c.text;
    EXPECT_EQ(url.password, c.url.password) << c.text;
    EXPECT_EQ(url.cookie, c.url.cookie) << c.text;
    EXPECT_EQ(url.header, c.url.header) << c.text;
    EXPECT_EQ(url.ToString(), c.written) << c.text;
  }
}

// Written records read back as themselves when every part is plain.
TEST(Url, RoundTripOfWrittenRecords) {
  const Url records[] = {
      {"http", "example.org", "8080", "/a/b?c=d&e", "frag", "user", "secret", "a=1;b=2", "X-A%3A%201%0D%0AX-B%3A2"},
      {"https", "::1", "443", "/", "", "", "", "", ""},
      {"ftp", "files.example", "", "/pub/x", "", "", "", "", ""},
      {"http", "h", "", "/p", "", "", "", "c", ""},
  };
  for (const Url& u : records) EXPECT_EQ(ParseUrl(u.ToString()), u) << u.ToString();
}

TEST(Url, ReplacePath) {
  EXPECT_EQ(ReplaceUrlPath("http://u:p@h:81/old?x#f:cookie:c", "/new?y=1"), "http://u:p@h:81/new?y=1#f:cookie:c");
  EXPECT_EQ(ReplaceUrlPath("https://h", "rel"), "https://h/rel");
}

// Records travel between the steps of a request by move: the source must be
// left with empty strings, not with a stale copy that a later step could send.
TEST(Url, MoveEmptiesTheSourceAndCopyKeepsIt) {
  Url source = ParseUrl("https://u:p@h:81/p?q#f:cookie:c:header:x%3A1");
  const Url copy = source;
  EXPECT_EQ(copy, source);
  const Url moved = std::move(source);
  EXPECT_EQ(moved, copy);
  EXPECT_EQ(source, Url{});  // NOLINT(bugprone-use-after-move)
}

TEST(Url, Validity) {
  struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"https://H.K", true},
      {"http://h/a#b", true},
      {"http://h/a#b#c", false},
      {"http://h:8080/x?y=1", true},
      {"http://h:65536/", true},
      {"http://h:0080/", false},
      {"http://h:-1/", false},
      {"http://h:99999999999/", false},
      {"http://h /", false},
      {"http://h/a b", false},
      {"http://h_h/", false},
      {"ftp://h/", false},
      {"//h/", false},
      {"http://h/\t", false},
      {"http://h/\x7F", true},
      {"http://h/\xC3\xA9", true},
      {"http://[::1]/", false},
      {"http://h/\r\nX: y", false},
      {"http://h/" + std::string(1015, 'a'), true},
      {"http://h/" + std::string(1016, 'a'), false},
      {"http://" + std::string(253, 'a') + "/", true},
      {"http://" + std::string(254, 'a') + "/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidHttpUrl(c.text), c.valid) << c.text;
  EXPECT_FALSE(IsValidHostName(""));
  EXPECT_TRUE(IsValidHostName("-.-"));
}

TEST(Url, SchemeTest) {
  EXPECT_FALSE(HasHttpScheme("http"));
  EXPECT_TRUE(HasHttpScheme("HTTPS:"));
  EXPECT_TRUE(HasHttpScheme("hTtP:x"));
  EXPECT_FALSE(HasHttpScheme("httpx:"));
  EXPECT_FALSE(HasHttpScheme(""));
}

TEST(Url, Splitters) {
  std::string text = "a#b#c";
  EXPECT_EQ(CutFragment(text), "a");
  EXPECT_EQ(text, "b#c");
  text = "abc";
  EXPECT_EQ(CutFragment(text), "abc");
  EXPECT_EQ(text, "");

  struct {
    const char* target;
    const char* path;
    const char* query;
  } cases[] = {{"/p?a=1?b", "/p", "a=1?b"}, {"/p?", "/p", ""}, {"/p", "/p", ""}, {"?x", "", "x"}, {"", "", ""}};
  for (const auto& c : cases) {
    const auto [path, query] = SplitAtQuery(std::string_view(c.target));
    EXPECT_EQ(path.View(), c.path) << c.target;
    EXPECT_EQ(query.View(), c.query) << c.target;
    EXPECT_EQ(SplitUrl(c.target), std::make_pair(std::string(c.path), std::string(c.query))) << c.target;
  }
}

}  // namespace
}  // namespace bh
