#include "crypto/Hmac.h"

#include <string>

#include <gtest/gtest.h>

#include "base/text/HexEncode.h"
#include "crypto/DigestContext.h"

namespace bh {
namespace {

TEST(HmacTest, PublishedVectors) {
  struct Case {
    std::string key;
    std::string message;
    const char* expected;
  } cases[] = {
      // RFC 4231 test cases 1, 2 and 6 (a key longer than the block is hashed first).
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      // An empty key is legal.
      {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HexEncodeLower(HmacSha256(c.key, c.message)), c.expected) << c.message;
  }
}

TEST(HmacTest, HkdfExpansion) {
  // RFC 5869 test case 1, expansion step only.
  const std::string prk = HexDecode("077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5");
  const std::string info = HexDecode("f0f1f2f3f4f5f6f7f8f9");
  EXPECT_EQ(HexEncodeLower(HkdfSha256Expand(prk, info, 42)),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
  // A shorter output is a prefix of a longer one; the block limit is 255.
  EXPECT_EQ(HkdfSha256Expand(prk, info, 7), HkdfSha256Expand(prk, info, 42).substr(0, 7));
  EXPECT_EQ(HkdfSha256Expand(prk, info, 255 * 32).size(), 255u * 32);
  EXPECT_TRUE(HkdfSha256Expand(prk, info, 255 * 32 + 1).empty());
}

TEST(HmacTest, RunningSha1DigestReadsWithoutDisturbing) {
  DigestContext digest;
  ASSERT_TRUE(digest.InitSha1());
  ASSERT_TRUE(digest.Update("ab"));
  EXPECT_EQ(HexEncodeLower(digest.CurrentDigest()), "da23614e02469a0d7c7bd1bdab5c9c474b1904dc");
  ASSERT_TRUE(digest.Update("c"));
  EXPECT_EQ(HexEncodeLower(digest.CurrentDigest()), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // Final insists on a 32-byte digest and must not pass SHA-1 off as one.
  std::array<uint8_t, 32> out{};
  EXPECT_FALSE(digest.Final(out));
}

}  // namespace
}  // namespace bh
