#pragma once
// Reproducible input bytes for the codec tests.
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace bh::test {

// Bytes without structure, the same for the same seed.
inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> b(n);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

}  // namespace bh::test
