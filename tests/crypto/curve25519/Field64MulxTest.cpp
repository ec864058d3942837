#include "crypto/curve25519/Field64Mulx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/crypto/curve25519/CurveTestSupport.h"

namespace bh {
namespace {

using test::Bn;
using test::Bytes;

const BIGNUM* P() {
  static Bn p = test::BnPow2Minus(255, 19);
  return p.get();
}

// All 256 bits, unlike Field64Expand, which drops bit 255.
Field64 FromLe(const Bytes& b) {
  Field64 f;
  for (int i = 0; i < 4; ++i) {
    f.v[i] = 0;
    for (int j = 7; j >= 0; --j) f.v[i] = (f.v[i] << 8) | b[8 * i + j];
  }
  return f;
}
Bn ToBn(const Field64& f) {
  uint8_t le[32];
  for (int i = 0; i < 32; ++i) le[i] = static_cast<uint8_t>(f.v[i / 8] >> (8 * (i % 8)));
  return test::BnFromLe(le, 32);
}
std::string Reduced(const BIGNUM* b) { return test::Hex(test::BnToLe(test::BnMod(b, P()).get(), 32).data(), 32); }
std::string Canonical(const Field64& f) {
  uint8_t out[32];
  Field64Contract(out, f);
  return test::Hex(out, 32);
}

// The partially reduced range is everything below 2^256; these are its
// edges (where the carries and the folds by 38 are at their largest) and a
// few ordinary values.
std::vector<Field64> Samples() {
  std::vector<Bytes> v;
  v.push_back(Bytes(32, 0));
  v.push_back(test::BnToLe(test::BnWord(1).get(), 32));
  v.push_back(test::BnToLe(test::BnWord(38).get(), 32));
  v.push_back(test::BnToLe(test::BnPow2Minus(255, 20).get(), 32));  // p - 1
  v.push_back(test::BnToLe(test::BnPow2Minus(255, 19).get(), 32));  // p
  v.push_back(test::BnToLe(test::BnPow2Minus(255, 1).get(), 32));
  v.push_back(test::BnToLe(test::BnPow2Minus(256, 38).get(), 32));  // 2p
  v.push_back(test::BnToLe(test::BnPow2Minus(256, 39).get(), 32));
  v.push_back(test::BnToLe(test::BnPow2Minus(256, 1).get(), 32));
  v.push_back(test::BnToLe(test::BnPow2Minus(192, 1).get(), 32));
  Bytes highLimb(32, 0);
  highLimb[31] = 0xff;
  v.push_back(highLimb);
  test::TestRandom rng(11);
  for (int i = 0; i < 6; ++i) v.push_back(rng.Next(32));
  std::vector<Field64> out;
  for (const Bytes& b : v) out.push_back(FromLe(b));
  return out;
}

class Field64MulxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Field64MulxSupported()) GTEST_SKIP() << "the CPU lacks BMI2 or ADX";
  }
};

TEST_F(Field64MulxTest, OperationsAgreeWithBigNumbers) {
  const std::vector<Field64> samples = Samples();
  for (const Field64& a : samples) {
    const Bn ba = ToBn(a);
    Field64 r;
    Field64MulxSquare(r, a);
    EXPECT_EQ(Reduced(ToBn(r).get()), Reduced(test::BnModMul(ba.get(), ba.get(), P()).get())) << Canonical(a);
    for (const Field64& b : samples) {
      const Bn bb = ToBn(b);
      Field64MulxMul(r, a, b);
      EXPECT_EQ(Reduced(ToBn(r).get()), Reduced(test::BnModMul(ba.get(), bb.get(), P()).get()));
      Bn sum(BN_new()), diff(BN_new()), linear(BN_new());
      BN_add(sum.get(), ba.get(), bb.get());
      BN_sub(diff.get(), ba.get(), bb.get());
      BN_copy(linear.get(), ba.get());
      BN_mul_word(linear.get(), 121665);
      BN_add(linear.get(), linear.get(), bb.get());
      Field64 d;
      Field64MulxAddSub(r, d, a, b);
      EXPECT_EQ(Reduced(ToBn(r).get()), Reduced(sum.get()));
      EXPECT_EQ(Reduced(ToBn(d).get()), Reduced(diff.get()));
      Field64MulxSub(r, a, b);
      EXPECT_EQ(Reduced(ToBn(r).get()), Reduced(diff.get()));
      Field64MulxMul121665Add(r, a, b);
      EXPECT_EQ(Reduced(ToBn(r).get()), Reduced(linear.get()));
    }
  }
}

TEST_F(Field64MulxTest, InverseTimesValueIsOne) {
  const std::string one = "01" + std::string(62, '0');
  for (const Field64& a : Samples()) {
    Field64 inv, r;
    Field64MulxInvert(inv, a);
    Field64MulxMul(r, inv, a);
    if (Canonical(a) == std::string(64, '0'))
      EXPECT_EQ(Canonical(inv), std::string(64, '0'));
    else
      EXPECT_EQ(Canonical(r), one) << Canonical(a);
  }
}

// Contract is plain C++ and runs on every CPU.
TEST(Field64Test, ContractGivesTheCanonicalValue) {
  for (const Field64& a : Samples()) EXPECT_EQ(Canonical(a), Reduced(ToBn(a).get()));
  // Expand drops bit 255.
  Bytes allOnes(32, 0xff);
  Field64 f;
  Field64Expand(f, allOnes.data());
  EXPECT_EQ(Canonical(f), "12" + std::string(62, '0'));
}

}  // namespace
}  // namespace bh
