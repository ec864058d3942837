#include "crypto/curve127/Int127.h"

#include <gtest/gtest.h>

#include "crypto/curve127/BlockHash.h"
#include "tests/crypto/curve25519/CurveTestSupport.h"

namespace bh {
namespace {

using test::Bn;
using test::Bytes;

Int127 FromBn(const BIGNUM* b) {
  Bytes le = test::BnToLe(b, 16);
  return Int127FromBytes(le.data());
}

Bytes ToLe(const Int127& v) {
  Bytes out(16);
  Int127ToBytes(out.data(), v);
  return out;
}

const Bn& P() {
  static Bn p = test::BnPow2Minus(127, 1);
  return p;
}

const Bn& N() {
  static Bn n = test::BnFromLe(ToLe(kCurve127Order).data(), 16);
  return n;
}

std::vector<Bn> Values(const BIGNUM* modulus) {
  std::vector<Bn> v;
  v.push_back(test::BnWord(0));
  v.push_back(test::BnWord(1));
  v.push_back(test::BnWord(2));
  Bn m1(BN_dup(modulus));
  BN_sub_word(m1.get(), 1);
  v.push_back(std::move(m1));
  test::TestRandom rng(11);
  for (int i = 0; i < 40; ++i) {
    Bytes b = rng.Next(16);
    Bn x = test::BnFromLe(b.data(), 16);
    v.push_back(test::BnMod(x.get(), modulus));
  }
  return v;
}

TEST(Int127Test, FieldArithmeticMatchesBigNumbers) {
  const auto values = Values(P().get());
  const Bn exp = test::BnPow2Minus(127, 3);
  for (size_t i = 0; i < values.size(); ++i) {
    const BIGNUM* a = values[i].get();
    const BIGNUM* b = values[(i * 3 + 1) % values.size()].get();
    Field127 x = FromBn(a);
    FieldMul127(x, FromBn(b));
    EXPECT_EQ(ToLe(x), test::BnToLe(test::BnModMul(a, b, P().get()).get(), 16));
    x = FromBn(a);
    FieldSub127(x, FromBn(b));
    Bn d(BN_new());
    BN_sub(d.get(), a, b);
    EXPECT_EQ(ToLe(x), test::BnToLe(test::BnMod(d.get(), P().get()).get(), 16));
    x = FromBn(a);
    FieldAdd127(x, FromBn(b));
    BN_add(d.get(), a, b);
    EXPECT_EQ(ToLe(x), test::BnToLe(test::BnMod(d.get(), P().get()).get(), 16));
    x = FromBn(a);
    FieldInvert127(x);
    EXPECT_EQ(ToLe(x), test::BnToLe(test::BnModExp(a, exp.get(), P().get()).get(), 16));
  }
  // p - 1 squared is 1; 0 - 1 is p - 1; 1/2 is 2^126.
  Field127 x{{0, 0, 0, 0}};
  FieldSub127(x, Field127{{1, 0, 0, 0}});
  EXPECT_EQ(x, (Field127{{0xfffffffe, 0xffffffff, 0xffffffff, 0x7fffffff}}));
  FieldMul127(x, x);
  EXPECT_EQ(x, (Field127{{1, 0, 0, 0}}));
  Field127 two{{2, 0, 0, 0}}, inv = two;
  FieldInvert127(inv);
  EXPECT_EQ(inv, (Field127{{0, 0, 0, 0x40000000}}));
  FieldMul127(inv, two);
  EXPECT_EQ(inv, (Field127{{1, 0, 0, 0}}));
  Field127 zero{};
  FieldInvert127(zero);
  EXPECT_EQ(zero, Field127{});
}

TEST(Int127Test, ScalarArithmeticMatchesBigNumbers) {
  EXPECT_EQ(BN_check_prime(N().get(), nullptr, nullptr), 1);
  const auto values = Values(N().get());
  Bn exp(BN_dup(N().get()));
  BN_sub_word(exp.get(), 2);
  for (size_t i = 0; i < values.size(); ++i) {
    const BIGNUM* a = values[i].get();
    const BIGNUM* b = values[(i * 5 + 2) % values.size()].get();
    Scalar127 x = FromBn(a);
    ScalarMul127(x, FromBn(b));
    EXPECT_EQ(ToLe(x), test::BnToLe(test::BnModMul(a, b, N().get()).get(), 16));
    x = FromBn(a);
    ScalarSquare127(x);
    EXPECT_EQ(ToLe(x), test::BnToLe(test::BnModMul(a, a, N().get()).get(), 16));
    x = FromBn(a);
    ScalarInvert127(x);
    EXPECT_EQ(ToLe(x), test::BnToLe(test::BnModExp(a, exp.get(), N().get()).get(), 16));
    Bn d(BN_new());
    x = FromBn(a);
    ScalarAdd127(x, FromBn(b));
    BN_add(d.get(), a, b);
    EXPECT_EQ(ToLe(x), test::BnToLe(test::BnMod(d.get(), N().get()).get(), 16));
    x = FromBn(a);
    ScalarSub127(x, FromBn(b));
    BN_sub(d.get(), a, b);
    EXPECT_EQ(ToLe(x), test::BnToLe(test::BnMod(d.get(), N().get()).get(), 16));
  }
  // Values from n up to 2^127 - 1 reduce: 2^127 - 1 = c - 1 (mod n).
  Scalar127 top{{0xffffffff, 0xffffffff, 0xffffffff, 0x7fffffff}};
  Scalar127 expected = kCurve127OrderComplement;
  expected.w[0] -= 1;
  ScalarReduce127(top);
  EXPECT_EQ(top, expected);
  Scalar127 n = kCurve127Order;
  ScalarReduce127(n);
  EXPECT_EQ(n, Scalar127{});
}

TEST(Int127Test, PlaceholderHasTheGroupOrder) {
  // (n - 1) P = -P, so n P is the point at infinity and, n being prime and
  // within the Hasse bound, n is the number of points.
  CurvePoint p = kCurve127Placeholder;
  Scalar127 nMinus1 = kCurve127Order;
  nMinus1.w[0] -= 1;
  PointMultiply(p, nMinus1);
  CurvePoint q = kCurve127Placeholder;
  std::string a = CompressPoint(p), b = CompressPoint(q);
  EXPECT_EQ(a.substr(0, 15), b.substr(0, 15));
  EXPECT_EQ(static_cast<uint8_t>(a[15]) & 0x7f, static_cast<uint8_t>(b[15]) & 0x7f);
  EXPECT_NE(static_cast<uint8_t>(a[15]) & 0x80, static_cast<uint8_t>(b[15]) & 0x80);

  // Adding equal and opposite points and the point at infinity is handled.
  CurvePoint twice = kCurve127Placeholder, doubled = kCurve127Placeholder;
  CurvePointAdd127(twice, kCurve127Placeholder);
  CurvePointDouble127(doubled);
  EXPECT_EQ(CompressPoint(twice), CompressPoint(doubled));
  CurvePoint sum = p;  // -P
  CurvePointAdd127(sum, kCurve127Placeholder);
  EXPECT_TRUE(Int127IsZero(sum.Z));
  CurvePointAdd127(sum, kCurve127Placeholder);
  CurvePoint base = kCurve127Placeholder;
  EXPECT_EQ(CompressPoint(sum), CompressPoint(base));
}

TEST(Int127Test, EncodingAnAffinePointKeepsItsCoordinates) {
  CurvePoint p = kCurve127Placeholder;
  std::array<uint8_t, 16> enc = CurvePointEncode127(p);
  EXPECT_EQ(p, kCurve127Placeholder);
  EXPECT_EQ(Int127FromBytes(enc.data()), kCurve127Placeholder.X);  // y is even
  p.Y = Field127{};
  FieldSub127(p.Y, kCurve127Placeholder.Y);  // odd
  enc = CurvePointEncode127(p);
  EXPECT_EQ(enc[15], 0x80);
}

}  // namespace
}  // namespace bh
