#include "crypto/Hmac.h"

#include "crypto/Digest.h"
#include "crypto/SecureWipe.h"

namespace bh {

std::string HmacSha256(std::string_view message, std::string_view key) {
  constexpr size_t kBlock = 64;
  std::string shortKey;
  if (key.size() > kBlock) {
    shortKey = Sha256(key);
    key = shortKey;
  }
  std::string inner(kBlock, '\x36');
  std::string outer(kBlock, '\x5c');
  for (size_t i = 0; i < key.size(); ++i) {
    inner[i] = static_cast<char>(inner[i] ^ key[i]);
    outer[i] = static_cast<char>(outer[i] ^ key[i]);
  }
  inner.append(message);
  outer += Sha256(inner);
  std::string tag = Sha256(outer);
  // The padded key is a secret; it does not linger in freed memory.
  WipeMemory(inner.data(), kBlock);
  WipeMemory(outer.data(), kBlock);
  WipeString(shortKey);
  return tag;
}

}  // namespace bh
