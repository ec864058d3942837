#pragma once
// The 32-bit ids of interfaces, classes, services, messages and property keys
// are djb2 hashes of short names, each byte taken as a signed char.
#include <cstdint>
#include <string_view>

namespace bh {

constexpr uint32_t HashName(std::string_view name) noexcept {
  uint32_t h = 5381;
  for (char c : name) h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  return h;
}

// Forces compile-time evaluation for literal names: BH_ID("name").
template <uint32_t V> inline constexpr uint32_t kId = V;
#define BH_ID(name) (::bh::kId<::bh::HashName(name)>)

static_assert(HashName("IObj") == 0x7c867449u);
static_assert(HashName("IProp") == 0x0d55ceefu);
static_assert(HashName("name") == 0x7c9b0c46u);
static_assert(HashName("not") == 0x0b889596u);
static_assert(HashName("") == 5381u);

}  // namespace bh
