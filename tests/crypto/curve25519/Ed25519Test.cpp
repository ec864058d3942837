#include "crypto/curve25519/Ed25519.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "crypto/curve25519/Ed25519Keys.h"
#include "crypto/curve25519/Edwards25519.h"
#include "tests/crypto/curve25519/CurveTestSupport.h"

namespace bh {
namespace {

using test::Bytes;
using test::FromHex;

struct Rfc8032Vector {
  const char* seed;
  const char* publicKey;
  const char* message;
  const char* signature;
};

// RFC 8032 section 7.1: TEST 1, 2, 3 and SHA(abc).
const Rfc8032Vector kVectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe2"
     "4655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302ae"
     "eb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28"
     "dc027beceea1ec40a"},
    {"833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce8"
     "0e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17a"
     "d9bef1177331a704"},
};

TEST(Ed25519Test, Rfc8032VectorsSignAndVerify) {
  for (const auto& v : kVectors) {
    Bytes seed = FromHex(v.seed), pub = FromHex(v.publicKey), msg = FromHex(v.message), sig = FromHex(v.signature);
    Bytes derived(32), made(64);
    Ed25519PublicKeyFromSeed(seed.data(), derived.data());
    EXPECT_EQ(derived, pub);
    Ed25519SignWithSeed(msg.data(), msg.size(), seed.data(), made.data());
    EXPECT_EQ(made, sig);

    // The stored-scalar form reproduces the same signature byte for byte.
    uint8_t h[64];
    test::Sha512(seed.data(), 32, h);
    Bytes scalar(h, h + 32), prefix(h + 32, h + 64);
    ClampScalar32(scalar.data());
    Ed25519SignRaw(msg.data(), msg.size(), prefix.data(), scalar.data(), pub.data(), made.data());
    EXPECT_EQ(made, sig);
    EXPECT_EQ(test::Str(pub), Ed25519PublicKey(test::Str(scalar)));
    EXPECT_EQ(Ed25519VerifyRaw(msg.data(), msg.size(), pub.data(), sig.data()), 0);
    EXPECT_TRUE(Ed25519Verify(test::Str(pub), test::Str(sig), test::Str(msg)));
  }
}

TEST(Ed25519Test, TamperedSignaturesAreRejected) {
  const auto& v = kVectors[2];
  const Bytes pub = FromHex(v.publicKey), msg = FromHex(v.message), sig = FromHex(v.signature);
  const test::Bn l = test::BnFromDec("7237005577332262213973186563042994240857116359379907606001950938285454250989");

  auto withSPlus = [&](const BIGNUM* add) {
    Bytes s(sig.begin() + 32, sig.end());
    test::Bn sv = test::BnFromLe(s.data(), 32);
    BN_add(sv.get(), sv.get(), add);
    Bytes out(sig.begin(), sig.begin() + 32);
    Bytes sb = test::BnToLe(sv.get(), 32);
    out.insert(out.end(), sb.begin(), sb.end());
    return out;
  };
  test::Bn eightL(BN_new());
  BN_lshift(eightL.get(), l.get(), 3);

  struct Case {
    const char* name;
    Bytes sig, msg, pub;
  };
  std::vector<Case> cases;
  for (int byte : {0, 17, 31, 32, 45, 63}) {
    Bytes s = sig;
    s[byte] ^= 0x01;
    cases.push_back({"flipped signature byte", s, msg, pub});
  }
  cases.push_back({"S + L (malleable)", withSPlus(l.get()), msg, pub});
  cases.push_back({"S + 8L", withSPlus(eightL.get()), msg, pub});
  Bytes allOnesS = sig;
  std::fill(allOnesS.begin() + 32, allOnesS.end(), 0xff);
  cases.push_back({"S all ones", allOnesS, msg, pub});
  Bytes otherMsg = msg;
  otherMsg[0] ^= 0x80;
  cases.push_back({"changed message", sig, otherMsg, pub});
  Bytes longerMsg = msg;
  longerMsg.push_back(0);
  cases.push_back({"longer message", sig, longerMsg, pub});
  cases.push_back({"other key", sig, msg, FromHex(kVectors[1].publicKey)});
  Bytes undecodable(32, 0);
  undecodable[0] = 2;  // y = 2 has no x
  cases.push_back({"key that does not decode", sig, msg, undecodable});
  Bytes flippedKeySign = pub;
  flippedKeySign[31] ^= 0x80;
  cases.push_back({"key with flipped sign", sig, msg, flippedKeySign});

  for (const Case& c : cases) {
    EXPECT_EQ(Ed25519VerifyRaw(c.msg.data(), c.msg.size(), c.pub.data(), c.sig.data()), -1) << c.name;
    EXPECT_FALSE(Ed25519Verify(test::Str(c.pub), test::Str(c.sig), test::Str(c.msg))) << c.name;
  }

  // Wrong lengths are refused before any computation.
  EXPECT_FALSE(Ed25519Verify(test::Str(pub), test::Str(sig).substr(0, 63), test::Str(msg)));
  EXPECT_FALSE(Ed25519Verify(test::Str(pub), test::Str(sig) + "x", test::Str(msg)));
  EXPECT_FALSE(Ed25519Verify(test::Str(pub).substr(0, 31), test::Str(sig), test::Str(msg)));
}

