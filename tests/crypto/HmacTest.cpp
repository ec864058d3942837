// HMAC-SHA-256 against the test vectors of RFC 4231.
#include <gtest/gtest.h>

#include "base/text/HexEncode.h"
#include "crypto/Hmac.h"

namespace bh {
namespace {

TEST(HmacTest, Rfc4231Vectors) {
  const struct {
    std::string key;
    std::string message;
    const char* tag;
  } table[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      // A key longer than the block is hashed first.
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& row : table) {
    EXPECT_EQ(HexEncodeLower(HmacSha256(row.message, row.key)), row.tag) << row.message;
  }
}

}  // namespace
}  // namespace bh
