#include "crypto/Rsa.h"

#include <string>

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "base/text/HexEncode.h"
#include "crypto/Digest.h"
#include "crypto/OpenSslPtr.h"
#include "crypto/RsaKey.h"
#include "tests/crypto/RfcKey.h"
#include "tests/crypto/TestBytes.h"

namespace bh {
namespace {

using crypto_internal::BioPtr;
using crypto_internal::MdCtxPtr;
using crypto_internal::PkeyCtxPtr;
using crypto_internal::PkeyPtr;

std::string Part(const EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) return {};
  std::string bytes(static_cast<size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_clear_free(bn);
  return bytes;
}

// An independent RS256 check through OpenSSL's verifier under (n, e) alone.
bool OpenSslVerifiesRs256(const RsaKeyParts& key, std::string_view message,
                          std::string_view signature) {
  PkeyPtr pkey(crypto_internal::RsaPrivateKeyFromParts(key));
  if (!pkey) return false;
  // Round-trip the public half through DER so that only n and e are used.
  unsigned char* der = nullptr;
  const int length = i2d_PublicKey(pkey.get(), &der);
  const unsigned char* p = der;
  PkeyPtr pub(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, length));
  OPENSSL_free(der);
  MdCtxPtr ctx(EVP_MD_CTX_new());
  return pub && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pub.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

TEST(RsaTest, Rs256ReproducesRfc7515A2) {
  const RsaKeyParts key = test::Rfc7515Key();
  const std::string signingInput =
      "eyJhbGciOiJSUzI1NiJ9.eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19"
      "yb290Ijp0cnVlfQ";
  const std::string expected = test::FromBase64Url(
      "cC4hiUPoj9Eetdgtv3hF80EGrhuB__dzERat0XF9g2VtQgr9PJbu3XOiZj5RZmh7AAuHIm4Bh-0Qc_lF5YKt_O8W2Fp5jujGbds9"
      "uJdbF9CUAr7t1dnZcAcQjbKBYNX4BAynRFdiuB--f_nZLgrnbyTyWzO75vRK5h6xBArLIARNPvkSjtQBMHlb1L07Qe7K0GarZRmB"
      "_eSN9383LcOLn6_dO--xi12jzDwusC-eOkHWEsqtFZESc6BfI7noOPqvhJ1phCnvWh6IeYI2w9QOYEUipUTI8np6LbgGY9Fs98rq"
      "Vt5AXLIhWkWywlVmtVrBp0igcN_IoypGlUPQGe77Rw");
  EXPECT_EQ(HexEncodeLower(RsaSignSha256(key, signingInput)), HexEncodeLower(expected));

  RsaKeyParts seven(key.begin(), key.begin() + 7);
  EXPECT_EQ(RsaSignSha256(seven, signingInput), "");
  EXPECT_EQ(RsaPrivateKeyPem(seven), "");
}

TEST(RsaTest, GeneratedKeySignsAndWritesPem) {
  const RsaKeyParts key = RsaGenerateKey();
  ASSERT_EQ(key.size(), 8u);
  for (const std::string& part : key) EXPECT_FALSE(part.empty());
  ASSERT_EQ(key[0].size(), 256u);
  EXPECT_TRUE(static_cast<unsigned char>(key[0][0]) & 0x80);
  EXPECT_EQ(key[1], std::string("\x01\x00\x01", 3));

  const std::string signature = RsaSignSha256(key, "payload");
  EXPECT_EQ(signature.size(), 256u);
  EXPECT_TRUE(OpenSslVerifiesRs256(key, "payload", signature));
  EXPECT_FALSE(OpenSslVerifiesRs256(key, "payloaD", signature));

  const std::string pem = RsaPrivateKeyPem(key);
  ASSERT_TRUE(pem.starts_with("-----BEGIN PRIVATE KEY-----\n")) << pem.substr(0, 40);
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  PkeyPtr read(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  ASSERT_TRUE(read);
  EXPECT_EQ(Part(read.get(), OSSL_PKEY_PARAM_RSA_N), key[0]);
  EXPECT_EQ(Part(read.get(), OSSL_PKEY_PARAM_RSA_D), key[2]);
  EXPECT_EQ(Part(read.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1), key[7]);
}

class RsaVerifyDigestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PkeyPtr pkey(crypto_internal::RsaPrivateKeyFromParts(test::Rfc7515Key()));
    ASSERT_TRUE(pkey);
    unsigned char* der = nullptr;
    const int length = i2d_PublicKey(pkey.get(), &der);
    ASSERT_GT(length, 0);
    publicKey_.assign(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);

    // A signature over the raw digest, without a DigestInfo, as the
    // directory documents carry them.
    digest_ = Sha1Digest("signed document");
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
    size_t size = 256;
    signature_.assign(size, '\0');
    ASSERT_EQ(EVP_PKEY_sign_init(ctx.get()), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING), 1);
    ASSERT_EQ(EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(signature_.data()), &size,
                            reinterpret_cast<const unsigned char*>(digest_.data()), digest_.size()),
              1);
    signature_.resize(size);
  }

  std::string publicKey_;
  std::string digest_;
  std::string signature_;
};

TEST_F(RsaVerifyDigestTest, OpensToTheExpectedBytes) {
  EXPECT_TRUE(RsaVerifyDigest(publicKey_, signature_, digest_));

  std::string changed = digest_;
  changed[7] ^= 1;
  EXPECT_FALSE(RsaVerifyDigest(publicKey_, signature_, changed));
  EXPECT_FALSE(RsaVerifyDigest(publicKey_, signature_, digest_.substr(1)));
  EXPECT_FALSE(RsaVerifyDigest(publicKey_, signature_, ""));

  std::string badSignature = signature_;
  badSignature[100] ^= 0x10;
  EXPECT_FALSE(RsaVerifyDigest(publicKey_, badSignature, digest_));
  EXPECT_FALSE(RsaVerifyDigest(publicKey_, signature_ + "x", digest_));
  EXPECT_FALSE(RsaVerifyDigest(publicKey_, "", digest_));

  EXPECT_FALSE(RsaVerifyDigest("", signature_, digest_));
  EXPECT_FALSE(RsaVerifyDigest("not a key", signature_, digest_));
  EXPECT_FALSE(RsaVerifyDigest(publicKey_.substr(0, publicKey_.size() - 5), signature_, digest_));

  // A PKCS #1 v1.5 signature with a DigestInfo opens to more than the digest.
  const std::string rs256 = RsaSignSha256(test::Rfc7515Key(), "signed document");
  EXPECT_FALSE(RsaVerifyDigest(publicKey_, rs256, Sha256("signed document")));
}

}  // namespace
}  // namespace bh
