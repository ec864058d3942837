#include "crypto/ConstantTime.h"

#include <string>

#include <gtest/gtest.h>

namespace bh {
namespace {

// Every byte position counts, including bytes after a NUL, and one text
// being a prefix of the other is a mismatch.
TEST(ConstantTimeTest, EqualOnlyForTheSameBytes) {
  const std::string mac(32, '\x5a');
  std::string lastByte = mac;
  lastByte.back() ^= 1;
  std::string firstByte = mac;
  firstByte.front() ^= 0x80;
  const struct {
    std::string a;
    std::string b;
    bool equal;
  } cases[] = {
      {mac, mac, true},
      {"", "", true},
      {std::string("a\0b", 3), std::string("a\0b", 3), true},
      {std::string("a\0b", 3), std::string("a\0c", 3), false},
      {mac, lastByte, false},
      {mac, firstByte, false},
      {mac, mac.substr(0, 31), false},
      {"", mac, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConstantTimeEqual(c.a, c.b), c.equal) << c.a.size() << "/" << c.b.size();
    EXPECT_EQ(ConstantTimeEqual(c.b, c.a), c.equal) << c.b.size() << "/" << c.a.size();
  }
}

}  // namespace
}  // namespace bh