TEST(Ed25519Test, SigningWithStoredScalars) {
  const std::string secret = GenerateEd25519SecretScalar();
  const std::string pub = Ed25519PublicKey(secret);
  const std::string msg = "descriptor body";
  const std::string a = Ed25519Sign(secret, pub, msg);
  const std::string b = Ed25519Sign(secret, pub, msg);
  ASSERT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  EXPECT_TRUE(Ed25519Verify(pub, a, msg));
  EXPECT_TRUE(Ed25519Verify(pub, b, msg));

  const std::string d1 = Ed25519Sign(secret, pub, msg, NonceMode::Deterministic);
  EXPECT_EQ(d1, Ed25519Sign(secret, pub, msg, NonceMode::Deterministic));
  EXPECT_TRUE(Ed25519Verify(pub, d1, msg));

  // A malformed secret is an error, not a signature under some other key.
  EXPECT_EQ(Ed25519Sign(secret.substr(0, 31), pub, msg), "");
  EXPECT_EQ(Ed25519Sign(secret + "x", pub, msg), "");
  EXPECT_EQ(Ed25519Sign("", pub, msg), "");
  EXPECT_EQ(Ed25519Sign(secret, pub.substr(0, 31), msg), "");
  EXPECT_EQ(Ed25519SignWithPrefix(std::string(31, 'p'), secret, pub, msg), "");
}

TEST(Ed25519Test, SecondLayoutSignsAndVerifies) {
  const std::string secret = GenerateEd25519SecretScalar();
  const std::string pub = Ed25519PublicKey(secret);
  const std::string sig = Ed25519AltSign(secret, "message");
  ASSERT_EQ(sig.size(), 64u);
  EXPECT_TRUE(Ed25519AltVerify(pub, sig, "message"));
  EXPECT_FALSE(Ed25519AltVerify(pub, sig, "messagf"));
  EXPECT_FALSE(Ed25519Verify(pub, sig, "message"));
  const std::string det = Ed25519AltSign(secret, "message", NonceMode::Deterministic);
  EXPECT_EQ(det, Ed25519AltSign(secret, "message", NonceMode::Deterministic));
  EXPECT_TRUE(Ed25519AltVerify(pub, det, "message"));
  EXPECT_EQ(Ed25519AltSign(secret.substr(1), "message"), "");
}

Bytes Encoded(const EdwardsPoint& p) {
  Bytes out(32);
  EdwardsEncode(out.data(), p);
  return out;
}

TEST(Ed25519Test, PointDecodingAndEncoding) {
  Bytes base(32, 0x66);
  base[0] = 0x58;
  EdwardsPoint p;
  ASSERT_TRUE(EdwardsDecodeNegated(p, base.data()));
  Bytes negated = base;
  negated[31] ^= 0x80;
  EXPECT_EQ(Encoded(p), negated);
  EdwardsPoint back;
  EdwardsNegate(back, p);
  EXPECT_EQ(Encoded(back), base);

  Bytes y2(32, 0);
  y2[0] = 2;
  EXPECT_FALSE(EdwardsDecodeNegated(p, y2.data()));

  Bytes neutral(32, 0);
  neutral[0] = 1;
  for (uint8_t top : {0x00, 0x80}) {
    Bytes in = neutral;
    in[31] |= top;
    ASSERT_TRUE(EdwardsDecodeNegated(p, in.data()));
    EXPECT_EQ(Encoded(p), neutral);
  }
  // y = p + 1 is read as y = 1.
  Bytes pPlus1 = test::BnToLe(test::BnPow2Minus(255, 18).get(), 32);
  ASSERT_TRUE(EdwardsDecodeNegated(p, pPlus1.data()));
  EXPECT_EQ(Encoded(p), neutral);
}

