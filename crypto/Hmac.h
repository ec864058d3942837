#pragma once
// HMAC (RFC 2104) over SHA-256 with its 64-byte block.
#include <string>
#include <string_view>

namespace bh {

// The 32-byte tag of `message` under `key`; a key longer than the block is
// replaced by its digest first.
std::string HmacSha256(std::string_view message, std::string_view key);

}  // namespace bh
