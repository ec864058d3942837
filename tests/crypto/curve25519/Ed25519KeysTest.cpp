#include "crypto/curve25519/Ed25519Keys.h"

#include <gtest/gtest.h>

#include "crypto/curve25519/Ed25519.h"
#include "crypto/curve25519/Edwards25519.h"
#include "crypto/curve25519/X25519.h"
#include "tests/crypto/curve25519/CurveTestSupport.h"

namespace bh {
namespace {

using test::Bytes;
using test::FromHex;

bool IsClamped(const std::string& k) {
  return k.size() == 32 && (k[0] & 7) == 0 && (static_cast<uint8_t>(k[31]) & 0xc0) == 0x40;
}

TEST(Ed25519KeysTest, SecretScalarsAreClampedAndMalformedOnesRefused) {
  std::string raw(32, '\xff');
  std::string clamped = EnsurePrivateKey32(raw);
  EXPECT_TRUE(IsClamped(clamped));
  EXPECT_EQ(static_cast<uint8_t>(clamped[0]), 0xf8);
  EXPECT_EQ(static_cast<uint8_t>(clamped[31]), 0x7f);
  EXPECT_EQ(EnsurePrivateKey32(clamped), clamped);
  for (size_t len : {0, 31, 33, 64}) EXPECT_EQ(EnsurePrivateKey32(std::string(len, 'k')), "") << len;

  std::string a = GenerateEd25519SecretScalar(), b = GenerateEd25519SecretScalar();
  EXPECT_TRUE(IsClamped(a));
  EXPECT_NE(a, b);
  EXPECT_EQ(Ed25519PublicKey(std::string(31, 'k')), "");
  // The key clamps its input: an unclamped copy gives the same public key.
  std::string unclamped = a;
  unclamped[0] = static_cast<char>(unclamped[0] | 7);
  EXPECT_EQ(Ed25519PublicKey(unclamped), Ed25519PublicKey(a));
}

TEST(Ed25519KeysTest, BlindedKeysSignAndVerify) {
  const std::string a = GenerateEd25519SecretScalar();
  const std::string t = EnsurePrivateKey32(std::string(32, '\x5a'));
  const std::string blindedSecret = BlindSecretScalar(a, t);
  const std::string blindedPublic = BlindPublicKey(Ed25519PublicKey(a), t);
  ASSERT_EQ(blindedSecret.size(), 32u);
  ASSERT_EQ(blindedPublic.size(), 32u);
  EXPECT_NE(Ed25519PublicKey(blindedSecret), blindedPublic);  // it clamps again

  const std::string msg = "blinded descriptor";
  std::string sig(64, '\0');
  const std::string prefix(32, 'p');
  Ed25519SignRaw(reinterpret_cast<const uint8_t*>(msg.data()), msg.size(),
                 reinterpret_cast<const uint8_t*>(prefix.data()), reinterpret_cast<const uint8_t*>(blindedSecret.data()),
                 reinterpret_cast<const uint8_t*>(blindedPublic.data()), reinterpret_cast<uint8_t*>(sig.data()));
  EXPECT_TRUE(Ed25519Verify(blindedPublic, sig, msg));

  // A longer secret keeps its tail.
  const std::string longSecret = a + std::string(32, 'x');
  EXPECT_EQ(BlindSecretScalar(longSecret, t), blindedSecret + std::string(32, 'x'));

  Bytes undecodable(32, 0);
  undecodable[0] = 2;
  EXPECT_EQ(BlindPublicKey(test::Str(undecodable), t), "");
  EXPECT_EQ(BlindPublicKey(Ed25519PublicKey(a), t.substr(0, 31)), "");
  EXPECT_EQ(BlindSecretScalar(a.substr(0, 31), t), "");
}

TEST(Ed25519KeysTest, MontgomeryToEdwardsConversion) {
  Bytes nine(32, 0);
  nine[0] = 9;
  Bytes base(32, 0x66);
  base[0] = 0x58;
  EXPECT_EQ(X25519ToEd25519PublicKey(test::Str(nine), 0), test::Str(base));
  Bytes pMinus1 = test::BnToLe(test::BnPow2Minus(255, 20).get(), 32);
  EXPECT_EQ(X25519ToEd25519PublicKey(test::Str(pMinus1), 0), std::string(32, '\0'));
  std::string signedZero(32, '\0');
  signedZero[31] = '\x80';
  EXPECT_EQ(X25519ToEd25519PublicKey(test::Str(pMinus1), 1), signedZero);

  // A key pair's X25519 public key converts back to its Ed25519 key.
  for (int i = 0; i < 4; ++i) {
    const std::string secret = GenerateEd25519SecretScalar();
    const std::string ed = Ed25519PublicKey(secret);
    const std::string x = X25519PublicKeyFromEdwards(secret);
    EXPECT_EQ(x, X25519PublicKey(secret));
    EXPECT_EQ(X25519ToEd25519PublicKey(x, static_cast<uint8_t>(ed[31]) >> 7), ed);
  }
}

TEST(Ed25519KeysTest, SharedSecretAgreesAndRefusesWeakPeers) {
  const std::string a = GenerateEd25519SecretScalar(), b = GenerateEd25519SecretScalar();
  const std::string A = Ed25519PublicKey(a), B = Ed25519PublicKey(b);
  const std::string k1 = Ed25519SharedSecret(a, B);
  ASSERT_EQ(k1.size(), 32u);
  EXPECT_EQ(k1, Ed25519SharedSecret(b, A));
  EXPECT_EQ(Ed25519SharedSecretSha256(a, B), Ed25519SharedSecretSha256(b, A));
  EXPECT_EQ(Ed25519SharedPoint(a, B), Ed25519SharedPoint(b, A));
  EXPECT_NE(Ed25519SharedSecretSha256(a, B), k1);

  // The eight points of small order, with their non-canonical and sign-flipped
  // encodings, and keys that do not decode, give no secret.
  const char* smallOrder[] = {
      "0100000000000000000000000000000000000000000000000000000000000000",  // neutral
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // (0, -1)
      "0000000000000000000000000000000000000000000000000000000000000000",  // order 4
      "0000000000000000000000000000000000000000000000000000000000000080",
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",  // order 8
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
      "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p + 1, the neutral again
      "0200000000000000000000000000000000000000000000000000000000000000",  // does not decode
  };
  for (const char* hex : smallOrder) {
    const std::string peer = test::Str(FromHex(hex));
    EXPECT_EQ(Ed25519SharedSecret(a, peer), "") << hex;
    EXPECT_EQ(Ed25519SharedPoint(a, peer), "") << hex;
  }
  EXPECT_EQ(Ed25519SharedSecret(a.substr(0, 31), B), "");
  EXPECT_EQ(Ed25519SharedSecret(a, B.substr(0, 31)), "");

  // A peer key with a small-order part added gives the secret of its
  // prime-order part: the clamped scalar clears the cofactor.
  Bytes order4 = FromHex("0000000000000000000000000000000000000000000000000000000000000000");
  EdwardsPoint negB, t, mixed;
  ASSERT_TRUE(EdwardsDecodeNegated(negB, reinterpret_cast<const uint8_t*>(B.data())));
  ASSERT_TRUE(EdwardsDecodeNegated(t, order4.data()));
  EdwardsAdd(mixed, negB, t);
  EdwardsNegate(mixed, mixed);
  Bytes mixedEnc(32);
  EdwardsEncode(mixedEnc.data(), mixed);
  EXPECT_EQ(Ed25519SharedSecret(a, test::Str(mixedEnc)), k1);
}

}  // namespace
}  // namespace bh