TEST(Ed25519Test, ScalarMultiplications) {
  Bytes base(32, 0x66);
  base[0] = 0x58;
  Bytes neutral(32, 0);
  neutral[0] = 1;
  ScalarModL zero{}, one{{1}};
  EdwardsPoint r;
  EdwardsBaseMul(r, one);
  EXPECT_EQ(Encoded(r), base);
  EdwardsBaseMul(r, zero);
  EXPECT_EQ(Encoded(r), neutral);
  EdwardsDoubleMul(r, EdwardsBasePoint(), zero, zero);
  EXPECT_EQ(Encoded(r), neutral);

  test::TestRandom rng(5);
  for (int i = 0; i < 8; ++i) {
    Bytes k = rng.Next(32);
    ClampScalar32(k.data());
    ScalarModL unreduced, reduced, other;
    ScalarModLFromBytesUnreduced(unreduced, k.data());
    ScalarModLExpand(reduced, k.data(), 32);
    EdwardsPoint a, b, c;
    EdwardsBaseMul(a, unreduced);
    EdwardsBaseMul(b, reduced);
    EXPECT_EQ(Encoded(a), Encoded(b));
    // The constant-time variable-base product and the double product agree.
    EdwardsScalarMul(c, EdwardsBasePoint(), unreduced);
    EXPECT_EQ(Encoded(c), Encoded(a));
    Bytes k2 = rng.Next(64);
    ScalarModLExpand(other, k2.data(), 64);
    EdwardsPoint d, e, sum;
    EdwardsDoubleMul(d, a, other, reduced);  // other*a + reduced*B
    EdwardsScalarMul(e, a, other);
    EdwardsAdd(sum, e, b);
    EXPECT_EQ(Encoded(d), Encoded(sum));
  }
}

// Runs a shell command; true when it exited with 0.
bool RunShell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

class OpenSslPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RunShell("openssl version")) GTEST_SKIP() << "the openssl command is not installed";
    const char* root = std::getenv("BH_TEST_ROOT");
    std::string pattern = std::string(root ? root : "/tmp") + "/ed25519.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) RunShell("rm -rf '" + dir_ + "'");
  }
  std::string dir_;
};

TEST_F(OpenSslPeer, OpenSslSignaturesVerifyHere) {
  const std::string key = dir_ + "/key.pem", der = dir_ + "/key.der", msg = dir_ + "/msg", sig = dir_ + "/sig";
  ASSERT_TRUE(RunShell("openssl genpkey -algorithm ed25519 -out '" + key + "'"));
  ASSERT_TRUE(RunShell("openssl pkey -in '" + key + "' -outform DER -out '" + der + "'"));
  Bytes pkcs8 = ReadFile(der);
  ASSERT_EQ(pkcs8.size(), 48u);
  Bytes seed(pkcs8.end() - 32, pkcs8.end());
  Bytes pub(32);
  Ed25519PublicKeyFromSeed(seed.data(), pub.data());

  test::TestRandom rng(6);
  for (size_t len : {1, 33, 200}) {
    Bytes m = rng.Next(len);
    WriteFile(msg, m);
    ASSERT_TRUE(RunShell("openssl pkeyutl -sign -inkey '" + key + "' -rawin -in '" + msg + "' -out '" + sig + "'"));
    Bytes s = ReadFile(sig);
    ASSERT_EQ(s.size(), 64u);
    EXPECT_TRUE(Ed25519Verify(test::Str(pub), test::Str(s), test::Str(m)));
    s[40] ^= 4;
    EXPECT_FALSE(Ed25519Verify(test::Str(pub), test::Str(s), test::Str(m)));
  }
}

TEST_F(OpenSslPeer, SignaturesMadeHereVerifyInOpenSsl) {
  const std::string pubDer = dir_ + "/pub.der", msg = dir_ + "/msg", sig = dir_ + "/sig";
  const std::string secret = GenerateEd25519SecretScalar();
  const std::string pub = Ed25519PublicKey(secret);
  Bytes spki = FromHex("302a300506032b6570032100");
  spki.insert(spki.end(), pub.begin(), pub.end());
  WriteFile(pubDer, spki);

  test::TestRandom rng(7);
  for (size_t len : {1, 64, 500}) {
    Bytes m = rng.Next(len);
    WriteFile(msg, m);
    std::string s = Ed25519Sign(secret, pub, test::Str(m));
    WriteFile(sig, Bytes(s.begin(), s.end()));
    const std::string verify = "openssl pkeyutl -verify -pubin -inkey '" + pubDer + "' -keyform DER -rawin -in '" +
                               msg + "' -sigfile '" + sig + "'";
    EXPECT_TRUE(RunShell(verify));
    s[0] ^= 1;
    WriteFile(sig, Bytes(s.begin(), s.end()));
    EXPECT_FALSE(RunShell(verify));
  }
}

}  // namespace
}  // namespace bh
