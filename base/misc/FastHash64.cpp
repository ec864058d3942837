#include "base/misc/FastHash64.h"

#include <cstring>

namespace bh {
namespace {

constexpr uint64_t kMultiplier = 0x880355F21E6D1965ull;

uint64_t Mix(uint64_t h) {
  h ^= h >> 23;
  h *= 0x2127599BF4325C37ull;
  h ^= h >> 47;
  return h;
}

// Eight bytes as a little-endian number, whatever the machine's order.
uint64_t LoadLittleEndian(const unsigned char* bytes, size_t count) {
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) value |= uint64_t(bytes[i]) << (8 * i);
  return value;
}

}  // namespace

uint64_t FastHash64(std::string_view data, uint64_t seed) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  const size_t length = data.size();
  uint64_t h = seed ^ (uint64_t(length) * kMultiplier);
  size_t offset = 0;
  for (; offset + 8 <= length; offset += 8) {
    h ^= Mix(LoadLittleEndian(bytes + offset, 8));
    h *= kMultiplier;
  }
  if (const size_t rest = length - offset; rest != 0) {
    h ^= Mix(LoadLittleEndian(bytes + offset, rest));
    h *= kMultiplier;
  }
  return Mix(h);
}

}  // namespace bh
