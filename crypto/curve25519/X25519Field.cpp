#include "crypto/curve25519/X25519Field.h"

namespace bh {

namespace {

constexpr int Width(int i) { return (i & 1) ? 25 : 26; }

// Signed division by 2^w rounding toward zero, without a branch.
inline int64_t DivTowardZero(int64_t x, int w) {
  const int64_t roundoff = (x >> 63) & ((int64_t{1} << w) - 1);
  return (x + roundoff) >> w;
}

// Brings every limb below its width in magnitude; the carry out of limb 9
// folds into limb 0 times 19, which carries once more into limb 1.
void ReduceCoefficients(int64_t* c) {
  for (int i = 0; i < 9; ++i) {
    const int w = Width(i);
    const int64_t q = DivTowardZero(c[i], w);
    c[i] -= q * (int64_t{1} << w);
    c[i + 1] += q;
  }
  int64_t q = DivTowardZero(c[9], 25);
  c[9] -= q * (int64_t{1} << 25);
  c[0] += 19 * q;
  q = DivTowardZero(c[0], 26);
  c[0] -= q * (int64_t{1} << 26);
  c[1] += q;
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

void X25519FieldMul(X25519Field& out, const X25519Field& a, const X25519Field& b) {
  int64_t c[19] = {};
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) {
      // Two odd limbs each sit half a bit below their nominal position.
      const int64_t factor = ((i & j) & 1) ? 2 : 1;
      c[i + j] += factor * (static_cast<int64_t>(static_cast<int32_t>(a.v[i])) * static_cast<int32_t>(b.v[j]));
    }
  }
  ReduceProduct(out, c);
}

void X25519FieldSquare(X25519Field& out, const X25519Field& a) {
  int64_t c[19] = {};
  for (int i = 0; i < 10; ++i) {
    const int64_t ai = static_cast<int32_t>(a.v[i]);
    c[2 * i] += ((i & 1) ? 2 : 1) * ai * ai;
    for (int j = i + 1; j < 10; ++j) {
      const int64_t factor = ((i & j) & 1) ? 4 : 2;
      c[i + j] += factor * (ai * static_cast<int32_t>(a.v[j]));
    }
  }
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
