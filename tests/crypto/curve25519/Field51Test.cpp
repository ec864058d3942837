#include "crypto/curve25519/Field51.h"

#include <string>

#include <gtest/gtest.h>

#include "base/text/HexEncode.h"

namespace bh {
namespace {

std::string Canonical(const Field51& a) {
  uint8_t out[32];
  Field51Contract(out, a);
  return HexEncodeLower(std::string(reinterpret_cast<const char*>(out), 32));
}

Field51 FieldFromHex(const char* hex) {
  const std::string bytes = HexDecode(hex);
  Field51 a;
  Field51Expand(a, reinterpret_cast<const uint8_t*>(bytes.data()));
  return a;
}

// Little-endian values at the edge of the canonical range.
TEST(Field51Test, ContractGivesTheCanonicalValue) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p
       "0000000000000000000000000000000000000000000000000000000000000000"},
      {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p + 1
       "0100000000000000000000000000000000000000000000000000000000000000"},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // 2^255 - 1
       "1200000000000000000000000000000000000000000000000000000000000000"},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p - 1
       "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",  // bit 255 ignored
       "1200000000000000000000000000000000000000000000000000000000000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(Canonical(FieldFromHex(c.in)), c.out) << c.in;
}

TEST(Field51Test, ArithmeticAgreesAcrossForms) {
  const Field51 a = FieldFromHex("0900000000000000000000000000000000000000000000000000000000000000");
  const Field51 b = FieldFromHex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");  // -1
  Field51 t, u;
  // a * (-1) + a == 0, through an unreduced sum.
  Field51Mul(t, a, b);
  Field51Add(u, t, a);
  Field51Mul(u, u, b);
  EXPECT_EQ(Canonical(u), std::string(64, '0'));
  // x * x^-1 == 1 for a few values, and 0 stays 0.
  for (const char* hex : {"0900000000000000000000000000000000000000000000000000000000000000",
                          "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
                          "a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4"}) {
    const Field51 x = FieldFromHex(hex);
    Field51Invert(t, x);
    Field51Mul(u, t, x);
    EXPECT_EQ(Canonical(u), "01" + std::string(62, '0')) << hex;
  }
  Field51Invert(t, FieldFromHex("0000000000000000000000000000000000000000000000000000000000000000"));
  EXPECT_EQ(Canonical(t), std::string(64, '0'));
  // Squaring is multiplying by itself; subtraction undoes addition.
  const Field51 x = FieldFromHex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
  Field51Square(t, x);
  Field51Mul(u, x, x);
  EXPECT_EQ(Canonical(t), Canonical(u));
  Field51Add(t, x, a);
  Field51Mul(t, t, FieldFromHex("0100000000000000000000000000000000000000000000000000000000000000"));
  Field51Sub(u, t, a);
  Field51Mul(u, u, FieldFromHex("0100000000000000000000000000000000000000000000000000000000000000"));
  EXPECT_EQ(Canonical(u), Canonical(FieldFromHex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449a44")));
}

}  // namespace
}  // namespace bh
