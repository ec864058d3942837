#pragma once
// The field of p = 2^255 - 19 on five 64-bit limbs in radix 2^51, with
// 64x64->128-bit products: the form X25519's Montgomery ladder runs fastest
// in on 64-bit machines. None of these operations branches on, or indexes
// memory by, the values it computes with.
//
// Bounds: Mul, Square and Mul121665 return limbs below 2^51 + 2^18. Add of
// two such elements, and Sub of two such elements, stay below 2^54, which
// Mul and Square accept.
#include <cstdint>

namespace bh {

struct Field51 {
  uint64_t v[5];
};

namespace field51_detail {
using u128 = unsigned __int128;
inline constexpr uint64_t kMask51 = (uint64_t{1} << 51) - 1;

inline void Carry(Field51& out, u128 r0, u128 r1, u128 r2, u128 r3, u128 r4) {
  r1 += static_cast<uint64_t>(r0 >> 51);
  const uint64_t h0 = static_cast<uint64_t>(r0) & kMask51;
  r2 += static_cast<uint64_t>(r1 >> 51);
  const uint64_t h1 = static_cast<uint64_t>(r1) & kMask51;
  r3 += static_cast<uint64_t>(r2 >> 51);
  const uint64_t h2 = static_cast<uint64_t>(r2) & kMask51;
  r4 += static_cast<uint64_t>(r3 >> 51);
  const uint64_t h3 = static_cast<uint64_t>(r3) & kMask51;
  // r4 holds no products times 19: below 5 * 2^108 for limbs below 2^54,
  // so c is below 5 * 2^57 and the fold stays within 64 bits.
  const uint64_t c = static_cast<uint64_t>(r4 >> 51);
  const uint64_t h4 = static_cast<uint64_t>(r4) & kMask51;
  const uint64_t folded = h0 + c * 19;
  out.v[0] = folded & kMask51;
  out.v[1] = h1 + (folded >> 51);
  out.v[2] = h2;
  out.v[3] = h3;
  out.v[4] = h4;
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
}  // namespace field51_detail

// Written limb by limb: a vectorised store of five limbs that a multiply
// then reads back one by one stalls on store forwarding.
inline void Field51Add(Field51& out, const Field51& a, const Field51& b) {
  out.v[0] = a.v[0] + b.v[0];
  out.v[1] = a.v[1] + b.v[1];
  out.v[2] = a.v[2] + b.v[2];
  out.v[3] = a.v[3] + b.v[3];
  out.v[4] = a.v[4] + b.v[4];
}

// a + 4p - b: no limb goes below zero for b below 2^53.
inline void Field51Sub(Field51& out, const Field51& a, const Field51& b) {
  constexpr uint64_t kFourP0 = 4 * (field51_detail::kMask51 - 18);
  constexpr uint64_t kFourP = 4 * field51_detail::kMask51;
  out.v[0] = a.v[0] + kFourP0 - b.v[0];
  out.v[1] = a.v[1] + kFourP - b.v[1];
  out.v[2] = a.v[2] + kFourP - b.v[2];
  out.v[3] = a.v[3] + kFourP - b.v[3];
  out.v[4] = a.v[4] + kFourP - b.v[4];
}

inline void Field51Mul(Field51& out, const Field51& a, const Field51& b) {
  using field51_detail::u128;
  const uint64_t b1 = b.v[1] * 19, b2 = b.v[2] * 19, b3 = b.v[3] * 19, b4 = b.v[4] * 19;
  const u128 r0 = u128(a.v[0]) * b.v[0] + u128(a.v[1]) * b4 + u128(a.v[2]) * b3 + u128(a.v[3]) * b2 + u128(a.v[4]) * b1;
  const u128 r1 = u128(a.v[0]) * b.v[1] + u128(a.v[1]) * b.v[0] + u128(a.v[2]) * b4 + u128(a.v[3]) * b3 + u128(a.v[4]) * b2;
  const u128 r2 = u128(a.v[0]) * b.v[2] + u128(a.v[1]) * b.v[1] + u128(a.v[2]) * b.v[0] + u128(a.v[3]) * b4 + u128(a.v[4]) * b3;
  const u128 r3 = u128(a.v[0]) * b.v[3] + u128(a.v[1]) * b.v[2] + u128(a.v[2]) * b.v[1] + u128(a.v[3]) * b.v[0] + u128(a.v[4]) * b4;
  const u128 r4 = u128(a.v[0]) * b.v[4] + u128(a.v[1]) * b.v[3] + u128(a.v[2]) * b.v[2] + u128(a.v[3]) * b.v[1] + u128(a.v[4]) * b.v[0];
  field51_detail::Carry(out, r0, r1, r2, r3, r4);
}

inline void Field51Square(Field51& out, const Field51& a) {
  using field51_detail::u128;
  const uint64_t d0 = a.v[0] * 2, d1 = a.v[1] * 2, d2 = a.v[2] * 2 * 19, d4 = a.v[4] * 19, d3 = a.v[3] * 19;
  const u128 r0 = u128(a.v[0]) * a.v[0] + u128(d4) * (a.v[1] * 2) + u128(d2) * a.v[3];
  const u128 r1 = u128(d0) * a.v[1] + u128(d4) * (a.v[2] * 2) + u128(a.v[3]) * d3;
  const u128 r2 = u128(d0) * a.v[2] + u128(a.v[1]) * a.v[1] + u128(d4) * (a.v[3] * 2);
  const u128 r3 = u128(d0) * a.v[3] + u128(d1) * a.v[2] + u128(a.v[4]) * d4;
  const u128 r4 = u128(d0) * a.v[4] + u128(d1) * a.v[3] + u128(a.v[2]) * a.v[2];
  field51_detail::Carry(out, r0, r1, r2, r3, r4);
}

inline void Field51Mul121665(Field51& out, const Field51& a) {
  using field51_detail::u128;
  field51_detail::Carry(out, u128(a.v[0]) * 121665, u128(a.v[1]) * 121665, u128(a.v[2]) * 121665,
                        u128(a.v[3]) * 121665, u128(a.v[4]) * 121665);
}

// Exchanges a and b when the mask is all ones (it must be all ones or zero).
inline void Field51Swap(Field51& a, Field51& b, uint64_t mask) {
  for (int i = 0; i < 5; ++i) {
    const uint64_t x = mask & (a.v[i] ^ b.v[i]);
    a.v[i] ^= x;
    b.v[i] ^= x;
  }
}

// Bits 0..254 of 32 little-endian bytes; no check against p.
inline void Field51Expand(Field51& out, const uint8_t in[32]) {
  using field51_detail::kMask51;
  using field51_detail::Load64;
  out.v[0] = Load64(in) & kMask51;
  out.v[1] = (Load64(in + 6) >> 3) & kMask51;
  out.v[2] = (Load64(in + 12) >> 6) & kMask51;
  out.v[3] = (Load64(in + 19) >> 1) & kMask51;
  out.v[4] = (Load64(in + 24) >> 12) & kMask51;
}

// The canonical value in [0, p) as 32 little-endian bytes.
void Field51Contract(uint8_t out[32], const Field51& a);
// a^(p-2); 0 gives 0.
void Field51Invert(Field51& out, const Field51& a);

}  // namespace bh
