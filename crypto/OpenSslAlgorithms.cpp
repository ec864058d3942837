#include "crypto/OpenSslAlgorithms.h"

#include <openssl/evp.h>

namespace bh::crypto_internal {
namespace {

// A function-local static is initialised once even when several threads
// arrive together. A failed fetch stays null and every user reports failure.
const EVP_MD* FetchMd(const char* name) {
  return EVP_MD_fetch(nullptr, name, nullptr);
}

const EVP_CIPHER* FetchCipher(const char* name) {
  return EVP_CIPHER_fetch(nullptr, name, nullptr);
}

}  // namespace

const evp_md_st* Sha1Md() {
  static const EVP_MD* md = FetchMd("SHA1");
  return md;
}

const evp_md_st* Sha256Md() {
  static const EVP_MD* md = FetchMd("SHA256");
  return md;
}

const evp_md_st* Sha512Md() {
  static const EVP_MD* md = FetchMd("SHA512");
  return md;
}

const evp_md_st* Sha3_256Md() {
  static const EVP_MD* md = FetchMd("SHA3-256");
  return md;
}

const evp_md_st* Shake256Md() {
  static const EVP_MD* md = FetchMd("SHAKE256");
  return md;
}

const evp_cipher_st* Aes128CtrCipher() {
  static const EVP_CIPHER* cipher = FetchCipher("AES-128-CTR");
  return cipher;
}

const evp_cipher_st* Aes256CtrCipher() {
  static const EVP_CIPHER* cipher = FetchCipher("AES-256-CTR");
  return cipher;
}

}  // namespace bh::crypto_internal
