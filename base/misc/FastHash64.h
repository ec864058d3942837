#pragma once
// fasthash64: a fast non-cryptographic 64-bit hash of a byte string. Not for
// anything an adversary may choose to collide.
#include <cstdint>
#include <string_view>

namespace bh {

uint64_t FastHash64(std::string_view data, uint64_t seed = 0);

}  // namespace bh
