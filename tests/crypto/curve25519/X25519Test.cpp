#include "crypto/curve25519/X25519.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/text/HexEncode.h"
#include "tests/crypto/curve25519/CurveTestSupport.h"

namespace bh {
namespace {

using test::Bytes;
using test::FromHex;

Bytes Mult(const Bytes& k, const Bytes& u) {
  Bytes out(32);
  X25519ScalarMult(out.data(), k.data(), u.data());
  return out;
}

Bytes MultWith(X25519Implementation impl, const Bytes& k, const Bytes& u) {
  Bytes out(32);
  X25519ScalarMultWith(impl, out.data(), k.data(), u.data());
  return out;
}

// Every implementation this CPU can run; the vectors are checked on each.
std::vector<X25519Implementation> Implementations() {
  std::vector<X25519Implementation> out;
  for (auto impl : {X25519Implementation::kPortable, X25519Implementation::kMulxAdx})
    if (X25519ImplementationAvailable(impl)) out.push_back(impl);
  return out;
}

TEST(X25519Test, Rfc7748ScalarMultiplications) {
  struct Vector {
    const char *scalar, *u, *out;
  } vectors[] = {
      {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
       "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
       "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
      {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
       "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
       "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(Mult(FromHex(v.scalar), FromHex(v.u)), FromHex(v.out));
    for (auto impl : Implementations())
      EXPECT_EQ(MultWith(impl, FromHex(v.scalar), FromHex(v.u)), FromHex(v.out)) << static_cast<int>(impl);
  }
}

TEST(X25519Test, Rfc7748Iterations) {
  for (auto impl : Implementations()) {
    Bytes k(32, 0), u(32, 0);
    k[0] = 9;
    u[0] = 9;
    for (int i = 1; i <= 1000; ++i) {
      Bytes next = MultWith(impl, k, u);
      u = k;
      k = next;
      if (i == 1) {
        EXPECT_EQ(k, FromHex("422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079"));
      }
    }
    EXPECT_EQ(k, FromHex("684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51"))
        << static_cast<int>(impl);
  }
}

// The implementations agree on random inputs and on peer values that are
// not canonical (p and above, bit 255 set), where the partially reduced
// forms differ most.
TEST(X25519Test, ImplementationsAgree) {
  if (!X25519ImplementationAvailable(X25519Implementation::kMulxAdx)) GTEST_SKIP() << "the CPU lacks BMI2 or ADX";
  test::TestRandom rng(25519);
  std::vector<Bytes> points = {
      FromHex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),  // p
      FromHex("f0ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),  // p + 3
      FromHex("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"),
      FromHex("0900000000000000000000000000000000000000000000000000000000000000"),
  };
  for (int i = 0; i < 60; ++i) points.push_back(rng.Next(32));
  for (const Bytes& u : points) {
    const Bytes k = rng.Next(32);
    EXPECT_EQ(MultWith(X25519Implementation::kPortable, k, u), MultWith(X25519Implementation::kMulxAdx, k, u))
        << test::Hex(u.data(), 32);
  }
}

TEST(X25519Test, Rfc7748DiffieHellman) {
  const std::string alice = test::Str(FromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
  const std::string bob = test::Str(FromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
  const std::string alicePub = X25519PublicKey(alice), bobPub = X25519PublicKey(bob);
  EXPECT_EQ(HexEncodeLower(alicePub), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(HexEncodeLower(bobPub), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const std::string shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
  EXPECT_EQ(HexEncodeLower(X25519SharedSecret(alice, bobPub)), shared);
  EXPECT_EQ(HexEncodeLower(X25519SharedSecret(bob, alicePub)), shared);

  // Bit 255 of the peer key is ignored.
  std::string high = bobPub;
  high[31] = static_cast<char>(high[31] | 0x80);
  EXPECT_EQ(HexEncodeLower(X25519SharedSecret(alice, high)), shared);
}

TEST(X25519Test, WeakInputsAreReported) {
  const std::string key = GenerateX25519PrivateKey();
  ASSERT_EQ(key.size(), 32u);
  EXPECT_EQ(key[0] & 7, 0);
  EXPECT_EQ(static_cast<uint8_t>(key[31]) & 0xc0, 0x40);

  // Points of small order give an all-zero result, which is refused.
  const char* smallOrder[] = {
      "0000000000000000000000000000000000000000000000000000000000000000",
      "0100000000000000000000000000000000000000000000000000000000000000",
      "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
      "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p - 1
      "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p
      "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p + 1
  };
  for (const char* hex : smallOrder) {
    Bytes u = FromHex(hex);
    EXPECT_EQ(Mult(Bytes(key.begin(), key.end()), u), Bytes(32, 0)) << hex;
    EXPECT_EQ(X25519SharedSecret(key, test::Str(u)), "") << hex;
  }

  for (size_t len : {0, 31, 33}) {
    EXPECT_EQ(X25519PublicKey(std::string(len, 'k')), "") << len;
    EXPECT_EQ(X25519SharedSecret(std::string(len, 'k'), X25519PublicKey(key)), "") << len;
    EXPECT_EQ(X25519SharedSecret(key, std::string(len, 'k')), "") << len;
  }
}

}  // namespace
}  // namespace bh
