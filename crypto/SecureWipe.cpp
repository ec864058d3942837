#include "crypto/SecureWipe.h"

#include <openssl/crypto.h>

namespace bh {

void WipeMemory(void* p, size_t len) {
  if (len != 0) OPENSSL_cleanse(p, len);
}

void WipeString(std::string& secret) {
  WipeMemory(secret.data(), secret.size());
  secret.clear();
}

}  // namespace bh
