#pragma once
// Integers modulo the prime order L = 2^252 + 27742317777372353535851937790883648493
// of the Ed25519 base point, on nine 30-bit limbs (least significant first).
// Reduction, addition and the radix-16 recoding run in constant time; the
// sliding-window recoding and the comparison helpers are for public values.
#include <cstddef>
#include <cstdint>

namespace bh {

struct ScalarModL {
  uint32_t v[9];
};

inline constexpr ScalarModL kScalarModLOrder{{0x1cf5d3ed, 0x20498c69, 0x2f79cd65, 0x37be77a8, 0x14, 0, 0, 0, 0x1000}};

// Reads up to 64 little-endian bytes; reduces modulo L when 32 bytes or more
// are given, and keeps the plain value for shorter input.
void ScalarModLExpand(ScalarModL& out, const uint8_t* in, size_t len);
// Reads 32 little-endian bytes without reducing them (values up to 2^256 - 1).
void ScalarModLFromBytesUnreduced(ScalarModL& out, const uint8_t in[32]);
// Writes the scalar's low 256 bits as 32 little-endian bytes.
void ScalarModLContract(uint8_t out[32], const ScalarModL& a);
void ScalarModLMul(ScalarModL& out, const ScalarModL& a, const ScalarModL& b);
void ScalarModLAdd(ScalarModL& out, const ScalarModL& a, const ScalarModL& b);

// True when the 32 little-endian bytes hold a value below L (variable time).
bool ScalarModLIsCanonical(const uint8_t s[32]);

// 64 signed digits in [-8, 7] (the last in [0, 8]) whose radix-16 sum is the
// scalar; the scalar must be below 2^255. Constant time.
void ScalarModLRecodeRadix16(int8_t out[64], const ScalarModL& a);
// 256 digits, each zero or odd with absolute value below 2^(w-1), whose sum
// times powers of two is the scalar; w is 5 or 7. Variable time.
void ScalarModLRecodeSliding(int8_t out[256], const ScalarModL& a, int w);

// Helpers of the batch verification, over limbs 0..n (variable time).
bool ScalarModLLessThan(const ScalarModL& a, const ScalarModL& b, int n);
void ScalarModLSubLimbs(ScalarModL& out, const ScalarModL& a, const ScalarModL& b, int n);
bool ScalarModLBelow2To128(const ScalarModL& a);
bool ScalarModLIsZero(const ScalarModL& a);

}  // namespace bh
