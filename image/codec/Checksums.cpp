#include "image/codec/Checksums.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace bh {

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
// Thirty-two bytes a step where the processor has AVX2, on the same plan as
// the 16-byte steps below (the weights 32 down to 1 by pmaddubsw).
__attribute__((target("avx2"))) void AdlerBlocksAvx2(const uint8_t* data, size_t blocks, uint32_t& s1,
                                                     uint32_t& s2) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                           14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i ones = _mm256_set1_epi16(1);
  __m256i sum = zero;
  __m256i earlier = zero;
  __m256i weighted = zero;
  for (size_t b = 0; b < blocks; ++b) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + b * 32));
    earlier = _mm256_add_epi32(earlier, sum);
    sum = _mm256_add_epi32(sum, _mm256_sad_epu8(bytes, zero));
    weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, weights), ones));
  }
  alignas(32) uint32_t lanes[3][8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), sum);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]), earlier);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[2]), weighted);
  uint64_t blockSum = 0, earlierSum = 0, weightedSum = 0;
  for (int i = 0; i < 8; ++i) {
    blockSum += lanes[0][i];
    earlierSum += lanes[1][i];
    weightedSum += lanes[2][i];
  }
  const uint64_t total2 = s2 + 32 * (uint64_t(blocks) * s1 + earlierSum) + weightedSum;
  s1 = uint32_t(s1 + blockSum);
  s2 = uint32_t(total2 % 65521);
}

// Sixty-four bytes a block where the processor has the byte dot product
// (VNNI) on 256-bit registers: one instruction weighs 32 bytes and adds
// them up, the weights 64 down to 33 for the first half of a block and 32
// down to 1 for the second. Two blocks a step, each half into its own
// accumulator, so that the dot products do not wait on each other.
__attribute__((target("avx2,avx512vl,avx512vnni"))) void AdlerBlocksVnni(const uint8_t* data, size_t blocks,
                                                                         uint32_t& s1, uint32_t& s2) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i weightsHigh = _mm256_setr_epi8(64, 63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48,
                                               47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33);
  const __m256i weightsLow = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                              14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  __m256i sum = zero;      // byte sums of the blocks so far
  __m256i earlier = zero;  // sum of `sum` before each block
  __m256i weighted[4] = {zero, zero, zero, zero};
  const __m256i* const words = reinterpret_cast<const __m256i*>(data);
  size_t b = 0;
  for (; b + 2 <= blocks; b += 2) {
    const __m256i a0 = _mm256_loadu_si256(words + 2 * b), a1 = _mm256_loadu_si256(words + 2 * b + 1);
    const __m256i c0 = _mm256_loadu_si256(words + 2 * b + 2), c1 = _mm256_loadu_si256(words + 2 * b + 3);
    const __m256i first = _mm256_add_epi32(_mm256_sad_epu8(a0, zero), _mm256_sad_epu8(a1, zero));
    const __m256i second = _mm256_add_epi32(_mm256_sad_epu8(c0, zero), _mm256_sad_epu8(c1, zero));
    earlier = _mm256_add_epi32(earlier, _mm256_add_epi32(_mm256_add_epi32(sum, sum), first));
    sum = _mm256_add_epi32(sum, _mm256_add_epi32(first, second));
    weighted[0] = _mm256_dpbusd_epi32(weighted[0], a0, weightsHigh);
    weighted[1] = _mm256_dpbusd_epi32(weighted[1], a1, weightsLow);
    weighted[2] = _mm256_dpbusd_epi32(weighted[2], c0, weightsHigh);
    weighted[3] = _mm256_dpbusd_epi32(weighted[3], c1, weightsLow);
  }
  if (b < blocks) {
    const __m256i a0 = _mm256_loadu_si256(words + 2 * b), a1 = _mm256_loadu_si256(words + 2 * b + 1);
    earlier = _mm256_add_epi32(earlier, sum);
    sum = _mm256_add_epi32(sum, _mm256_add_epi32(_mm256_sad_epu8(a0, zero), _mm256_sad_epu8(a1, zero)));
    weighted[0] = _mm256_dpbusd_epi32(weighted[0], a0, weightsHigh);
    weighted[1] = _mm256_dpbusd_epi32(weighted[1], a1, weightsLow);
  }
  const __m256i allWeighted =
      _mm256_add_epi32(_mm256_add_epi32(weighted[0], weighted[1]), _mm256_add_epi32(weighted[2], weighted[3]));
  alignas(32) uint32_t lanes[3][8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), sum);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]), earlier);
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[2]), allWeighted);
  uint64_t blockSum = 0, earlierSum = 0, weightedSum = 0;
  for (int i = 0; i < 8; ++i) {
    blockSum += lanes[0][i];
    earlierSum += lanes[1][i];
    weightedSum += lanes[2][i];
  }
  const uint64_t total2 = s2 + 64 * (uint64_t(blocks) * s1 + earlierSum) + weightedSum;
  s1 = uint32_t(s1 + blockSum);
  s2 = uint32_t(total2 % 65521);
}

