#include "crypto/AesCtr.h"

#include <string>

#include <gtest/gtest.h>

#include "base/text/HexEncode.h"

namespace bh {
namespace {

// NIST SP 800-38A, F.5.1 and F.5.5.
const std::string kCounter = HexDecode("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
const std::string kPlain = HexDecode(
    "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");
const std::string kKey128 = HexDecode("2b7e151628aed2a6abf7158809cf4f3c");
const char kCipher128[] =
    "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
    "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee";
const std::string kKey256 =
    HexDecode("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const char kCipher256[] =
    "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
    "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6";

TEST(AesCtrTest, Sp800_38aVectors) {
  Aes128CtrContext aes128;
  ASSERT_TRUE(aes128.Init(CipherDirection::Encrypt, kKey128, kCounter));
  EXPECT_EQ(HexEncodeLower(aes128.Encrypt(kPlain)), kCipher128);
  ASSERT_TRUE(aes128.Init(CipherDirection::Decrypt, kKey128, kCounter));
  EXPECT_EQ(aes128.Decrypt(HexDecode(kCipher128)), kPlain);

  Aes256CtrContext aes256;
  ASSERT_TRUE(aes256.Init(CipherDirection::Encrypt, kKey256, kCounter));
  EXPECT_EQ(HexEncodeLower(aes256.Encrypt(kPlain)), kCipher256);
  EXPECT_EQ(HexEncodeLower(Aes256CtrEncrypt(kPlain, kKey256, kCounter)), kCipher256);
  EXPECT_EQ(Aes256CtrDecrypt(HexDecode(kCipher256), kKey256, kCounter), kPlain);
}

TEST(AesCtrTest, PiecesEqualTheWhole) {
  // Pieces that split blocks in odd places, so the keystream position must
  // carry over inside a block.
  const size_t cuts[] = {0, 3, 6, 7, 16, 17, 40, 64};
  Aes128CtrContext pieces;
  ASSERT_TRUE(pieces.Init(CipherDirection::Encrypt, kKey128, kCounter));
  std::string joined;
  for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
    joined += pieces.Encrypt(std::string_view(kPlain).substr(cuts[i], cuts[i + 1] - cuts[i]));
  }
  EXPECT_EQ(HexEncodeLower(joined), kCipher128);

  Aes256CtrContext a;
  Aes256CtrContext b;
  ASSERT_TRUE(a.Init(CipherDirection::Encrypt, kKey256, kCounter));
  ASSERT_TRUE(b.Init(CipherDirection::Encrypt, kKey256, kCounter));
  std::string twoCalls = a.Encrypt("abc");
  twoCalls += a.Encrypt("def");
  EXPECT_EQ(twoCalls, b.Encrypt("abcdef"));

  // Re-initialising restarts the keystream at the given counter block.
  ASSERT_TRUE(a.Init(CipherDirection::Encrypt, kKey256, kCounter));
  EXPECT_EQ(HexEncodeLower(a.Encrypt(kPlain)), kCipher256);
}

TEST(AesCtrTest, EmptyAndRefusedInput) {
  EXPECT_EQ(Aes256CtrEncrypt("", kKey256, kCounter), "");
  EXPECT_EQ(Aes256CtrDecrypt(Aes256CtrEncrypt("round trip", kKey256, kCounter), kKey256, kCounter),
            "round trip");

  // Short keys and IVs are refused, and a refused context stays unusable.
  Aes256CtrContext ctx;
  EXPECT_FALSE(ctx.Init(CipherDirection::Encrypt, kKey128, kCounter));
  EXPECT_EQ(ctx.Encrypt("data"), "");
  EXPECT_FALSE(ctx.Init(CipherDirection::Encrypt, kKey256, kCounter.substr(0, 15)));
  EXPECT_EQ(ctx.Encrypt("data"), "");
  EXPECT_EQ(Aes256CtrEncrypt("data", kKey128, kCounter), "");

  // Never initialised, or freed: nothing comes out.
  Aes128CtrContext fresh;
  EXPECT_EQ(fresh.Encrypt("data"), "");
  ASSERT_TRUE(fresh.Init(CipherDirection::Encrypt, kKey128, kCounter));
  fresh.Free();
  EXPECT_EQ(fresh.Encrypt("data"), "");
}

}  // namespace
}  // namespace bh
