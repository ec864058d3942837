#include "base/text/BaseEncoding.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// The test vectors of RFC 4648 section 10 (Base32 written in lower case
// and without padding here).
TEST(BaseEncoding, Rfc4648Vectors) {
  struct Case {
    const char* data;
    const char* base32;
    const char* base64;
  } cases[] = {
      {"", "", ""},
      {"f", "my", "Zg=="},
      {"fo", "mzxq", "Zm8="},
      {"foo", "mzxw6", "Zm9v"},
      {"foob", "mzxw6yq", "Zm9vYg=="},
      {"fooba", "mzxw6ytb", "Zm9vYmE="},
      {"foobar", "mzxw6ytboi", "Zm9vYmFy"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base32Encode(c.data), c.base32);
    EXPECT_EQ(Base32Decode(std::string_view(c.base32)), c.data);
    EXPECT_EQ(Base64Encode(c.data), c.base64);
    std::string unpadded = c.base64;
    while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
    EXPECT_EQ(Base64Decode(std::string_view(unpadded)), c.data);
  }
}

TEST(BaseEncoding, DecoderRules) {
  EXPECT_EQ(Base32Decode(std::string_view("MZXW6YTBOI")), "foobar");
  EXPECT_EQ(Base32Decode(std::string_view("mzxw6ytboi======")), "");
  EXPECT_EQ(Base32Decode(std::string_view("mzx1")), "");
  EXPECT_EQ(Base64Decode(std::string_view("Zg")), "f");
  EXPECT_EQ(Base64Decode(std::string_view("Zg==")), "");
  EXPECT_EQ(Base64Decode(std::string_view("Zm9v\n")), "");
  const std::string text = "Zm9v";
  EXPECT_EQ(Base64Decode(TextSpan(text)), "foo");
}

TEST(BaseEncoding, AllByteValuesRoundTrip) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  EXPECT_EQ(Base32Decode(std::string_view(Base32Encode(bytes))), bytes);
  std::string b64 = Base64Encode(bytes);
  while (b64.back() == '=') b64.pop_back();
  EXPECT_EQ(Base64Decode(std::string_view(b64)), bytes);
}

TEST(BaseEncoding, Base64UrlHasNoPaddingAndTakesBothAlphabets) {
  EXPECT_EQ(Base64UrlEncode("\xfb"), "-w");
  EXPECT_EQ(Base64UrlEncode("\xfb\xff"), "-_8");
  EXPECT_EQ(Base64UrlEncode("\xfb\xff\xbf"), "-_-_");
  EXPECT_EQ(Base64UrlDecode("-_-_"), "\xfb\xff\xbf");
  EXPECT_EQ(Base64UrlDecode("+/+/"), "\xfb\xff\xbf");
  EXPECT_EQ(Base64UrlDecode("-w"), "\xfb");
  EXPECT_EQ(Base64UrlDecode("-w=="), "");
  EXPECT_EQ(Base64UrlDecode("a b"), "");
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  EXPECT_EQ(Base64UrlDecode(Base64UrlEncode(bytes)), bytes);
}

}  // namespace
}  // namespace bh