// The same plan on 512-bit registers, four 64-byte blocks a step, each
// weighed into an accumulator of its own. The byte sums are kept in 64-bit
// lanes, so a run may be far longer than the 5552 bytes of the 32-bit
// sums: up to kAdlerWideRun bytes, for which the weighted sums of all lanes
// together stay below 2^32 (at most 255 * 64 per byte).
constexpr size_t kAdlerWideRun = 128 * 1024;

__attribute__((target("avx512f,avx512bw,avx512vnni"))) void AdlerBlocksVnni512(const uint8_t* data, size_t steps,
                                                                           uint32_t& s1, uint32_t& s2) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i weights = _mm512_set_epi8(
      1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30,
      31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58,
      59, 60, 61, 62, 63, 64);
  __m512i sum = zero;      // byte sums of the blocks so far
  __m512i earlier = zero;  // sum of `sum` before each block
  __m512i weighted[4] = {zero, zero, zero, zero};
  for (size_t s = 0; s < steps; ++s) {
    const uint8_t* p = data + s * 256;
    const __m512i b0 = _mm512_loadu_si512(p), b1 = _mm512_loadu_si512(p + 64);
    const __m512i b2 = _mm512_loadu_si512(p + 128), b3 = _mm512_loadu_si512(p + 192);
    const __m512i s0 = _mm512_sad_epu8(b0, zero);
    const __m512i upTo1 = _mm512_add_epi64(s0, _mm512_sad_epu8(b1, zero));
    const __m512i upTo2 = _mm512_add_epi64(upTo1, _mm512_sad_epu8(b2, zero));
    const __m512i upTo3 = _mm512_add_epi64(upTo2, _mm512_sad_epu8(b3, zero));
    // Before the four blocks: `sum`, then `sum` plus the first, the first
    // two and the first three blocks' bytes.
    const __m512i twice = _mm512_add_epi64(sum, sum);
    earlier = _mm512_add_epi64(earlier, _mm512_add_epi64(_mm512_add_epi64(twice, twice),
                                                         _mm512_add_epi64(s0, _mm512_add_epi64(upTo1, upTo2))));
    sum = _mm512_add_epi64(sum, upTo3);
    weighted[0] = _mm512_dpbusd_epi32(weighted[0], b0, weights);
    weighted[1] = _mm512_dpbusd_epi32(weighted[1], b1, weights);
    weighted[2] = _mm512_dpbusd_epi32(weighted[2], b2, weights);
    weighted[3] = _mm512_dpbusd_epi32(weighted[3], b3, weights);
  }
  const __m512i allWeighted =
      _mm512_add_epi32(_mm512_add_epi32(weighted[0], weighted[1]), _mm512_add_epi32(weighted[2], weighted[3]));
  alignas(64) uint64_t lanes[3][8];
  _mm512_store_si512(lanes[0], sum);
  _mm512_store_si512(lanes[1], earlier);
  _mm512_store_si512(lanes[2], allWeighted);
  uint64_t blockSum = 0, earlierSum = 0;
  uint32_t weightedSum = 0;
  for (int i = 0; i < 8; ++i) {
    blockSum += lanes[0][i];
    earlierSum += lanes[1][i];
    weightedSum += uint32_t(lanes[2][i]) + uint32_t(lanes[2][i] >> 32);
  }
  const uint64_t total2 = s2 + 64 * (uint64_t(steps) * 4 * s1 + earlierSum) + weightedSum;
  s1 = uint32_t((s1 + blockSum) % 65521);
  s2 = uint32_t(total2 % 65521);
}

