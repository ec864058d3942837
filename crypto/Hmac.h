#pragma once
// HMAC (RFC 2104) and the HKDF expansion built on it (RFC 5869). The onion
// circuits key every hop with them. Failures give the empty string.
#include <cstddef>
#include <string>
#include <string_view>

namespace bh {

inline constexpr size_t kHmacSha256Size = 32;

// HMAC-SHA256 of `message` under `key`.
std::string HmacSha256(std::string_view key, std::string_view message);

// The HKDF-SHA256 expansion step: T(1) | T(2) | ... cut to `length` bytes,
// where T(i) = HMAC(prk, T(i-1) | info | i). At most 255 blocks; a longer
// request, like any failure, gives the empty string.
std::string HkdfSha256Expand(std::string_view prk, std::string_view info, size_t length);

}  // namespace bh
