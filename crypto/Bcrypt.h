#pragma once
// Bcrypt password hashing (the "$2a$" form) with bcrypt's own base-64
// alphabet. Hash texts look like "$2a$10$" + 22 salt characters + 31 hash
// characters.
//
// These calls run for as long as the cost asks (2^cost key expansions), so
// the login, registration and user pages run them on the thread pool; only
// site creation hashes on the calling thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

// Every caller hashes with this cost.
inline constexpr uint32_t kBcryptDefaultCost = 10;
// Bounds of the cost that is hashed or accepted in a stored text. 31 is
// bcrypt's own limit; a larger cost in a stored text would tie a worker up
// for weeks, so it is refused rather than computed.
inline constexpr uint32_t kBcryptMinCost = 1;
inline constexpr uint32_t kBcryptMaxCost = 31;

inline constexpr size_t kBcryptSaltSize = 16;
inline constexpr size_t kBcryptRawSize = 23;

// The hash text for `password` with a fresh random salt: "$2a$", the cost in
// decimal, "$", 22 salt characters and 31 hash characters. The key is the
// password's bytes (NUL bytes included) followed by one zero byte. Empty for
// a cost outside kBcryptMinCost..kBcryptMaxCost. Throws
// RandomSourceException when no salt can be drawn.
std::string Bcrypt(std::string_view password, uint32_t cost);

// Whether `password` matches the stored hash text ("$2a$" or the older "$2$"
// form). Every malformed text, and every cost outside the bounds above, is a
// mismatch. The hashes are compared in constant time.
bool BcryptCheck(std::string_view password, std::string_view hashText);

// The 23 raw hash bytes of the bcrypt setup (EksBlowfish) and output for the
// key bytes and salt bytes as given. Empty for a cost outside the bounds.
std::string BcryptRaw(std::string_view key, std::string_view salt, uint32_t cost);

// Bcrypt's base 64: "./A-Za-z0-9", most significant bit first, no padding.
std::string BcryptBase64Encode(std::string_view bytes);
// The bytes of a text in that alphabet; empty when any character is outside
// it. Bits past the last whole byte are dropped.
std::string BcryptBase64Decode(std::string_view text);

}  // namespace bh
