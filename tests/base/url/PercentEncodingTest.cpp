#include "base/url/PercentEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace bh {
namespace {

using namespace std::string_literals;

TEST(PercentEncoding, Encoders) {
  const std::string text = "a b/\xC3\xBC?x=1#f";
  EXPECT_EQ(EncodeUri(text), "a%20b/%C3%BC?x=1#f");
  EXPECT_EQ(EncodeUriComponent(text), "a%20b%2F%C3%BC%3Fx%3D1%23f");
  EXPECT_EQ(EncodeUriKeepEscapes("a%20b c"), "a%20b%20c");
  EXPECT_EQ(EncodeUri("a%20b c"), "a%2520b%20c");
  EXPECT_EQ(EncodeUriKeepEscapes("100%"), "100%");

  // Every byte once: what each encoder keeps.
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  const std::string unreserved = "-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz~";
  const std::string reserved = "!#$&'()*+,/:;=?@[]";
  auto kept = [](const std::string& encoded) {
    std::string k;
    for (size_t i = 0; i < encoded.size(); ++i) {
      if (encoded[i] == '%') i += 2;
      else k.push_back(encoded[i]);
    }
    return k;
  };
  EXPECT_EQ(kept(EncodeUriComponent(all)), unreserved);
  std::string uri;
  for (char c : all)
    if (unreserved.find(c) != std::string::npos || reserved.find(c) != std::string::npos) uri.push_back(c);
  EXPECT_EQ(kept(EncodeUri(all)), uri);
  EXPECT_EQ(EncodeUri(all).size(), uri.size() + 3 * (256 - uri.size()));
  EXPECT_EQ(EncodeUriComponent("\x7F\x80 \"<>\\^`{|}"), "%7F%80%20%22%3C%3E%5C%5E%60%7B%7C%7D");
  EXPECT_EQ(UrlDecode(EncodeUriComponent(all)), all);
  EXPECT_EQ(UrlDecode(EncodeUri(all)), all);
}

TEST(PercentEncoding, Decoding) {
  struct {
    std::string in, out;
  } cases[] = {
      {"a+b%2fc%2F", "a+b/c/"}, {"100%", "100"},      {"%4", ""},       {"%zz", "\x1A"},
      {"x%41%4a%4A", "xAJJ"},   {"%00", "\0"s},       {"%%41", "T1"}, {"ab%4", "ab"},
      {"%C3%A9", "\xC3\xA9"},   {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlDecode(c.in), c.out) << c.in;
  EXPECT_EQ(UrlDecodeEach({"a%20b", "%41"}), (std::vector<std::string>{"a b", "A"}));
  EXPECT_EQ(EncodeUriComponents({"a b", "&"}), (std::vector<std::string>{"a%20b", "%26"}));
}

}  // namespace
}  // namespace bh
