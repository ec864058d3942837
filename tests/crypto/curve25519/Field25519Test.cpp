#include "crypto/curve25519/Field25519.h"

#include <gtest/gtest.h>

#include "crypto/curve25519/Field51.h"
#include "tests/crypto/curve25519/CurveTestSupport.h"

namespace bh {
namespace {

using test::Bn;
using test::Bytes;

const Bn& P() {
  static Bn p = test::BnPow2Minus(255, 19);
  return p;
}

// The value the field should hold for 32 input bytes: bit 255 dropped, mod p.
Bytes Expected(const Bytes& in) {
  Bytes copy = in;
  copy[31] &= 0x7f;
  Bn v = test::BnFromLe(copy.data(), 32);
  return test::BnToLe(test::BnMod(v.get(), P().get()).get(), 32);
}

Bn Value(const Bytes& in) {
  Bytes e = Expected(in);
  return test::BnFromLe(e.data(), 32);
}

Bytes Contracted(const Field25519& f) {
  Bytes out(32);
  Field25519Contract(out.data(), f);
  return out;
}

Field25519 Expanded(const Bytes& b) {
  Field25519 f;
  Field25519Expand(f, b.data());
  return f;
}

// Edge values and bounded random ones.
std::vector<Bytes> Inputs() {
  std::vector<Bytes> v;
  v.push_back(Bytes(32, 0));
  v.push_back(test::BnToLe(test::BnWord(1).get(), 32));
  v.push_back(test::BnToLe(test::BnPow2Minus(255, 20).get(), 32));  // p - 1
  v.push_back(test::BnToLe(P().get(), 32));                          // p
  v.push_back(test::BnToLe(test::BnPow2Minus(255, 18).get(), 32));  // p + 1
  v.push_back(test::BnToLe(test::BnPow2Minus(255, 1).get(), 32));   // 2^255 - 1
  v.push_back(Bytes(32, 0xff));                                      // bit 255 set too
  Bytes top(32, 0);
  top[31] = 0x80;  // only bit 255
  v.push_back(top);
  test::TestRandom rng(1);
  for (int i = 0; i < 60; ++i) v.push_back(rng.Next(32));
  return v;
}

TEST(Field25519Test, ExpandAndContractGiveCanonicalValue) {
  for (const Bytes& in : Inputs()) {
    EXPECT_EQ(Contracted(Expanded(in)), Expected(in)) << test::Hex(in.data(), 32);
  }
  // Limbs that sum to exactly p contract to zero.
  Field25519 p{{0x3ffffed, 0x1ffffff, 0x3ffffff, 0x1ffffff, 0x3ffffff, 0x1ffffff, 0x3ffffff, 0x1ffffff, 0x3ffffff,
                0x1ffffff}};
  EXPECT_EQ(Contracted(p), Bytes(32, 0));
}

TEST(Field25519Test, ArithmeticMatchesBigNumbers) {
  const auto inputs = Inputs();
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Bytes& a = inputs[i];
    const Bytes& b = inputs[(i * 7 + 3) % inputs.size()];
    Bn va = Value(a), vb = Value(b);
    Field25519 fa = Expanded(a), fb = Expanded(b), r;

    Field25519Mul(r, fa, fb);
    EXPECT_EQ(Contracted(r), test::BnToLe(test::BnModMul(va.get(), vb.get(), P().get()).get(), 32));
    Field25519Square(r, fa);
    EXPECT_EQ(Contracted(r), test::BnToLe(test::BnModMul(va.get(), va.get(), P().get()).get(), 32));

    Bn sum(BN_new()), diff(BN_new());
    BN_add(sum.get(), va.get(), vb.get());
    BN_sub(diff.get(), va.get(), vb.get());
    Bytes expSum = test::BnToLe(test::BnMod(sum.get(), P().get()).get(), 32);
    Bytes expDiff = test::BnToLe(test::BnMod(diff.get(), P().get()).get(), 32);
    Field25519AddReduce(r, fa, fb);
    EXPECT_EQ(Contracted(r), expSum);
    Field25519Sub(r, fa, fb);
    EXPECT_EQ(Contracted(r), expDiff);
    Field25519SubReduce(r, fa, fb);
    EXPECT_EQ(Contracted(r), expDiff);
    Field25519Neg(r, fa);
    Bn neg(BN_new());
    BN_sub(neg.get(), P().get(), va.get());
    EXPECT_EQ(Contracted(r), test::BnToLe(test::BnMod(neg.get(), P().get()).get(), 32));

    // Unreduced sums and differences are valid multiplication inputs.
    Field25519 s, d;
    Field25519Add(s, fa, fb);
    Field25519Sub(d, fa, fb);
    Field25519Mul(r, s, d);
    EXPECT_EQ(Contracted(r), test::BnToLe(test::BnModMul(sum.get(), diff.get(), P().get()).get(), 32));
    Field25519Square(r, d);
    EXPECT_EQ(Contracted(r), test::BnToLe(test::BnModMul(diff.get(), diff.get(), P().get()).get(), 32));
    // A product is carried: every limb within its width, limb 1 with a small carry.
    for (int l = 0; l < 10; ++l) EXPECT_LT(r.v[l], (l == 1 ? (1u << 25) + (1u << 20) : (1u << ((l & 1) ? 25 : 26))));
  }
}

TEST(Field25519Test, InversionAndSquareRootPower) {
  const Bn exp = test::BnPow2Minus(255, 21);  // p - 2
  const Bn exp58 = test::BnPow2Minus(252, 3);
  int i = 0;
  for (const Bytes& in : Inputs()) {
    if (++i > 30) break;
    Bn v = Value(in);
    Field25519 f = Expanded(in), r;
    Field25519Invert(r, f);
    EXPECT_EQ(Contracted(r), test::BnToLe(test::BnModExp(v.get(), exp.get(), P().get()).get(), 32));
    Field25519PowP58(r, f);
    EXPECT_EQ(Contracted(r), test::BnToLe(test::BnModExp(v.get(), exp58.get(), P().get()).get(), 32));
  }
  Field25519 r;
  Field25519Invert(r, kField25519Zero);
  EXPECT_EQ(Contracted(r), Bytes(32, 0));
  Field25519Invert(r, kField25519One);
  EXPECT_EQ(Contracted(r), Contracted(kField25519One));
}

TEST(Field25519Test, ConstantsAreTheCurveConstants) {
  // d * 121666 = -121665, 2d = d + d, sqrt(-1)^2 = -1
  Field25519 r, c{{121666, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, m{{121665, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, neg;
  Field25519Mul(r, kField25519D, c);
  Field25519Neg(neg, m);
  EXPECT_EQ(Contracted(r), Contracted(neg));
  Field25519AddReduce(r, kField25519D, kField25519D);
  EXPECT_EQ(Contracted(r), Contracted(kField25519D2));
  Field25519Square(r, kField25519SqrtM1);
  Field25519Neg(neg, kField25519One);
  EXPECT_EQ(Contracted(r), Contracted(neg));
}

TEST(Field25519Test, SelectAndSwapFollowTheMask) {
  Field25519 a = kField25519One, b = kField25519D;
  Field25519Select(a, b, 0);
  EXPECT_EQ(Contracted(a), Contracted(kField25519One));
  Field25519Select(a, b, 0xffffffff);
  EXPECT_EQ(Contracted(a), Contracted(kField25519D));
  Field25519 x = kField25519One, y = kField25519D;
  Field25519Swap(x, y, 0xffffffff);
  EXPECT_EQ(Contracted(x), Contracted(kField25519D));
  EXPECT_EQ(Contracted(y), Contracted(kField25519One));
}

// X25519 runs on a 64-bit field of its own; both forms must agree.
TEST(Field25519Test, BothFieldImplementationsAgree) {
  const auto inputs = Inputs();
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Bytes& a = inputs[i];
    const Bytes& b = inputs[(i * 5 + 1) % inputs.size()];
    Field25519 fa = Expanded(a), fb = Expanded(b), fr;
    Field51 xa, xb, xr;
    Field51Expand(xa, a.data());
    Field51Expand(xb, b.data());
    Bytes out(32);

    Field51Contract(out.data(), xa);
    EXPECT_EQ(out, Contracted(fa));
    Field25519Mul(fr, fa, fb);
    Field51Mul(xr, xa, xb);
    Field51Contract(out.data(), xr);
    EXPECT_EQ(out, Contracted(fr));
    Field25519Square(fr, fa);
    Field51Square(xr, xa);
    Field51Contract(out.data(), xr);
    EXPECT_EQ(out, Contracted(fr));
    // Differences go negative in the signed limbs.
    Field25519SubReduce(fr, fa, fb);
    Field51Sub(xr, xa, xb);
    Field51Contract(out.data(), xr);
    EXPECT_EQ(out, Contracted(fr));
    Field51Mul(xr, xr, xr);
    Field25519Square(fr, fr);
    Field51Contract(out.data(), xr);
    EXPECT_EQ(out, Contracted(fr));
    if (i < 20) {
      Field25519Invert(fr, fa);
      Field51Invert(xr, xa);
      Field51Contract(out.data(), xr);
      EXPECT_EQ(out, Contracted(fr));
    }
  }
}

}  // namespace
}  // namespace bh
