#include "core/object/HashName.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(HashName, KnownIds) {
  struct Case { const char* name; uint32_t id; };
  const Case cases[] = {
      {"IObj", 0x7c867449u}, {"IProp", 0x0d55ceefu}, {"name", 0x7c9b0c46u},
      {"not", 0x0b889596u},  {"", 5381u},            {"ISetup", 0xb83eebbfu},
      {"IMsg", 0x7c866df5u}, {"IFactory", 0xd06afd26u}, {"IObsProp", 0x889a1f53u},
      {"IPropObs", 0xfaaf79b3u},
  };
  for (const auto& c : cases) EXPECT_EQ(HashName(c.name), c.id) << c.name;
}

TEST(HashName, HighBytesCountAsNegative) {
  // 0x80 as a signed char is -128: 5381 * 33 - 128.
  EXPECT_EQ(HashName("\x80"), 5381u * 33u - 128u);
  EXPECT_EQ(HashName("\xff"), 5381u * 33u - 1u);
}

}  // namespace
}  // namespace bh
