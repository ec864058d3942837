#include "base/misc/FastHash64.h"

#include <string>

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(FastHash64Test, KnownValues) {
  struct Case {
    std::string data;
    uint64_t hash;
  } cases[] = {
      {"", 0},
      {"a", 0x527c05aa961741c6ull},
      {"index.html", 0xaa19f5faf254d0e8ull},        // one block and a tail
      {"0123456789abcdef", 0x5da1310b654ab965ull},  // two whole blocks, no tail
      {"\xff\xfe\x80", 0x69fa3005e01c70a1ull},      // bytes above 0x7f are not sign-extended
  };
  for (const Case& c : cases) EXPECT_EQ(FastHash64(c.data), c.hash) << c.data;
  EXPECT_NE(FastHash64("a", 1), FastHash64("a"));
}

}  // namespace
}  // namespace bh
