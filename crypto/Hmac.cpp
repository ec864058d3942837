#include "crypto/Hmac.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace bh {

namespace {

// A context with the algorithm and digest chosen once; each HMAC works on a
// copy of it. Fetching them anew for every call costs more than the HMAC of
// a short message.
const EVP_MAC_CTX* HmacSha256Template() {
  static const EVP_MAC_CTX* const kTemplate = [] {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (mac == nullptr) return static_cast<EVP_MAC_CTX*>(nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    EVP_MAC_free(mac);
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (ctx == nullptr || EVP_MAC_CTX_set_params(ctx, params) != 1) {
      EVP_MAC_CTX_free(ctx);
      ERR_clear_error();
      return static_cast<EVP_MAC_CTX*>(nullptr);
    }
    return ctx;
  }();
  return kTemplate;
}

}  // namespace

std::string HmacSha256(std::string_view key, std::string_view message) {
  const EVP_MAC_CTX* base = HmacSha256Template();
  if (base == nullptr) return {};
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_dup(base);
  unsigned char out[kHmacSha256Size];
  size_t written = 0;
  // An empty key is legal HMAC; OpenSSL wants a non-null pointer for it.
  static const unsigned char kNoKey = 0;
  const unsigned char* keyData =
      key.empty() ? &kNoKey : reinterpret_cast<const unsigned char*>(key.data());
  const bool ok = ctx != nullptr && EVP_MAC_init(ctx, keyData, key.size(), nullptr) == 1 &&
                  EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1 &&
                  EVP_MAC_final(ctx, out, &written, sizeof out) == 1 && written == kHmacSha256Size;
  EVP_MAC_CTX_free(ctx);
  if (!ok) {
    ERR_clear_error();
    return {};
  }
  return std::string(reinterpret_cast<const char*>(out), written);
}

std::string HkdfSha256Expand(std::string_view prk, std::string_view info, size_t length) {
  if (length > 255 * kHmacSha256Size) return {};
  std::string result;
  result.reserve(length + kHmacSha256Size);
  std::string block;
  std::string input;
  for (unsigned counter = 1; result.size() < length; ++counter) {
    input.assign(block);
    input.append(info);
    input.push_back(static_cast<char>(counter));
    block = HmacSha256(prk, input);
    if (block.empty()) return {};
    result.append(block);
  }
  result.resize(length);
  return result;
}

}  // namespace bh
