// Encoders and the address parser against what curl actually sends.
#include <gtest/gtest.h>

#include <string>

#include "CurlCapture.h"
#include "base/text/BaseEncoding.h"
#include "base/text/TextCutting.h"
#include "base/url/PercentEncoding.h"
#include "base/url/QueryString.h"
#include "base/url/Url.h"

namespace bh {
namespace {

using testing::CaptureCurlRequest;
using testing::CurlAvailable;

std::vector<std::string> SampleValues() {
  std::string printable;
  for (int c = 0x20; c < 0x7F; ++c) printable.push_back(static_cast<char>(c));
  return {printable, "a b&c=d+e%f", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "tab\there\r\nline",
          "\x7F\x80\xFF", "~-._", ""};
}

// curl writes form data (application/x-www-form-urlencoded), where a space
// is "+"; everything else it escapes exactly as EncodeUriComponent does. Our
// decoder leaves "+" alone, as the query texts of this system never use it
// for a space.
std::string AsFormEncoding(const std::string& encoded) {
  std::string out;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded.compare(i, 3, "%20") == 0) {
      out.push_back('+');
      i += 2;
    } else {
      out.push_back(encoded[i]);
    }
  }
  return out;
}

std::string UpperEscapes(std::string text) {
  for (size_t i = 0; i + 2 < text.size(); ++i)
    if (text[i] == '%')
      for (size_t k = i + 1; k <= i + 2; ++k)
        if (text[k] >= 'a' && text[k] <= 'f') text[k] = static_cast<char>(text[k] - 'a' + 'A');
  return text;
}

std::string SpacesAsPlus(std::string text) {
  for (char& c : text)
    if (c == ' ') c = '+';
  return text;
}

TEST(CurlAgreement, FormBodyEncodesLikeEncodeUriComponent) {
  if (!CurlAvailable()) GTEST_SKIP() << "curl is not installed";
  const std::vector<std::string> values = SampleValues();
  std::vector<std::string> args;
  std::string expected;
  for (const std::string& v : values) {
    args.push_back("--data-urlencode");
    args.push_back("=" + v);
    if (args.size() > 2) expected += "&";
    expected += AsFormEncoding(EncodeUriComponent(v));
  }
  const auto request = CaptureCurlRequest(args, "http://127.0.0.1:%PORT%/form");
  ASSERT_TRUE(request.ok);
  EXPECT_EQ(request.body, expected);
  TextSpan body(request.body);
  for (const std::string& v : values) {
    const TextSpan field = TakeToken(body, '&');
    EXPECT_EQ(UrlDecode(field.begin(), field.end()), SpacesAsPlus(v));
  }
}

TEST(CurlAgreement, QueryFromGetSplitsAtTheFirstQuestionMark) {
  if (!CurlAvailable()) GTEST_SKIP() << "curl is not installed";
  const auto request =
      CaptureCurlRequest({"-G", "--data-urlencode", "q=a?b c", "--data-urlencode", "r=x&y"},
                         "http://127.0.0.1:%PORT%/p/a");
  ASSERT_TRUE(request.ok);
  const std::string target = request.RequestTarget();
  EXPECT_EQ(UpperEscapes(target),
            "/p/a?q=" + AsFormEncoding(EncodeUriComponent("a?b c")) + "&r=" + EncodeUriComponent("x&y"));
  const auto [path, query] = SplitUrl(target);
  EXPECT_EQ(path, "/p/a");
  TextSpan fields(query);
  EXPECT_EQ(UrlDecode(TakeToken(fields, '&').View()), "q=a?b+c");
  EXPECT_EQ(UrlDecode(TakeToken(fields, '&').View()), "r=x&y");
  const PropertyMap parameters = ParseQueryString(query);
  EXPECT_EQ(parameters.GetByName("q").GetString(), "a?b+c");
  EXPECT_EQ(parameters.GetByName("r").GetString(), "x&y");
}

// A query written by BuildQueryString and sent by curl as it stands arrives
// unchanged and reads back as the same map.
TEST(CurlAgreement, BuiltQueryTravelsUnchanged) {
  if (!CurlAvailable()) GTEST_SKIP() << "curl is not installed";
  PropertyMap m;
  m.Set(Value("q"), Value("caf\xC3\xA9 & co = 100%"));
  m.Set(Value("edit"), Value(""));
  m.Set(Value("n"), Value(42));
  const std::string query = BuildQueryString(m);
  const auto request = CaptureCurlRequest({}, "http://127.0.0.1:%PORT%/page" + query);
  ASSERT_TRUE(request.ok);
  EXPECT_EQ(request.RequestTarget(), "/page" + query);
  const auto [path, sent] = SplitUrl(request.RequestTarget());
  const PropertyMap back = ParseQueryString(sent);
  EXPECT_EQ(back.GetByName("q").GetString(), "caf\xC3\xA9 & co = 100%");
  EXPECT_EQ(back.GetByName("n").GetString(), "42");
  EXPECT_TRUE(back.FindByName("edit"));
}

// The request target, credentials and cookie curl derives from an address
// are the parts ParseUrl reads from it.
TEST(CurlAgreement, AddressPartsMatchWhatCurlSends) {
  if (!CurlAvailable()) GTEST_SKIP() << "curl is not installed";
  struct {
    const char* url;
    bool ipv6;
  } cases[] = {
      {"http://127.0.0.1:%PORT%/a/b?x=1&y=%41#frag", false},
      {"http://user:pa%3Ass@127.0.0.1:%PORT%/p", false},
      {"http://us.er:p@127.0.0.1:%PORT%/", false},
      {"http://[::1]:%PORT%/v6/path?q", true},
      {"http://u:p@[::1]:%PORT%/v6", true},
  };
  for (const auto& c : cases) {
    const auto request = CaptureCurlRequest({"-g"}, c.url, c.ipv6);
    if (!request.ok && c.ipv6) continue;  // no IPv6 loopback here
    ASSERT_TRUE(request.ok) << c.url;
    std::string url = c.url;
    url.replace(url.find("%PORT%"), 6, request.Header("Host").substr(request.Header("Host").rfind(':') + 1));
    const Url parsed = ParseUrl(url);
    EXPECT_EQ(request.RequestTarget(), parsed.path) << url;
    const std::string host = request.Header("Host");
    EXPECT_EQ(host, (c.ipv6 ? "[" + parsed.host + "]" : parsed.host) + ":" + parsed.port) << url;
    const std::string auth = request.Header("Authorization");
    if (parsed.user.empty() && parsed.password.empty()) {
      EXPECT_EQ(auth, "") << url;
    } else {
      // curl decodes the user information before it encodes it.
      EXPECT_EQ(auth, "Basic " + Base64Encode(UrlDecode(parsed.user) + ":" + UrlDecode(parsed.password))) << url;
    }
  }
}

}  // namespace
}  // namespace bh
