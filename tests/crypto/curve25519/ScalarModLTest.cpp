#include "crypto/curve25519/ScalarModL.h"

#include <gtest/gtest.h>

#include "tests/crypto/curve25519/CurveTestSupport.h"

namespace bh {
namespace {

using test::Bn;
using test::Bytes;

const Bn& L() {
  static Bn l = test::BnFromDec("7237005577332262213973186563042994240857116359379907606001950938285454250989");
  return l;
}

Bytes Contracted(const ScalarModL& s) {
  Bytes out(32);
  ScalarModLContract(out.data(), s);
  return out;
}

ScalarModL Expanded(const Bytes& b) {
  ScalarModL s;
  ScalarModLExpand(s, b.data(), b.size());
  return s;
}

Bytes ModL(const Bytes& le) {
  Bn v = test::BnFromLe(le.data(), le.size());
  return test::BnToLe(test::BnMod(v.get(), L().get()).get(), 32);
}

TEST(ScalarModLTest, ExpandReducesAtTheEdges) {
  Bn l = test::BnFromDec("7237005577332262213973186563042994240857116359379907606001950938285454250989");
  Bn lMinus1(BN_dup(l.get()));
  BN_sub_word(lMinus1.get(), 1);
  const std::vector<Bytes> cases = {
      Bytes(64, 0),
      test::BnToLe(test::BnWord(1).get(), 64),
      test::BnToLe(lMinus1.get(), 64),
      test::BnToLe(l.get(), 64),
      Bytes(64, 0xff),                      // 2^512 - 1
      Bytes(32, 0xff),                      // 2^256 - 1
      test::BnToLe(l.get(), 32),            // L in 32 bytes
      test::BnToLe(test::BnPow2Minus(255, 19).get(), 32),
  };
  for (const Bytes& c : cases) EXPECT_EQ(Contracted(Expanded(c)), ModL(c)) << test::Hex(c.data(), c.size());

  // Fewer than 32 bytes are taken as they are.
  Bytes shortInput(31, 0xff);
  Bytes expected = shortInput;
  expected.push_back(0);
  EXPECT_EQ(Contracted(Expanded(shortInput)), expected);
  EXPECT_EQ(Contracted(Expanded(Bytes{})), Bytes(32, 0));
}

TEST(ScalarModLTest, MulAndAddMatchBigNumbers) {
  test::TestRandom rng(2);
  for (int i = 0; i < 100; ++i) {
    Bytes a = rng.Next(64), b = rng.Next(i % 2 ? 64 : 32);
    ScalarModL sa = Expanded(a), sb = Expanded(b), r;
    Bn va = test::BnFromLe(Contracted(sa).data(), 32), vb = test::BnFromLe(Contracted(sb).data(), 32);
    EXPECT_EQ(Contracted(sa), ModL(a));
    ScalarModLMul(r, sa, sb);
    EXPECT_EQ(Contracted(r), test::BnToLe(test::BnModMul(va.get(), vb.get(), L().get()).get(), 32));
    ScalarModLAdd(r, sa, sb);
    Bn sum(BN_new());
    BN_add(sum.get(), va.get(), vb.get());
    EXPECT_EQ(Contracted(r), test::BnToLe(test::BnMod(sum.get(), L().get()).get(), 32));
  }
  Bn lMinus1(BN_dup(L().get()));
  BN_sub_word(lMinus1.get(), 1);
  ScalarModL r;
  ScalarModLAdd(r, Expanded(test::BnToLe(lMinus1.get(), 32)), Expanded(Bytes{1}));
  EXPECT_EQ(Contracted(r), Bytes(32, 0));
  ScalarModLMul(r, Expanded(test::BnToLe(lMinus1.get(), 32)), Expanded(test::BnToLe(lMinus1.get(), 32)));
  EXPECT_EQ(Contracted(r), test::BnToLe(test::BnWord(1).get(), 32));
}

TEST(ScalarModLTest, CanonicalCheckStopsAtL) {
  Bn l(BN_dup(L().get()));
  EXPECT_FALSE(ScalarModLIsCanonical(test::BnToLe(l.get(), 32).data()));
  BN_sub_word(l.get(), 1);
  EXPECT_TRUE(ScalarModLIsCanonical(test::BnToLe(l.get(), 32).data()));
  EXPECT_TRUE(ScalarModLIsCanonical(Bytes(32, 0).data()));
  EXPECT_FALSE(ScalarModLIsCanonical(Bytes(32, 0xff).data()));
}

Bn SumOfDigits(const int8_t* d, int count, int bitsPerDigit) {
  Bn sum(BN_new()), term(BN_new());
  BN_zero(sum.get());
  for (int i = count - 1; i >= 0; --i) {
    BN_lshift(sum.get(), sum.get(), bitsPerDigit);
    BN_set_word(term.get(), static_cast<unsigned long>(d[i] < 0 ? -d[i] : d[i]));
    if (d[i] < 0)
      BN_sub(sum.get(), sum.get(), term.get());
    else
      BN_add(sum.get(), sum.get(), term.get());
  }
  return sum;
}

TEST(ScalarModLTest, Radix16DigitsSumToTheScalar) {
  test::TestRandom rng(3);
  std::vector<Bytes> cases = {Bytes(32, 0), test::BnToLe(test::BnPow2Minus(255, 1).get(), 32)};
  for (int i = 0; i < 20; ++i) {
    Bytes b = rng.Next(32);
    b[31] &= 0x7f;
    cases.push_back(b);
  }
  for (const Bytes& c : cases) {
    ScalarModL s;
    ScalarModLFromBytesUnreduced(s, c.data());
    int8_t d[64];
    ScalarModLRecodeRadix16(d, s);
    for (int i = 0; i < 63; ++i) {
      EXPECT_GE(d[i], -8);
      EXPECT_LE(d[i], 7);
    }
    EXPECT_GE(d[63], 0);
    EXPECT_LE(d[63], 8);
    Bn sum = SumOfDigits(d, 64, 4);
    EXPECT_EQ(test::BnToLe(sum.get(), 32), c);
  }
  ScalarModL s;
  ScalarModLFromBytesUnreduced(s, cases[1].data());
  int8_t d[64];
  ScalarModLRecodeRadix16(d, s);
  EXPECT_EQ(d[63], 8);
  ScalarModLFromBytesUnreduced(s, cases[0].data());
  ScalarModLRecodeRadix16(d, s);
  for (int8_t digit : d) EXPECT_EQ(digit, 0);
}

TEST(ScalarModLTest, SlidingDigitsAreOddAndSumToTheScalar) {
  test::TestRandom rng(4);
  for (int w : {5, 7}) {
    const int m = (1 << (w - 1)) - 1;
    for (int i = 0; i < 20; ++i) {
      Bytes b = rng.Next(64);
      ScalarModL s = Expanded(b);
      int8_t d[256];
      ScalarModLRecodeSliding(d, s, w);
      for (int8_t digit : d) {
        if (digit) {
          EXPECT_EQ(digit & 1, 1);
          EXPECT_LE(digit < 0 ? -digit : digit, m);
        }
      }
      EXPECT_EQ(test::BnToLe(SumOfDigits(d, 256, 1).get(), 32), Contracted(s));
    }
  }
  int8_t d[256];
  ScalarModLRecodeSliding(d, Expanded(Bytes{}), 5);
  for (int8_t digit : d) EXPECT_EQ(digit, 0);
  ScalarModLRecodeSliding(d, Expanded(Bytes{1}), 7);
  EXPECT_EQ(d[0], 1);
  for (int i = 1; i < 256; ++i) EXPECT_EQ(d[i], 0);
}

}  // namespace
}  // namespace bh
