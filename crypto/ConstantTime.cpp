#include "crypto/ConstantTime.h"

#include <openssl/crypto.h>

namespace bh {

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp is written so that the compiler cannot turn it back into
  // a loop that stops at the first difference.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace bh
