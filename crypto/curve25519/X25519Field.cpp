#include "crypto/curve25519/X25519Field.h"

namespace bh {

namespace {

constexpr int Width(int i) { return (i & 1) ? 25 : 26; }

// Moves the part of limb i above its width into limb i + 1. The arithmetic
// shift rounds toward minus infinity, so negative limbs carry correctly and
// the limb left behind lies in [0, 2^w).
inline void Carry(int64_t* c, int i) {
  const int w = Width(i);
  const int64_t q = c[i] >> w;
  c[i] -= q * (int64_t{1} << w);
  c[i + 1] += q;
}

// Brings every limb within its width; the carry out of limb 9 folds into
// limb 0 times 19. Two chains run side by side (from limbs 0 and 4) so that
// the processor can overlap them; every limb ends within its width except
// limb 5, which may keep a small carry.
void ReduceCoefficients(int64_t* c) {
  Carry(c, 0);
  Carry(c, 4);
  Carry(c, 1);
  Carry(c, 5);
  Carry(c, 2);
  Carry(c, 6);
  Carry(c, 3);
  Carry(c, 7);
  Carry(c, 4);
  Carry(c, 8);
  const int64_t q = c[9] >> 25;
  c[9] -= q * (int64_t{1} << 25);
  c[0] += 19 * q;
  Carry(c, 0);
}

// Folds the 19 coefficients of a product into ten (2^255 = 19 mod p) and reduces them.
void ReduceProduct(X25519Field& out, int64_t* c) {
  for (int k = 18; k >= 10; --k) c[k - 10] += 19 * c[k];
  ReduceCoefficients(c);
  for (int i = 0; i < 10; ++i) out.v[i] = c[i];
}

}  // namespace

void X25519FieldAdd(X25519Field& out, const X25519Field& a, const X25519Field& b) {
  for (int i = 0; i < 10; ++i) out.v[i] = a.v[i] + b.v[i];
}

void X25519FieldSub(X25519Field& out, const X25519Field& a, const X25519Field& b) {
  for (int i = 0; i < 10; ++i) out.v[i] = a.v[i] - b.v[i];
}

// Limbs of the ladder's operands stay below 2^27 in magnitude, so each fits
// a 32-bit signed integer and each product a 64-bit one.
static inline int64_t M(int32_t a, int32_t b) { return static_cast<int64_t>(a) * b; }

void X25519FieldMul(X25519Field& out, const X25519Field& a, const X25519Field& b) {
  // Two odd limbs each sit half a bit below their nominal position: their
  // product is doubled.
  int32_t f[10], f2[10], g[10];
  for (int i = 0; i < 10; ++i) {
    f[i] = static_cast<int32_t>(a.v[i]);
    f2[i] = 2 * f[i];
    g[i] = static_cast<int32_t>(b.v[i]);
  }
  int64_t c[19];
  c[0] = M(f[0], g[0]);
  c[1] = M(f[0], g[1]) + M(f[1], g[0]);
  c[2] = M(f[0], g[2]) + M(f2[1], g[1]) + M(f[2], g[0]);
  c[3] = M(f[0], g[3]) + M(f[1], g[2]) + M(f[2], g[1]) + M(f[3], g[0]);
  c[4] = M(f[0], g[4]) + M(f2[1], g[3]) + M(f[2], g[2]) + M(f2[3], g[1]) + M(f[4], g[0]);
  c[5] = M(f[0], g[5]) + M(f[1], g[4]) + M(f[2], g[3]) + M(f[3], g[2]) + M(f[4], g[1]) + M(f[5], g[0]);
  c[6] = M(f[0], g[6]) + M(f2[1], g[5]) + M(f[2], g[4]) + M(f2[3], g[3]) + M(f[4], g[2]) + M(f2[5], g[1]) + M(f[6], g[0]);
  c[7] = M(f[0], g[7]) + M(f[1], g[6]) + M(f[2], g[5]) + M(f[3], g[4]) + M(f[4], g[3]) + M(f[5], g[2]) + M(f[6], g[1]) + M(f[7], g[0]);
  c[8] = M(f[0], g[8]) + M(f2[1], g[7]) + M(f[2], g[6]) + M(f2[3], g[5]) + M(f[4], g[4]) + M(f2[5], g[3]) + M(f[6], g[2]) + M(f2[7], g[1]) + M(f[8], g[0]);
  c[9] = M(f[0], g[9]) + M(f[1], g[8]) + M(f[2], g[7]) + M(f[3], g[6]) + M(f[4], g[5]) + M(f[5], g[4]) + M(f[6], g[3]) + M(f[7], g[2]) + M(f[8], g[1]) + M(f[9], g[0]);
  c[10] = M(f2[1], g[9]) + M(f[2], g[8]) + M(f2[3], g[7]) + M(f[4], g[6]) + M(f2[5], g[5]) + M(f[6], g[4]) + M(f2[7], g[3]) + M(f[8], g[2]) + M(f2[9], g[1]);
  c[11] = M(f[2], g[9]) + M(f[3], g[8]) + M(f[4], g[7]) + M(f[5], g[6]) + M(f[6], g[5]) + M(f[7], g[4]) + M(f[8], g[3]) + M(f[9], g[2]);
  c[12] = M(f2[3], g[9]) + M(f[4], g[8]) + M(f2[5], g[7]) + M(f[6], g[6]) + M(f2[7], g[5]) + M(f[8], g[4]) + M(f2[9], g[3]);
  c[13] = M(f[4], g[9]) + M(f[5], g[8]) + M(f[6], g[7]) + M(f[7], g[6]) + M(f[8], g[5]) + M(f[9], g[4]);
  c[14] = M(f2[5], g[9]) + M(f[6], g[8]) + M(f2[7], g[7]) + M(f[8], g[6]) + M(f2[9], g[5]);
  c[15] = M(f[6], g[9]) + M(f[7], g[8]) + M(f[8], g[7]) + M(f[9], g[6]);
  c[16] = M(f2[7], g[9]) + M(f[8], g[8]) + M(f2[9], g[7]);
  c[17] = M(f[8], g[9]) + M(f[9], g[8]);
  c[18] = M(f2[9], g[9]);
  ReduceProduct(out, c);
}

void X25519FieldSquare(X25519Field& out, const X25519Field& a) {
  int32_t f[10], f2[10], f4[10];
  for (int i = 0; i < 10; ++i) {
    f[i] = static_cast<int32_t>(a.v[i]);
    f2[i] = 2 * f[i];
    f4[i] = 4 * f[i];
  }
  int64_t c[19];
  c[0] = M(f[0], f[0]);
  c[1] = M(f2[0], f[1]);
  c[2] = M(f2[0], f[2]) + M(f2[1], f[1]);
  c[3] = M(f2[0], f[3]) + M(f2[1], f[2]);
  c[4] = M(f2[0], f[4]) + M(f4[1], f[3]) + M(f[2], f[2]);
  c[5] = M(f2[0], f[5]) + M(f2[1], f[4]) + M(f2[2], f[3]);
  c[6] = M(f2[0], f[6]) + M(f4[1], f[5]) + M(f2[2], f[4]) + M(f2[3], f[3]);
  c[7] = M(f2[0], f[7]) + M(f2[1], f[6]) + M(f2[2], f[5]) + M(f2[3], f[4]);
  c[8] = M(f2[0], f[8]) + M(f4[1], f[7]) + M(f2[2], f[6]) + M(f4[3], f[5]) + M(f[4], f[4]);
  c[9] = M(f2[0], f[9]) + M(f2[1], f[8]) + M(f2[2], f[7]) + M(f2[3], f[6]) + M(f2[4], f[5]);
  c[10] = M(f4[1], f[9]) + M(f2[2], f[8]) + M(f4[3], f[7]) + M(f2[4], f[6]) + M(f2[5], f[5]);
  c[11] = M(f2[2], f[9]) + M(f2[3], f[8]) + M(f2[4], f[7]) + M(f2[5], f[6]);
  c[12] = M(f4[3], f[9]) + M(f2[4], f[8]) + M(f4[5], f[7]) + M(f[6], f[6]);
  c[13] = M(f2[4], f[9]) + M(f2[5], f[8]) + M(f2[6], f[7]);
  c[14] = M(f4[5], f[9]) + M(f2[6], f[8]) + M(f2[7], f[7]);
  c[15] = M(f2[6], f[9]) + M(f2[7], f[8]);
  c[16] = M(f4[7], f[9]) + M(f[8], f[8]);
  c[17] = M(f2[8], f[9]);
  c[18] = M(f2[9], f[9]);
  ReduceProduct(out, c);
}

void X25519FieldMul121665(X25519Field& out, const X25519Field& a) {
  int64_t c[10];
  for (int i = 0; i < 10; ++i) c[i] = a.v[i] * 121665;
  ReduceCoefficients(c);
  for (int i = 0; i < 10; ++i) out.v[i] = c[i];
}

void X25519FieldInvert(X25519Field& out, const X25519Field& z) {
  // z^(p-2) = z^(2^255 - 21) by a fixed chain.
  X25519Field z2, z9, z11, t, a10, a20, a50, a100;
  X25519FieldSquare(z2, z);
  X25519FieldSquare(t, z2);
  X25519FieldSquare(t, t);  // z^8
  X25519FieldMul(z9, t, z);
  X25519FieldMul(z11, z9, z2);
  X25519FieldSquare(t, z11);  // z^22
  X25519FieldMul(t, t, z9);   // z^(2^5 - 1)
  a10 = t;
  for (int i = 0; i < 5; ++i) X25519FieldSquare(a10, a10);
  X25519FieldMul(a10, a10, t);  // 2^10 - 1
  a20 = a10;
  for (int i = 0; i < 10; ++i) X25519FieldSquare(a20, a20);
  X25519FieldMul(a20, a20, a10);  // 2^20 - 1
  t = a20;
  for (int i = 0; i < 20; ++i) X25519FieldSquare(t, t);
  X25519FieldMul(t, t, a20);  // 2^40 - 1
  for (int i = 0; i < 10; ++i) X25519FieldSquare(t, t);
  X25519FieldMul(a50, t, a10);  // 2^50 - 1
  t = a50;
  for (int i = 0; i < 50; ++i) X25519FieldSquare(t, t);
  X25519FieldMul(a100, t, a50);  // 2^100 - 1
  t = a100;
  for (int i = 0; i < 100; ++i) X25519FieldSquare(t, t);
  X25519FieldMul(t, t, a100);  // 2^200 - 1
  for (int i = 0; i < 50; ++i) X25519FieldSquare(t, t);
  X25519FieldMul(t, t, a50);  // 2^250 - 1
  for (int i = 0; i < 5; ++i) X25519FieldSquare(t, t);
  X25519FieldMul(out, t, z11);  // 2^255 - 21
}

void X25519FieldExpand(X25519Field& out, const uint8_t in[32]) {
  int offset = 0;
  for (int i = 0; i < 10; ++i) {
    uint64_t window = 0;
    for (int b = 0; b < 5 && offset / 8 + b < 32; ++b) window |= static_cast<uint64_t>(in[offset / 8 + b]) << (8 * b);
    out.v[i] = static_cast<int64_t>((window >> (offset % 8)) & ((uint64_t{1} << Width(i)) - 1));
    offset += Width(i);
  }
}

void X25519FieldContract(uint8_t out[32], const X25519Field& a) {
  int64_t c[10];
  for (int i = 0; i < 10; ++i) c[i] = a.v[i];
  ReduceCoefficients(c);
  // Adding 2p makes every limb positive; from here on carries are plain shifts.
  c[0] += 2 * ((int64_t{1} << 26) - 19);
  for (int i = 1; i < 10; ++i) c[i] += 2 * ((int64_t{1} << Width(i)) - 1);
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 9; ++i) {
      c[i + 1] += c[i] >> Width(i);
      c[i] &= (int64_t{1} << Width(i)) - 1;
    }
    c[0] += 19 * (c[9] >> 25);
    c[9] &= (int64_t{1} << 25) - 1;
  }
  c[1] += c[0] >> 26;
  c[0] &= (int64_t{1} << 26) - 1;
  // Below 2^255 now; subtract p when value + 19 reaches 2^255.
  int64_t q = (c[0] + 19) >> 26;
  for (int i = 1; i < 10; ++i) q = (c[i] + q) >> Width(i);
  c[0] += 19 * q;
  for (int i = 0; i < 9; ++i) {
    c[i + 1] += c[i] >> Width(i);
    c[i] &= (int64_t{1} << Width(i)) - 1;
  }
  c[9] &= (int64_t{1} << 25) - 1;

  uint64_t acc = 0;
  int bits = 0, pos = 0;
  for (int i = 0; i < 10; ++i) {
    acc |= static_cast<uint64_t>(c[i]) << bits;
    bits += Width(i);
    while (bits >= 8) {
      out[pos++] = static_cast<uint8_t>(acc);
      acc >>= 8;
      bits -= 8;
    }
  }
  out[pos] = static_cast<uint8_t>(acc);
}

void X25519FieldSwap(X25519Field& a, X25519Field& b, int64_t mask) {
  for (int i = 0; i < 10; ++i) {
    const int64_t t = (a.v[i] ^ b.v[i]) & mask;
    a.v[i] ^= t;
    b.v[i] ^= t;
  }
}

}  // namespace bh
