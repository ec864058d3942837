#include "crypto/Rsa.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "crypto/OpenSslAlgorithms.h"
#include "crypto/OpenSslPtr.h"
#include "crypto/RsaKey.h"

namespace bh {
namespace {

using crypto_internal::BioPtr;
using crypto_internal::BnPtr;
using crypto_internal::MdCtxPtr;
using crypto_internal::ParamBldPtr;
using crypto_internal::ParamPtr;
using crypto_internal::PkeyCtxPtr;
using crypto_internal::PkeyPtr;

// OpenSSL's parameter names for the eight parts, in RsaKeyParts order.
constexpr const char* kPartNames[kRsaPrivateKeyParts] = {
    OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,         OSSL_PKEY_PARAM_RSA_D,
    OSSL_PKEY_PARAM_RSA_FACTOR1,   OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
    OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1,
};

std::string BigNumBytes(const BIGNUM* bn) {
  if (bn == nullptr) return {};
  std::string bytes(static_cast<size_t>(BN_num_bytes(bn)), '\0');
  if (!bytes.empty()) BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
  return bytes;
}

// One part of an OpenSSL key as a shortest big-endian string; empty when the
// key has no such part.
std::string KeyPart(const EVP_PKEY* key, const char* name) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) {
    ERR_clear_error();
    return {};
  }
  BnPtr bn(raw);
  return BigNumBytes(bn.get());
}

}  // namespace

namespace crypto_internal {

evp_pkey_st* RsaPrivateKeyFromParts(const RsaKeyParts& key) {
  if (key.size() < kRsaPrivateKeyParts) return nullptr;
  ParamBldPtr builder(OSSL_PARAM_BLD_new());
  if (!builder) return nullptr;
  // The builder keeps pointers to the numbers until the parameters are made.
  // Secure numbers make it place the private parts in memory that is wiped
  // when the parameters are freed.
  std::vector<BnPtr> numbers;
  numbers.reserve(kRsaPrivateKeyParts);
  for (size_t i = 0; i < kRsaPrivateKeyParts; ++i) {
    BnPtr bn(BN_secure_new());
    if (!bn ||
        BN_bin2bn(reinterpret_cast<const unsigned char*>(key[i].data()),
                  static_cast<int>(key[i].size()), bn.get()) == nullptr ||
        OSSL_PARAM_BLD_push_BN(builder.get(), kPartNames[i], bn.get()) != 1) {
      ERR_clear_error();
      return nullptr;
    }
    numbers.push_back(std::move(bn));
  }
  ParamPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* pkey = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &pkey, EVP_PKEY_KEYPAIR, params.get()) != 1) {
    ERR_clear_error();
    EVP_PKEY_free(pkey);
    return nullptr;
  }
  return pkey;
}

RsaKeyParts RsaPublicParts(const evp_pkey_st* key) {
  if (key == nullptr || EVP_PKEY_is_a(key, "RSA") != 1) return {};
  RsaKeyParts parts{KeyPart(key, OSSL_PKEY_PARAM_RSA_N), KeyPart(key, OSSL_PKEY_PARAM_RSA_E)};
  if (parts[0].empty() || parts[1].empty()) return {};
  return parts;
}

}  // namespace crypto_internal

RsaKeyParts RsaGenerateKey() {
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  BnPtr exponent(BN_new());
  EVP_PKEY* raw = nullptr;
  if (!ctx || !exponent || BN_set_word(exponent.get(), RSA_F4) != 1 ||
      EVP_PKEY_keygen_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 2048) != 1 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) != 1 ||
      EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
    ERR_clear_error();
    EVP_PKEY_free(raw);
    return {};
  }
  PkeyPtr key(raw);
  RsaKeyParts parts;
  parts.reserve(kRsaPrivateKeyParts);
  for (const char* name : kPartNames) parts.push_back(KeyPart(key.get(), name));
  return parts;
}

std::string RsaSignSha256(const RsaKeyParts& key, std::string_view message) {
  PkeyPtr pkey(crypto_internal::RsaPrivateKeyFromParts(key));
  const EVP_MD* md = crypto_internal::Sha256Md();
  if (!pkey || md == nullptr) return {};
  MdCtxPtr ctx(EVP_MD_CTX_new());
  // RSA keys sign with PKCS #1 v1.5 padding unless told otherwise.
  size_t size = 0;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &size, nullptr, 0) != 1) {
    ERR_clear_error();
    return {};
  }
  std::string signature(size, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    ERR_clear_error();
    return {};
  }
  signature.resize(size);
  return signature;
}

std::string RsaPrivateKeyPem(const RsaKeyParts& key) {
  PkeyPtr pkey(crypto_internal::RsaPrivateKeyFromParts(key));
  if (!pkey) return {};
  // A secure-memory BIO wipes its buffers when they are freed or grown.
  BioPtr bio(BIO_new(BIO_s_secmem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), pkey.get(), nullptr, nullptr, 0, nullptr,
                                       nullptr) != 1) {
    ERR_clear_error();
    return {};
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  if (length <= 0 || static_cast<unsigned long>(length) > kRsaPrivateKeyPemLimit) return {};
  return std::string(data, static_cast<size_t>(length));
}

bool RsaVerifyDigest(std::string_view publicKeyDer, std::string_view signature,
                     std::string_view expected) {
  const auto* der = reinterpret_cast<const unsigned char*>(publicKeyDer.data());
  // For RSA this reads the PKCS #1 RSAPublicKey structure.
  PkeyPtr pkey(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &der, static_cast<long>(publicKeyDer.size())));
  if (!pkey) {
    ERR_clear_error();
    return false;
  }
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
  const int keySize = EVP_PKEY_get_size(pkey.get());
  if (!ctx || keySize <= 0) {
    ERR_clear_error();
    return false;
  }
  std::string opened(static_cast<size_t>(keySize), '\0');
  size_t openedSize = opened.size();
  // No signature digest is set, so the recovered bytes are the raw payload
  // of the type 1 block, without a DigestInfo check.
  if (EVP_PKEY_verify_recover_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_verify_recover(ctx.get(), reinterpret_cast<unsigned char*>(opened.data()),
                              &openedSize, reinterpret_cast<const unsigned char*>(signature.data()),
                              signature.size()) != 1) {
    ERR_clear_error();
    return false;
  }
  return openedSize == expected.size() && opened.compare(0, openedSize, expected) == 0;
}

}  // namespace bh
