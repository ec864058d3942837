#pragma once
// Process-wide pseudo-random generators (Mersenne Twister) for shuffles,
// sampling and non-secret identifiers. They are NOT suitable for anything
// secret: keys, tokens, nonces, session ids and passwords come from the
// crypto subsystem's system random source.
//
// Each generator is guarded by its own mutex, so draws from several threads
// are safe and each draw is one step of one shared sequence.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace bh {

// A handle on the shared 64-bit generator, usable directly as the random bit
// generator of standard shuffles and distributions:
//   std::shuffle(v.begin(), v.end(), SharedRandomEngine());
class SharedRandomEngine {
 public:
  using result_type = uint64_t;
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
  result_type operator()();
};

uint32_t Random32();
uint64_t Random64();
// `count` bytes, each the low 8 bits of one Random32 draw.
std::string PseudoRandomBytes(size_t count);
// Random upper-case hexadecimal words joined by blanks: from 0 to
// sizeHint / 12 + 1 words of 4 to 42 digits each.
std::string RandomHexWords(size_t sizeHint);

// Seeds every generator (and the C library's) from the random device and
// the clocks. Runs once during static initialisation.
void SeedRandomEngines();

// Seeds the generators with fixed values, for reproducible tests.
void SeedRandomEnginesForTesting(uint64_t seed);

}  // namespace bh
