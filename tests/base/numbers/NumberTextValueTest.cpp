#include "base/numbers/NumberTextValue.h"

#include <gtest/gtest.h>

#include <string>

namespace bh {
namespace {

TEST(NumberTextValue, Kinds) {
  struct {
    std::string text;
    Value value;
  } cases[] = {
      {"", Value(uint32_t{0})},
      {"-", Value(int32_t{0})},
      {"-0", Value(int32_t{0})},
      {"007", Value(uint32_t{7})},
      {"4294967295", Value(uint32_t{4294967295u})},
      {"4294967296", Value(4294967296ull)},
      {"18446744073709551615", Value(18446744073709551615ull)},
      {"18446744073709551616", Value("18446744073709551616")},
      {"90000000000000000000", Value("90000000000000000000")},
      {"000000000000000000001", Value("000000000000000000001")},
      {"00000000000000000001", Value(uint32_t{1})},
      {"-2147483648", Value(INT32_MIN)},
      {"-2147483647", Value(int32_t{-2147483647})},
      {"-2147483649", Value(-2147483649ll)},
      {"-9223372036854775808", Value(static_cast<long long>(INT64_MIN))},
      {"-9223372036854775809", Value("-9223372036854775809")},
      {"0x1F", Value(31ull)},
      {"0x0000000000000001", Value(1ull)},
      {"0xffffffffFFFFFFFF", Value(18446744073709551615ull)},
      {"0x", Value("0x")},
      {"0X1F", Value("0X1F")},
      {"0x1G", Value("0x1G")},
      {"0x00000000000000001", Value("0x00000000000000001")},
      {".5", Value(0.5)},
      {"-.5", Value(-0.5)},
      {"2.05", Value(2.05)},
      {"1.0", Value(1.0)},
      {"-12.25", Value(-12.25)},
      {"0.1234567890123456789", Value(0.1234567890123456789)},
      {"0.12345678901234567890", Value("0.12345678901234567890")},
      {"1.", Value("1.")},
      {"1.2.3", Value("1.2.3")},
      {"1e5", Value("1e5")},
      {"+1", Value("+1")},
      {"1 2", Value("1 2")},
      {" 1", Value(" 1")},
      {"1-", Value("1-")},
      {"--1", Value("--1")},
      {"abc", Value("abc")},
  };
  for (const auto& c : cases) {
    const Value v = ParseNumberText(c.text);
    EXPECT_EQ(v.Type(), c.value.Type()) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

}  // namespace
}  // namespace bh
