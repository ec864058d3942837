#pragma once
// One-shot message digests. Every result is the raw digest bytes; callers
// that need text encode them. A digest that OpenSSL fails to compute gives
// the empty string, never a filler that could pass for a digest.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

inline constexpr size_t kSha1Size = 20;
inline constexpr size_t kSha256Size = 32;
inline constexpr size_t kSha512Size = 64;
inline constexpr size_t kSha3_256Size = 32;
inline constexpr size_t kShortSha3IdSize = 16;

std::string Sha1Digest(std::string_view data);
std::string Sha256(std::string_view data);
std::string Sha512(std::string_view data);
// The usage tag that Sha3_256 runs under while usage tags are on; the
// caller's tag is back when it returns or throws.
inline constexpr uint8_t kSha3UsageCategory = 14;
inline constexpr uint8_t kSha3UsageSubcategory = 1;
// The system's general-purpose digest (FIPS 202).
std::string Sha3_256(std::string_view data);
// `length` bytes of SHAKE256 output; 0 gives the empty string. On failure the
// result is empty whatever `length` asked for.
std::string Shake256(std::string_view data, size_t length);
// The SHA3-256 digest folded to 16 bytes: byte i is d[i] ^ d[i + 16].
std::string ShortSha3Id(std::string_view data);

}  // namespace bh
