#include "crypto/Hmac.h"

#include <openssl/err.h>
#include <openssl/hmac.h>

#include "crypto/OpenSslAlgorithms.h"

namespace bh {

std::string HmacSha256(std::string_view key, std::string_view message) {
  const EVP_MD* md = crypto_internal::Sha256Md();
  if (md == nullptr) return {};
  unsigned char out[kHmacSha256Size];
  unsigned int written = 0;
  // An empty key is legal HMAC; OpenSSL wants a non-null pointer for it.
  static const unsigned char kNoKey = 0;
  const void* keyData = key.empty() ? static_cast<const void*>(&kNoKey) : key.data();
  if (HMAC(md, keyData, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
           message.size(), out, &written) == nullptr ||
      written != kHmacSha256Size) {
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
