#pragma once
// Arithmetic in the field of p = 2^255 - 19 on ten 32-bit limbs in radix
// 2^25.5 (26 bits for even limbs, 25 for odd ones), written for 32x32->64-bit
// products. None of these operations branches on, or indexes memory by, the
// values it computes with.
//
// Bounds: a "carried" element has every limb within its width (limb 1 may hold
// a small extra carry). Field25519Add of two carried elements and
// Field25519Sub of two carried elements are at most three times the limb
// widths, which Field25519Mul and Field25519Square accept.
#include <array>
#include <cstdint>

namespace bh {

struct Field25519 {
  uint32_t v[10];
};

namespace field25519_detail {
inline constexpr uint32_t kMask26 = 0x3ffffff;
inline constexpr uint32_t kMask25 = 0x1ffffff;
// 2p and 4p spread over the limbs.
inline constexpr uint32_t kTwoP0 = 2 * (0x4000000 - 19), kTwoPOdd = 2 * 0x1ffffff, kTwoPEven = 2 * 0x3ffffff;
inline constexpr uint32_t kFourP0 = 4 * (0x4000000 - 19), kFourPOdd = 4 * 0x1ffffff, kFourPEven = 4 * 0x3ffffff;

inline constexpr uint64_t M(uint32_t a, uint32_t b) { return static_cast<uint64_t>(a) * b; }

// One carry pass over all limbs; the excess of limb 9 folds into limb 0 (2^255 = 19 mod p).
constexpr void CarryPass(uint32_t* h) {
  uint32_t c;
  c = h[0] >> 26; h[0] &= kMask26; h[1] += c;
  c = h[1] >> 25; h[1] &= kMask25; h[2] += c;
  c = h[2] >> 26; h[2] &= kMask26; h[3] += c;
  c = h[3] >> 25; h[3] &= kMask25; h[4] += c;
  c = h[4] >> 26; h[4] &= kMask26; h[5] += c;
  c = h[5] >> 25; h[5] &= kMask25; h[6] += c;
  c = h[6] >> 26; h[6] &= kMask26; h[7] += c;
  c = h[7] >> 25; h[7] &= kMask25; h[8] += c;
  c = h[8] >> 26; h[8] &= kMask26; h[9] += c;
  c = h[9] >> 25; h[9] &= kMask25; h[0] += 19 * c;
}

// Carries the ten 64-bit sums of a product into a carried element.
inline void CarryWide(Field25519& out, uint64_t h0, uint64_t h1, uint64_t h2, uint64_t h3, uint64_t h4, uint64_t h5,
                      uint64_t h6, uint64_t h7, uint64_t h8, uint64_t h9) {
  uint64_t c;
  c = h0 >> 26; h0 &= kMask26; h1 += c;
  c = h1 >> 25; h1 &= kMask25; h2 += c;
  c = h2 >> 26; h2 &= kMask26; h3 += c;
  c = h3 >> 25; h3 &= kMask25; h4 += c;
  c = h4 >> 26; h4 &= kMask26; h5 += c;
  c = h5 >> 25; h5 &= kMask25; h6 += c;
  c = h6 >> 26; h6 &= kMask26; h7 += c;
  c = h7 >> 25; h7 &= kMask25; h8 += c;
  c = h8 >> 26; h8 &= kMask26; h9 += c;
  c = h9 >> 25; h9 &= kMask25; h0 += 19 * c;
  c = h0 >> 26; h0 &= kMask26; h1 += c;
  out.v[0] = static_cast<uint32_t>(h0); out.v[1] = static_cast<uint32_t>(h1);
  out.v[2] = static_cast<uint32_t>(h2); out.v[3] = static_cast<uint32_t>(h3);
  out.v[4] = static_cast<uint32_t>(h4); out.v[5] = static_cast<uint32_t>(h5);
  out.v[6] = static_cast<uint32_t>(h6); out.v[7] = static_cast<uint32_t>(h7);
  out.v[8] = static_cast<uint32_t>(h8); out.v[9] = static_cast<uint32_t>(h9);
}
}  // namespace field25519_detail

// Limb-wise sum without carrying; only for operands of a multiplication.
inline void Field25519Add(Field25519& out, const Field25519& a, const Field25519& b) {
  for (int i = 0; i < 10; ++i) out.v[i] = a.v[i] + b.v[i];
}

// Sum followed by one carry pass.
inline void Field25519AddReduce(Field25519& out, const Field25519& a, const Field25519& b) {
  for (int i = 0; i < 10; ++i) out.v[i] = a.v[i] + b.v[i];
  field25519_detail::CarryPass(out.v);
}

// a + 2p - b, carried through limb 3 only (b must be carried).
inline void Field25519Sub(Field25519& out, const Field25519& a, const Field25519& b) {
  using namespace field25519_detail;
  uint32_t h[10];
  h[0] = a.v[0] + kTwoP0 - b.v[0];
  for (int i = 1; i < 10; ++i) h[i] = a.v[i] + ((i & 1) ? kTwoPOdd : kTwoPEven) - b.v[i];
  uint32_t c;
  c = h[0] >> 26; h[0] &= kMask26; h[1] += c;
  c = h[1] >> 25; h[1] &= kMask25; h[2] += c;
  c = h[2] >> 26; h[2] &= kMask26; h[3] += c;
  c = h[3] >> 25; h[3] &= kMask25; h[4] += c;
  for (int i = 0; i < 10; ++i) out.v[i] = h[i];
}

// a + 4p - b with a full carry pass; b may be up to three times the limb widths.
inline void Field25519SubReduce(Field25519& out, const Field25519& a, const Field25519& b) {
  using namespace field25519_detail;
  uint32_t h[10];
  h[0] = a.v[0] + kFourP0 - b.v[0];
  for (int i = 1; i < 10; ++i) h[i] = a.v[i] + ((i & 1) ? kFourPOdd : kFourPEven) - b.v[i];
  CarryPass(h);
  for (int i = 0; i < 10; ++i) out.v[i] = h[i];
}

// 2p - a, carried.
inline void Field25519Neg(Field25519& out, const Field25519& a) {
  using namespace field25519_detail;
  uint32_t h[10];
  h[0] = kTwoP0 - a.v[0];
  for (int i = 1; i < 10; ++i) h[i] = ((i & 1) ? kTwoPOdd : kTwoPEven) - a.v[i];
  CarryPass(h);
  for (int i = 0; i < 10; ++i) out.v[i] = h[i];
}

inline void Field25519Mul(Field25519& out, const Field25519& fa, const Field25519& ga) {
  using namespace field25519_detail;
  uint32_t f[10], f2[10], g[10], g19[10];
  for (int i = 0; i < 10; ++i) {
    f[i] = fa.v[i];
    f2[i] = 2 * fa.v[i];
    g[i] = ga.v[i];
    g19[i] = 19 * ga.v[i];
  }
  uint64_t h0 = M(f[0], g[0]) + M(f2[1], g19[9]) + M(f[2], g19[8]) + M(f2[3], g19[7]) + M(f[4], g19[6]) + M(f2[5], g19[5]) + M(f[6], g19[4]) + M(f2[7], g19[3]) + M(f[8], g19[2]) + M(f2[9], g19[1]);
  uint64_t h1 = M(f[0], g[1]) + M(f[1], g[0]) + M(f[2], g19[9]) + M(f[3], g19[8]) + M(f[4], g19[7]) + M(f[5], g19[6]) + M(f[6], g19[5]) + M(f[7], g19[4]) + M(f[8], g19[3]) + M(f[9], g19[2]);
  uint64_t h2 = M(f[0], g[2]) + M(f2[1], g[1]) + M(f[2], g[0]) + M(f2[3], g19[9]) + M(f[4], g19[8]) + M(f2[5], g19[7]) + M(f[6], g19[6]) + M(f2[7], g19[5]) + M(f[8], g19[4]) + M(f2[9], g19[3]);
  uint64_t h3 = M(f[0], g[3]) + M(f[1], g[2]) + M(f[2], g[1]) + M(f[3], g[0]) + M(f[4], g19[9]) + M(f[5], g19[8]) + M(f[6], g19[7]) + M(f[7], g19[6]) + M(f[8], g19[5]) + M(f[9], g19[4]);
  uint64_t h4 = M(f[0], g[4]) + M(f2[1], g[3]) + M(f[2], g[2]) + M(f2[3], g[1]) + M(f[4], g[0]) + M(f2[5], g19[9]) + M(f[6], g19[8]) + M(f2[7], g19[7]) + M(f[8], g19[6]) + M(f2[9], g19[5]);
  uint64_t h5 = M(f[0], g[5]) + M(f[1], g[4]) + M(f[2], g[3]) + M(f[3], g[2]) + M(f[4], g[1]) + M(f[5], g[0]) + M(f[6], g19[9]) + M(f[7], g19[8]) + M(f[8], g19[7]) + M(f[9], g19[6]);
  uint64_t h6 = M(f[0], g[6]) + M(f2[1], g[5]) + M(f[2], g[4]) + M(f2[3], g[3]) + M(f[4], g[2]) + M(f2[5], g[1]) + M(f[6], g[0]) + M(f2[7], g19[9]) + M(f[8], g19[8]) + M(f2[9], g19[7]);
  uint64_t h7 = M(f[0], g[7]) + M(f[1], g[6]) + M(f[2], g[5]) + M(f[3], g[4]) + M(f[4], g[3]) + M(f[5], g[2]) + M(f[6], g[1]) + M(f[7], g[0]) + M(f[8], g19[9]) + M(f[9], g19[8]);
  uint64_t h8 = M(f[0], g[8]) + M(f2[1], g[7]) + M(f[2], g[6]) + M(f2[3], g[5]) + M(f[4], g[4]) + M(f2[5], g[3]) + M(f[6], g[2]) + M(f2[7], g[1]) + M(f[8], g[0]) + M(f2[9], g19[9]);
  uint64_t h9 = M(f[0], g[9]) + M(f[1], g[8]) + M(f[2], g[7]) + M(f[3], g[6]) + M(f[4], g[5]) + M(f[5], g[4]) + M(f[6], g[3]) + M(f[7], g[2]) + M(f[8], g[1]) + M(f[9], g[0]);
  CarryWide(out, h0, h1, h2, h3, h4, h5, h6, h7, h8, h9);
}

inline void Field25519Square(Field25519& out, const Field25519& fa) {
  using namespace field25519_detail;
  uint32_t f[10], f2[10], f4[10], f19[10], f38[10];
  for (int i = 0; i < 10; ++i) {
    f[i] = fa.v[i];
    f2[i] = 2 * fa.v[i];
    f4[i] = 4 * fa.v[i];
    f19[i] = 19 * fa.v[i];
    f38[i] = 38 * fa.v[i];  // used for odd limbs only, which stay below 2^27
  }
  uint64_t h0 = M(f[0], f[0]) + M(f2[1], f38[9]) + M(f2[2], f19[8]) + M(f2[3], f38[7]) + M(f2[4], f19[6]) + M(f[5], f38[5]);
  uint64_t h1 = M(f2[0], f[1]) + M(f[2], f38[9]) + M(f2[3], f19[8]) + M(f[4], f38[7]) + M(f2[5], f19[6]);
  uint64_t h2 = M(f2[0], f[2]) + M(f2[1], f[1]) + M(f2[3], f38[9]) + M(f2[4], f19[8]) + M(f2[5], f38[7]) + M(f[6], f19[6]);
  uint64_t h3 = M(f2[0], f[3]) + M(f2[1], f[2]) + M(f[4], f38[9]) + M(f2[5], f19[8]) + M(f[6], f38[7]);
  uint64_t h4 = M(f2[0], f[4]) + M(f4[1], f[3]) + M(f[2], f[2]) + M(f2[5], f38[9]) + M(f2[6], f19[8]) + M(f[7], f38[7]);
  uint64_t h5 = M(f2[0], f[5]) + M(f2[1], f[4]) + M(f2[2], f[3]) + M(f[6], f38[9]) + M(f2[7], f19[8]);
  uint64_t h6 = M(f2[0], f[6]) + M(f4[1], f[5]) + M(f2[2], f[4]) + M(f2[3], f[3]) + M(f2[7], f38[9]) + M(f[8], f19[8]);
  uint64_t h7 = M(f2[0], f[7]) + M(f2[1], f[6]) + M(f2[2], f[5]) + M(f2[3], f[4]) + M(f[8], f38[9]);
  uint64_t h8 = M(f2[0], f[8]) + M(f4[1], f[7]) + M(f2[2], f[6]) + M(f4[3], f[5]) + M(f[4], f[4]) + M(f[9], f38[9]);
  uint64_t h9 = M(f2[0], f[9]) + M(f2[1], f[8]) + M(f2[2], f[7]) + M(f2[3], f[6]) + M(f2[4], f[5]);
  CarryWide(out, h0, h1, h2, h3, h4, h5, h6, h7, h8, h9);
}

// Squares n times in a row.
inline void Field25519SquareTimes(Field25519& out, const Field25519& a, int n) {
  Field25519Square(out, a);
  for (int i = 1; i < n; ++i) Field25519Square(out, out);
}

// Little-endian bytes to an element: bits 0..254, bit 255 ignored, no check against p.
constexpr Field25519 Field25519FromBytes(const uint8_t* s) {
  constexpr int kOffset[10] = {0, 26, 51, 77, 102, 128, 153, 179, 204, 230};
  Field25519 r{};
  for (int i = 0; i < 10; ++i) {
    const int off = kOffset[i];
    const int width = (i & 1) ? 25 : 26;
    uint64_t window = 0;
    for (int b = 0; b < 5; ++b) {
      const int idx = off / 8 + b;
      if (idx < 32) window |= static_cast<uint64_t>(s[idx]) << (8 * b);
    }
    r.v[i] = static_cast<uint32_t>((window >> (off % 8)) & ((uint64_t{1} << width) - 1));
  }
  return r;
}

inline void Field25519Expand(Field25519& out, const uint8_t in[32]) { out = Field25519FromBytes(in); }

// Canonical 32-byte little-endian value in [0, p).
void Field25519Contract(uint8_t out[32], const Field25519& a);
// a^(p-2); 0 gives 0.
void Field25519Invert(Field25519& out, const Field25519& a);
// a^((p-5)/8).
void Field25519PowP58(Field25519& out, const Field25519& a);

// out = mask ? b : out, for a mask that is all ones or all zero.
inline void Field25519Select(Field25519& out, const Field25519& b, uint32_t mask) {
  for (int i = 0; i < 10; ++i) out.v[i] = (b.v[i] & mask) | (out.v[i] & ~mask);
}

// Exchanges a and b when the mask is all ones.
inline void Field25519Swap(Field25519& a, Field25519& b, uint32_t mask) {
  for (int i = 0; i < 10; ++i) {
    uint32_t t = (a.v[i] ^ b.v[i]) & mask;
    a.v[i] ^= t;
    b.v[i] ^= t;
  }
}

// All ones when the canonical value is zero, all zero otherwise; constant time.
uint32_t Field25519IsZeroMask(const Field25519& a);
// Low bit of the canonical value.
uint32_t Field25519IsNegative(const Field25519& a);

inline constexpr Field25519 kField25519Zero{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr Field25519 kField25519One{{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}};

namespace field25519_detail {
inline constexpr uint8_t kD[32] = {
    0xa3, 0x78, 0x59, 0x13, 0xca, 0x4d, 0xeb, 0x75, 0xab, 0xd8, 0x41, 0x41, 0x4d, 0x0a, 0x70, 0x00,
    0x98, 0xe8, 0x79, 0x77, 0x79, 0x40, 0xc7, 0x8c, 0x73, 0xfe, 0x6f, 0x2b, 0xee, 0x6c, 0x03, 0x52};
inline constexpr uint8_t kD2[32] = {
    0x59, 0xf1, 0xb2, 0x26, 0x94, 0x9b, 0xd6, 0xeb, 0x56, 0xb1, 0x83, 0x82, 0x9a, 0x14, 0xe0, 0x00,
    0x30, 0xd1, 0xf3, 0xee, 0xf2, 0x80, 0x8e, 0x19, 0xe7, 0xfc, 0xdf, 0x56, 0xdc, 0xd9, 0x06, 0x24};
inline constexpr uint8_t kSqrtM1[32] = {
    0xb0, 0xa0, 0x0e, 0x4a, 0x27, 0x1b, 0xee, 0xc4, 0x78, 0xe4, 0x2f, 0xad, 0x06, 0x18, 0x43, 0x2f,
    0xa7, 0xd7, 0xfb, 0x3d, 0x99, 0x00, 0x4d, 0x2b, 0x0b, 0xdf, 0xc1, 0x4f, 0x80, 0x24, 0x83, 0x2b};
}  // namespace field25519_detail

// Curve constant d = -121665/121666, 2d and the square root of -1 (RFC 8032).
inline constexpr Field25519 kField25519D = Field25519FromBytes(field25519_detail::kD);
inline constexpr Field25519 kField25519D2 = Field25519FromBytes(field25519_detail::kD2);
inline constexpr Field25519 kField25519SqrtM1 = Field25519FromBytes(field25519_detail::kSqrtM1);

}  // namespace bh