const bool kHaveAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
const bool kHaveVnni = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512vl") &&
                       __builtin_cpu_supports("avx512vnni");
const bool kHaveVnni512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vnni");
#endif

// Adds one run of at most 5552 bytes to the sums without reducing them.
inline void AdlerRun(const uint8_t* data, size_t run, uint32_t& s1, uint32_t& s2) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (kHaveVnni && run >= 64) {
    AdlerBlocksVnni(data, run / 64, s1, s2);
    data += run / 64 * 64;
    run %= 64;
  }
  if (kHaveAvx2 && run >= 32) {
    AdlerBlocksAvx2(data, run / 32, s1, s2);
    data += run / 32 * 32;
    run %= 32;
  }
#endif
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes a step: s1 gains their sum (psadbw) and s2 gains 16 times
  // the s1 before the step plus the bytes weighted 16 down to 1 (pmaddwd).
  const size_t blocks = run / 16;
  if (blocks > 0) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weightsHigh = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i weightsLow = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    __m128i sum = zero;       // byte sums of the blocks so far
    __m128i earlier = zero;   // sum of `sum` before each block
    __m128i weighted = zero;
    for (size_t b = 0; b < blocks; ++b) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + b * 16));
      earlier = _mm_add_epi32(earlier, sum);
      sum = _mm_add_epi32(sum, _mm_sad_epu8(bytes, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), weightsHigh));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), weightsLow));
    }
    alignas(16) uint32_t lanes[3][4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), sum);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), earlier);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), weighted);
    const uint64_t blockSum = uint64_t(lanes[0][0]) + lanes[0][2];
    const uint64_t earlierSum = uint64_t(lanes[1][0]) + lanes[1][2];
    const uint64_t weightedSum = uint64_t(lanes[2][0]) + lanes[2][1] + lanes[2][2] + lanes[2][3];
    const uint64_t total2 = s2 + 16 * (uint64_t(blocks) * s1 + earlierSum) + weightedSum;
    s1 = uint32_t(s1 + blockSum);
    s2 = uint32_t(total2 % 65521);
    i = blocks * 16;
  }
#endif
  for (; i < run; ++i) {
    s1 += data[i];
    s2 += s1;
  }
}

}  // namespace

uint32_t Adler32(const uint8_t* data, size_t size, uint32_t adler) {
  // 5552 is the longest run whose sums cannot overflow 32 bits before the
  // reduction modulo 65521.
  uint32_t s1 = adler & 0xffff;
  uint32_t s2 = adler >> 16;
#if defined(__x86_64__) && defined(__GNUC__)
  if (kHaveVnni512) {
    while (size >= 256) {
      const size_t run = std::min(size, kAdlerWideRun) / 256 * 256;
      AdlerBlocksVnni512(data, run / 256, s1, s2);
      data += run;
      size -= run;
    }
  }
#endif
  while (size > 0) {
    const size_t run = size < 5552 ? size : 5552;
    AdlerRun(data, run, s1, s2);
    data += run;
    size -= run;
    s1 %= 65521;
    s2 %= 65521;
  }
  return (s2 << 16) | s1;
}

namespace {

// Slicing-by-4 tables for the reflected polynomial 0xEDB88320.
struct CrcTables {
  std::array<std::array<uint32_t, 256>, 4> t{};
  constexpr CrcTables() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
      for (int k = 1; k < 4; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xff];
    }
  }
};
constexpr CrcTables kCrc;

}  // namespace

uint32_t PngCrc32(const uint8_t* data, size_t size) {
  uint32_t c = 0xffffffffu;
  while (size >= 4) {
    c ^= uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    c = kCrc.t[3][c & 0xff] ^ kCrc.t[2][(c >> 8) & 0xff] ^ kCrc.t[1][(c >> 16) & 0xff] ^ kCrc.t[0][c >> 24];
    data += 4;
    size -= 4;
  }
  while (size--) c = kCrc.t[0][(c ^ *data++) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

}  // namespace bh
