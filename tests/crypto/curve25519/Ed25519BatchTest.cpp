#include "crypto/curve25519/Ed25519Batch.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "crypto/curve25519/Ed25519.h"
#include "crypto/curve25519/Ed25519Keys.h"
#include "tests/crypto/curve25519/CurveTestSupport.h"

namespace bh {
namespace {

using test::Bytes;

class Ed25519BatchTest : public ::testing::Test {
 protected:
  // n signed messages under a few keys.
  void Make(size_t n) {
    keys_.clear();
    msgs_.clear();
    sigs_.clear();
    std::string secrets[3];
    for (auto& s : secrets) s = GenerateEd25519SecretScalar();
    for (size_t i = 0; i < n; ++i) {
      const std::string& secret = secrets[i % 3];
      keys_.push_back(Ed25519PublicKey(secret));
      msgs_.push_back("message number " + std::to_string(i) + std::string(i % 7, '!'));
      sigs_.push_back(Ed25519Sign(secret, keys_.back(), msgs_.back()));
    }
  }

  // Runs the batch and compares each flag with single verification.
  int RunAndCompare(std::vector<int>& valid) {
    const size_t n = msgs_.size();
    std::vector<const uint8_t*> m(n), k(n), s(n);
    std::vector<size_t> len(n);
    for (size_t i = 0; i < n; ++i) {
      m[i] = reinterpret_cast<const uint8_t*>(msgs_[i].data());
      len[i] = msgs_[i].size();
      k[i] = reinterpret_cast<const uint8_t*>(keys_[i].data());
      s[i] = reinterpret_cast<const uint8_t*>(sigs_[i].data());
    }
    valid.assign(n, -1);
    const int result = Ed25519VerifyBatch(m.data(), len.data(), k.data(), s.data(), n, valid.data());
    for (size_t i = 0; i < n; ++i)
      EXPECT_EQ(valid[i], Ed25519Verify(keys_[i], sigs_[i], msgs_[i]) ? 1 : 0) << "signature " << i;
    return result;
  }

  // S + L: same residue, refused by single verification.
  static void AddOrderToS(std::string& sig) {
    test::Bn l = test::BnFromDec("7237005577332262213973186563042994240857116359379907606001950938285454250989");
    test::Bn s = test::BnFromLe(reinterpret_cast<const uint8_t*>(sig.data()) + 32, 32);
    BN_add(s.get(), s.get(), l.get());
    Bytes b = test::BnToLe(s.get(), 32);
    sig.replace(32, 32, test::Str(b));
  }

  std::vector<std::string> keys_, msgs_, sigs_;
};

TEST_F(Ed25519BatchTest, SmallBatchesUseSingleVerification) {
  std::vector<int> valid;
  Make(0);
  EXPECT_EQ(RunAndCompare(valid), 0);
  for (size_t n : {1, 2, 3}) {
    Make(n);
    EXPECT_EQ(RunAndCompare(valid), 0);
    sigs_[n - 1][3] ^= 1;
    EXPECT_EQ(RunAndCompare(valid), kEd25519BatchSomeInvalid);
  }
}

TEST_F(Ed25519BatchTest, AllValidChunksPass) {
  std::vector<int> valid;
  Make(65);  // a chunk of 64 and a single one
  EXPECT_EQ(RunAndCompare(valid), 0);
  Make(7);
  EXPECT_EQ(RunAndCompare(valid), 0);
}

TEST_F(Ed25519BatchTest, OneBadSignatureAtEachPosition) {
  std::vector<int> valid;
  const size_t n = 10;
  Make(n);
  const std::vector<std::string> good = sigs_;
  const std::vector<std::string> goodMsgs = msgs_;
  for (size_t pos = 0; pos < n; ++pos) {
    for (int kind = 0; kind < 4; ++kind) {
      sigs_ = good;
      msgs_ = goodMsgs;
      switch (kind) {
        case 0: sigs_[pos][5] ^= 0x10; break;     // R changed
        case 1: sigs_[pos][40] ^= 0x01; break;    // S changed
        case 2: msgs_[pos] += "?"; break;         // message changed
        case 3: AddOrderToS(sigs_[pos]); break;   // S at or above L
      }
      const int result = RunAndCompare(valid);
      EXPECT_EQ(valid[pos], 0) << "position " << pos << " kind " << kind;
      EXPECT_EQ(std::count(valid.begin(), valid.end(), 0), 1);
      EXPECT_TRUE(result & kEd25519BatchSomeInvalid);
      // A changed S or message fails the combination; S >= L is refused before
      // it, and so is a changed R that no longer decodes.
      if (kind != 0) {
        EXPECT_EQ((result & kEd25519BatchFellBack) != 0, kind != 3) << "position " << pos << " kind " << kind;
      }
    }
  }
}

TEST_F(Ed25519BatchTest, UndecodableKeyFallsBackWithoutCombination) {
  std::vector<int> valid;
  Make(10);
  keys_[4] = std::string(32, '\0');
  keys_[4][0] = 2;  // y = 2 has no point
  EXPECT_EQ(RunAndCompare(valid), kEd25519BatchSomeInvalid);
  EXPECT_EQ(valid[4], 0);
}

TEST_F(Ed25519BatchTest, BadSignatureInTheSecondChunk) {
  std::vector<int> valid;
  Make(70);
  sigs_[66][33] ^= 0x40;
  EXPECT_EQ(RunAndCompare(valid), kEd25519BatchSomeInvalid | kEd25519BatchFellBack);
  EXPECT_EQ(valid[66], 0);
  sigs_[66][33] ^= 0x40;
  sigs_[2][33] ^= 0x40;
  EXPECT_EQ(RunAndCompare(valid), kEd25519BatchSomeInvalid | kEd25519BatchFellBack);
  EXPECT_EQ(valid[2], 0);
}

}  // namespace
}  // namespace bh
