#pragma once
// Base64url text for writing test vectors as they are published.
#include <algorithm>
#include <string>
#include <string_view>

#include "base/text/BaseEncoding.h"

namespace bh::test {

// Base64url without padding (RFC 7515's encoding): the Base64 alphabet with
// "-" and "_" for "+" and "/".
inline std::string FromBase64Url(std::string_view text) {
  std::string base64(text);
  std::replace(base64.begin(), base64.end(), '-', '+');
  std::replace(base64.begin(), base64.end(), '_', '/');
  return Base64Decode(std::string_view(base64));
}

}  // namespace bh::test
